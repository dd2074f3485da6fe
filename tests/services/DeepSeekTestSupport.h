#pragma once

// Shared by the DeepSeek client's tests: stream pieces in DeepSeek's form, a
// client pointed at a local server with short timings, and the outcome of one
// streamed reply or answer.

#include "platform/Error.h"
#include "services/DeepSeekClient.h"
#include "support/AwaitTask.h"
#include "support/LocalHttpServer.h"

#include <QStringList>
#include <chrono>
#include <functional>

namespace DeepSeekTest {

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;

inline DeepSeekClient clientFor(const LocalHttpServer &server, std::chrono::milliseconds updateInterval = 0ms)
{
    DeepSeekClient client;
    client.baseURL = server.url();
    client.timing.updateInterval = updateInterval;
    client.timing.requestTimeout = 5s;
    client.timing.second = 1ms;
    client.timing.jitter = 0;
    return client;
}

inline QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

inline QByteArray chunk(const char *content)
{
    return QByteArray(R"(data: {"id":"x","choices":[{"index":0,"delta":{"content":")") + content
        + R"("},"finish_reason":null}]})";
}

// Outcome of one streamed reply: the result or the error text, and every update.
struct Outcome
{
    QString result;
    QString error;
    bool cancelled = false;
    QStringList updates;
};

inline Outcome streamReply(const DeepSeekClient &client, QList<Message> conversation = {},
    std::function<void(const QString &)> onUpdate = {})
{
    Outcome outcome;
    try {
        outcome.result = awaitTask(client.reply(conversation, QStringLiteral("deepseek-flash"),
            QStringLiteral("sk-test"), [&](const QString &text) {
                outcome.updates.append(text);
                if (onUpdate)
                    onUpdate(text);
            }));
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (const Error &error) {
        outcome.error = error.description();
    }
    return outcome;
}

inline QByteArray reasoningChunk(const char *reasoning)
{
    return QByteArray(R"(data: {"choices":[{"index":0,"delta":{"content":null,"reasoning_content":")")
        + reasoning + R"("},"finish_reason":null}]})";
}

// Everything one call of answer() gave: the answer or the error, every
// update, and every retry notice.
struct Answered
{
    DeepSeekClient::Answer answer;
    QString error;
    bool cancelled = false;
    QList<DeepSeekClient::Progress> updates;
    QList<std::optional<DeepSeekClient::Retry>> notices;
};

inline Answered streamAnswer(const DeepSeekClient &client, bool thinking = true,
    std::function<void(const std::optional<DeepSeekClient::Retry> &)> onNotice = {})
{
    Answered outcome;
    try {
        outcome.answer = awaitTask(client.answer(
            {}, QStringLiteral("deepseek-flash"), thinking, QStringLiteral("sk-test"),
            [&](const DeepSeekClient::Progress &progress) { outcome.updates.append(progress); },
            [&](const std::optional<DeepSeekClient::Retry> &retry) {
                outcome.notices.append(retry);
                if (onNotice)
                    onNotice(retry);
            }));
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (const Error &error) {
        outcome.error = error.description();
    }
    return outcome;
}

inline QString noticeText(const std::optional<DeepSeekClient::Retry> &retry)
{
    return retry ? QStringLiteral("%1s %2/%3").arg(retry->seconds).arg(retry->number).arg(retry->of)
                 : QStringLiteral("over");
}

inline QStringList noticeTexts(const QList<std::optional<DeepSeekClient::Retry>> &notices)
{
    QStringList texts;
    for (const auto &retry : notices)
        texts.append(noticeText(retry));
    return texts;
}

inline Reply refused(int status, QByteArray message = "Server overloaded")
{
    return Reply::json(R"({"error":{"message":")" + message + R"("}})", status);
}

} // namespace DeepSeekTest
