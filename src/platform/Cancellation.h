#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// A shared cancellation flag. Copies refer to the same flag; cancelling any copy
// cancels them all. Awaited operations check it between steps and register a
// callback to abort whatever they are waiting on (a request, a child process).
// Used on the main thread only.
class Cancellation
{
public:
    // Removes its callback when destroyed, so an operation that finished never
    // hears of a later cancel.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription();

    private:
        friend class Cancellation;
        struct State;
        Subscription(std::weak_ptr<State> state, quint64 id);
        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };

    Cancellation();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs callback once when cancel() is first called; at once if already cancelled.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<Subscription::State> m_state;
};

// Waits for the duration unless cancellation comes first, which throws CancellationError.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, Cancellation cancellation);
