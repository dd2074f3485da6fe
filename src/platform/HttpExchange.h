#pragma once

#include "Cancellation.h"
#include "HttpRequest.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QNetworkReply;

#include <coroutine>

// Resumes the coroutine waiting on an exchange when its reply has news (head,
// bytes, end), always from the event loop and at most once per wait, however
// many signals arrive meanwhile. A child of the reply, so queued resumptions
// die with it.
class HttpWakeup : public QObject
{
public:
    void poke();
    void forget() { m_waiter = {}; }

    struct Awaiter
    {
        HttpWakeup *wakeup;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup->m_waiter = waiter; }
        void await_resume() const noexcept { }
    };

private:
    std::coroutine_handle<> m_waiter;
    bool m_resumePosted = false;
};

// One request in flight: the reply, its cancellation and the difference
// between a user's cancel and the inactivity timeout (both abort the reply).
class HttpExchange
{
public:
    HttpExchange(QNetworkAccessManager *manager, const HttpRequest &request, Cancellation cancellation);
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    QNetworkReply *reply() const { return m_reply; }
    bool isCancelled() const { return m_cancelled; }
    bool hasHead() const;
    HttpResponse head() const;

    // Returns after the reply next has news; returns at once if it already finished.
    QCoro::Task<> waitForNews();
    // After the reply finished: throws CancellationError for a cancel and a
    // transport failure for a broken exchange; HTTP statuses do not throw.
    void throwIfFailed() const;

private:
    QPointer<QNetworkAccessManager> m_manager; // to name the proxy a failure came from
    QNetworkReply *m_reply = nullptr;
    HttpWakeup *m_wakeup = nullptr;
    bool m_cancelled = false;
    Cancellation::Subscription m_subscription;
};
