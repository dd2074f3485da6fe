#pragma once

#include "Endpoints.h"
#include "platform/Cancellation.h"
#include "platform/HttpClient.h"
#include "quota/DeepSeekBalance.h"
#include "store/Message.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// Talks to the DeepSeek API: the account balance, the model list and streamed
// chat replies. A plain value made for each use; keeps nothing between calls.
class DeepSeekClient
{
public:
    // Receives the whole reply text received so far, never a fragment.
    using Update = std::function<void(const QString &)>;

    struct Timing
    {
        std::chrono::milliseconds updateInterval { 80 }; // least time between live updates
        std::chrono::milliseconds requestTimeout { 90000 }; // longest silence of a request
        std::chrono::milliseconds balanceTimeout { 20000 };
    };

    QUrl baseURL = Endpoints::deepSeekBaseURL();
    HttpClient session = HttpClient::shared();
    // Cancelling it ends the awaited operation with CancellationError.
    Cancellation cancellation;
    Timing timing;

    QCoro::Task<DeepSeekBalance> balance(QString token) const;
    // The account's model ids, each once, in ascending order.
    QCoro::Task<QStringList> models(QString token) const;
    // Streams the reply to the conversation and returns its complete text.
    QCoro::Task<QString> reply(QList<Message> to, QString model, QString token, Update update) const;

    // The chat request body for a conversation.
    static QByteArray body(const QList<Message> &conversation, const QString &model);
    // Appends the text of one stream payload's first choice to `text`; returns
    // whether the payload carried content (possibly empty). Throws SystemError
    // when the payload does not decode. `slack` is how many bytes after the
    // payload may be read (enough of them spare the decoder a copy).
    static bool appendDelta(QByteArrayView payload, QString &text, qsizetype slack = 0);

    // What one line of the event stream was.
    enum class StreamLine { other, content, done };
    // Reads one line of the event stream (without its terminator), appending
    // any reply text to `text`. Throws SystemError when a data line does not decode.
    static StreamLine readLine(const QByteArray &line, QString &text);
};
