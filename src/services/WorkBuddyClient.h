#pragma once

#include "Endpoints.h"
#include "platform/Cancellation.h"
#include "platform/HttpClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// Reaches the WorkBuddy local assistant through its open API. The assistant
// does not stream: a task is submitted as one message and the answer is
// collected by polling the history until it stops growing. A plain value made
// for each use; keeps nothing between calls.
class WorkBuddyClient
{
public:
    // Receives the whole reply text found so far.
    using Update = std::function<void(const QString &)>;

    struct Timing
    {
        std::chrono::milliseconds deadline { 240000 }; // longest wait for a reply
        std::chrono::milliseconds poll { 2000 }; // sleep between history requests
        std::chrono::milliseconds quiet { 8000 }; // unchanged this long: the answer is complete
        std::chrono::milliseconds requestTimeout { 90000 };
    };

    struct HistoryEntry
    {
        QString messageID;
        QString role;
        QStringList content;
        QString messageType;
    };

    QUrl baseURL = Endpoints::workBuddyBaseURL();
    HttpClient session = HttpClient::shared();
    // Cancelling it ends the awaited operation with CancellationError.
    Cancellation cancellation;
    Timing timing;

    // Throws when the assistant is offline or the request fails.
    QCoro::Task<> check(QString token) const;
    // Submits the text (after checking the assistant is online) and returns the message id.
    QCoro::Task<QString> submit(QString text, QString token) const;
    // Polls the history of a submitted message and returns the complete reply.
    QCoro::Task<QString> reply(QString after, QString token, Update update) const;

    // The reply text in a history: the assistant's text pieces of the turn that
    // follows the sent message, joined by blank lines. `otherUser` tells whether
    // another user message follows that turn.
    static QString replyText(const QList<HistoryEntry> &entries, const QString &sentID, bool *otherUser);

    // The payload of a response envelope; throws when the envelope does not
    // decode or reports a refusal.
    static QJsonObject payload(const QByteArray &body);
    // The entries of a history payload; throws when one does not decode.
    static QList<HistoryEntry> historyEntries(const QJsonObject &history);

private:
    // Performs the request and unwraps the envelope into its payload.
    QCoro::Task<QJsonObject> send(HttpRequest request) const;
    HttpRequest request(const QUrl &url, const QString &token) const;
};
