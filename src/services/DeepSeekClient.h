#pragma once

#include "Endpoints.h"
#include "platform/Cancellation.h"
#include "platform/HttpClient.h"
#include "quota/DeepSeekBalance.h"
#include "store/Message.h"
#include "store/TokenUsage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Talks to the DeepSeek API: the account balance, the model list and streamed
// chat replies. A plain value made for each use; keeps nothing between calls.
class DeepSeekClient
{
public:
    // Receives the whole reply text received so far, never a fragment.
    using Update = std::function<void(const QString &)>;

    // What has arrived of a reply so far.
    struct Progress
    {
        QString text;
        QString reasoning;
        // How long the model reasoned: set once the answer began, or the
        // stream ended, after reasoning.
        std::optional<std::chrono::milliseconds> thought;
    };
    using ProgressUpdate = std::function<void(const Progress &)>;

    // An automatic retry about to be waited for: the number-th of `of`, after
    // `seconds` (as the wait is told to the person).
    struct Retry
    {
        int number = 0;
        int of = 0;
        int seconds = 0;
    };
    // Told of each wait before it begins, and with none once it is over.
    using RetryNotice = std::function<void(const std::optional<Retry> &)>;

    // A complete reply.
    struct Answer
    {
        QString text;
        QString reasoning; // empty when the model did not reason
        std::optional<std::chrono::milliseconds> thought;
        std::optional<TokenUsage> usage;
        bool truncated = false; // stopped at the length limit
    };

    struct Timing
    {
        std::chrono::milliseconds updateInterval { 80 }; // least time between live updates
        std::chrono::milliseconds requestTimeout { 90000 }; // longest silence of a request
        std::chrono::milliseconds balanceTimeout { 20000 };
        // The back-off before each automatic retry, in seconds, when the
        // service does not say how long to wait; one entry per retry.
        QList<double> retrySeconds { 2, 6 };
        // The longest wait a Retry-After header is honoured for; a longer one
        // is not retried at all.
        int longestRetryAfter = 60;
        // How long a second of back-off lasts (tests make it short).
        std::chrono::milliseconds second { 1000 };
        // A back-off is stretched or shortened by up to this share at random,
        // so that clients refused together do not come back together.
        double jitter = 0.2;
    };

    QUrl baseURL = Endpoints::deepSeekBaseURL();
    HttpClient session = HttpClient::shared();
    // Cancelling it ends the awaited operation with CancellationError.
    Cancellation cancellation;
    Timing timing;

    QCoro::Task<DeepSeekBalance> balance(QString token) const;
    // The account's model ids, each once, in ascending order.
    QCoro::Task<QStringList> models(QString token) const;
    // Streams the reply to the conversation, reasoning first when `thinking`
    // is on. Retries a refusal for load (429, 500, 503) or a failed connection
    // while nothing of the reply has arrived; never once anything has, as
    // that could be billed twice.
    QCoro::Task<Answer> answer(QList<Message> to, QString model, bool thinking, QString token,
        ProgressUpdate update, RetryNotice retrying = {}) const;
    // The answer's text alone, with thinking on; `update` sees the text only.
    QCoro::Task<QString> reply(QList<Message> to, QString model, QString token, Update update) const;

    // The chat request body for a conversation; a reply's reasoning is never sent.
    static QByteArray body(const QList<Message> &conversation, const QString &model, bool thinking = true);
    // Appends the text of one stream payload's first choice to `text`; returns
    // whether the payload carried content (possibly empty). Throws SystemError
    // when the payload does not decode. `slack` is how many bytes after the
    // payload may be read (enough of them spare the decoder a copy).
    static bool appendDelta(QByteArrayView payload, QString &text, qsizetype slack = 0);

    // The problem for a refused request: the application's text for the
    // status, then the service's own explanation from the body when it gave one.
    static QString refusal(int status, const QByteArray &body);
    // The body's error.message as one line of plain text of at most 300
    // characters; none when the body holds none.
    static std::optional<QString> explanation(const QByteArray &body);
    static constexpr qsizetype explanationLength = 300;
    // The problem of a reply that stopped at the length limit.
    static QString lengthLimitText();

private:
    // One request: the answer, or a failure that may be retried (a refusal for
    // load or a lost connection, with nothing of the reply received); any
    // other failure is thrown.
    struct Attempt
    {
        std::optional<Answer> answer;
        std::exception_ptr failure;
        std::optional<double> retryAfter; // seconds, as the service asked
    };
    QCoro::Task<Attempt> attempt(HttpRequest request, ProgressUpdate update) const;
};
