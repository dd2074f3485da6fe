/*
 * Implements a cancellation flag with callbacks, and a sleep that it can cut short. Copies of a
 * Cancellation share one State, while a Subscription holds only a weak pointer and an id, so it
 * never keeps the State alive. onCancel() files a callback under a new id, and cancel() runs the
 * filed ones in order of registration.
 */
#include "Cancellation.h"

#include "Error.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <map>

struct Cancellation::Subscription::State
{
    bool cancelled = false;
    // Ids start at 1 because 0 marks a subscription that holds no callback.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};

Cancellation::Subscription::Subscription(std::weak_ptr<State> state, quint64 id)
    : m_state(std::move(state))
    , m_id(id)
{
}

Cancellation::Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

Cancellation::Subscription &Cancellation::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Takes over the old registration and, at the end of this block, removes its callback.
        Subscription dropped(std::move(*this));
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Cancellation::Subscription::~Subscription()
{
    if (auto state = m_state.lock())
        state->callbacks.erase(m_id);
}

Cancellation::Cancellation()
    : m_state(std::make_shared<Subscription::State>())
{
}

void Cancellation::cancel() const
{
    if (m_state->cancelled)
        return;
    // Set before the callbacks run, so a nested cancel() returns at once and a nested onCancel()
    // calls its callback immediately.
    m_state->cancelled = true;
    // A callback may drop subscriptions, so take them out before calling any.
    auto callbacks = std::move(m_state->callbacks);
    // A moved-from map has no guaranteed contents, so it is emptied explicitly.
    m_state->callbacks.clear();
    for (auto &[id, callback] : callbacks)
        callback();
}

bool Cancellation::isCancelled() const
{
    return m_state->cancelled;
}

void Cancellation::throwIfCancelled() const
{
    if (m_state->cancelled)
        throw CancellationError();
}

Cancellation::Subscription Cancellation::onCancel(std::function<void()> callback) const
{
    if (m_state->cancelled) {
        callback();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return Subscription(m_state, id);
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, Cancellation cancellation)
{
    cancellation.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(duration);
    // Cancelling makes the timer fire at once, so the sleep wakes through the same await.
    auto subscription = cancellation.onCancel([&timer] { timer.setInterval(0); timer.start(); });
    timer.start();
    co_await qCoro(&timer, &QTimer::timeout);
    // Both endings arrive as a timeout; the flag tells them apart.
    cancellation.throwIfCancelled();
}
