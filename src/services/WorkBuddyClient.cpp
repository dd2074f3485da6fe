/*
 * Sends a text to a local HTTP assistant as a JSON message and collects the answer by polling its
 * history. submit first runs check, then posts the text and returns the message id, which reply
 * takes as its starting point. All three go through request, which builds the call, and send,
 * which checks the HTTP status before payload opens the JSON envelope. reply passes each history
 * through historyEntries and replyText, then decides whether the answer is finished.
 */
#include "WorkBuddyClient.h"

#include "HttpConventions.h"
#include "platform/Error.h"
#include "quota/StrictJson.h"

#include <QJsonDocument>

using Clock = std::chrono::steady_clock;

HttpRequest WorkBuddyClient::request(const QUrl &url, const QString &token) const
{
    HttpRequest request = HttpConventions::authorizedRequest(url, token);
    request.timeout = timing.requestTimeout;
    return request;
}

QCoro::Task<QJsonObject> WorkBuddyClient::send(HttpRequest request) const
{
    // The coroutine frame holds its own copy, because the client may be gone by the time an await
    // resumes; the other coroutines do the same.
    const WorkBuddyClient self = *this;
    const HttpClient::WholeResponse result = co_await self.session.fetchWhole(request, self.cancellation);
    HttpConventions::validate(result.response, Service::workBuddy);
    co_return payload(result.body);
}

QJsonObject WorkBuddyClient::payload(const QByteArray &body)
{
    const QJsonObject envelope = StrictJson::parseObject(body);
    const qint64 code = StrictJson::requireInteger(envelope, QLatin1StringView("code"));
    // A refusal is reported as such whatever its payload holds.
    std::optional<QJsonObject> data;
    if (code == 0)
        data = StrictJson::optionalObject(envelope, QLatin1StringView("data"));
    // Also reached with code 0 when the envelope yields no data object; the message then shows
    // code 0.
    if (!data) {
        throw AppError(QStringLiteral("WorkBuddy 拒绝了请求（代码 ") + QString::number(code)
            + QStringLiteral("）。请检查授权范围和助理状态。"));
    }
    return *data;
}

QCoro::Task<> WorkBuddyClient::check(QString token) const
{
    const WorkBuddyClient self = *this;
    const QJsonObject status = co_await self.send(self.request(self.baseURL, token));
    if (!StrictJson::requireBool(status, QLatin1StringView("online")))
        throw AppError(QStringLiteral("WorkBuddy 本地助理离线。请打开 WorkBuddy 并检查助理连接。"));
}

QCoro::Task<QString> WorkBuddyClient::submit(QString text, QString token) const
{
    const WorkBuddyClient self = *this;
    // Throws when the assistant is offline, so nothing is posted in that case.
    co_await self.check(token);
    HttpRequest request = self.request(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("message")), token);
    request.method = "POST";
    request.body = QJsonDocument(QJsonObject { { QStringLiteral("content"), text },
                                     { QStringLiteral("msg_type"), QStringLiteral("text") } })
                       .toJson(QJsonDocument::Compact);
    const QJsonObject sent = co_await self.send(request);
    co_return StrictJson::requireString(sent, QLatin1StringView("message_id"));
}

QList<WorkBuddyClient::HistoryEntry> WorkBuddyClient::historyEntries(const QJsonObject &history)
{
    QList<WorkBuddyClient::HistoryEntry> entries;
    for (const QJsonValue &value : StrictJson::requireArray(history, QLatin1StringView("messages"))) {
        const QJsonObject object = StrictJson::object(value);
        WorkBuddyClient::HistoryEntry entry;
        entry.messageID = StrictJson::requireString(object, QLatin1StringView("message_id"));
        entry.role = StrictJson::requireString(object, QLatin1StringView("role"));
        for (const QJsonValue &piece : StrictJson::requireArray(object, QLatin1StringView("content")))
            entry.content.append(StrictJson::string(piece));
        entry.messageType = StrictJson::requireString(object, QLatin1StringView("msg_type"));
        entries.append(std::move(entry));
    }
    return entries;
}

// Relies on the entries running in order from the sent message: a user entry ahead of it would end
// the scan at once. With sent id m1, the entries m1 user, m2 assistant "A", m3 assistant "B", m4
// user give "A", a blank line and "B", with otherUser true.
QString WorkBuddyClient::replyText(const QList<HistoryEntry> &entries, const QString &sentID, bool *otherUser)
{
    QStringList pieces;
    *otherUser = false;
    for (const HistoryEntry &entry : entries) {
        if (entry.messageID == sentID)
            continue;
        if (entry.role == QLatin1StringView("user")) {
            // Another message reached the assistant: its turn ends here.
            *otherUser = true;
            break;
        }
        if (entry.role != QLatin1StringView("assistant") || entry.messageType != QLatin1StringView("text"))
            continue;
        for (const QString &piece : entry.content) {
            if (!piece.isEmpty())
                pieces.append(piece);
        }
    }
    return pieces.join(QStringLiteral("\n\n"));
}

QCoro::Task<QString> WorkBuddyClient::reply(QString after, QString token, Update update) const
{
    const WorkBuddyClient self = *this;
    QUrl url = HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("message"));
    // The id is percent-encoded so that a character such as & stays inside the value: a&b is sent
    // as a%26b.
    url.setQuery(QStringLiteral("message_id=") + QString::fromLatin1(QUrl::toPercentEncoding(after)),
        QUrl::StrictMode);
    const HttpRequest history = self.request(url, token);

    const Clock::time_point deadline = Clock::now() + self.timing.deadline;
    Clock::time_point lastChange = Clock::now();
    QString text;
    for (;;) {
        // Checked only between rounds, so a sleep and request already begun can run past the
        // deadline. Text found by then is returned even if it was still growing.
        if (Clock::now() >= deadline) {
            if (text.isEmpty())
                throw AppError(
                    QStringLiteral("WorkBuddy 已接收任务，回复等待超时。可在 WorkBuddy 中查看执行进度。"));
            co_return text;
        }
        co_await sleepFor(self.timing.poll, self.cancellation);
        const QJsonObject payload = co_await self.send(history);
        bool otherUser = false;
        const QString current = replyText(historyEntries(payload), after, &otherUser);
        // Each history yields the whole text again, so it replaces the old one, and any difference
        // restarts the quiet period.
        if (current != text) {
            text = current;
            lastChange = Clock::now();
            update(text);
        }
        if (otherUser) {
            if (text.isEmpty())
                throw AppError(
                    QStringLiteral("WorkBuddy 助理收到了其他设备的消息，请在 WorkBuddy 中查看这次任务。"));
            co_return text;
        }
        // Empty text never counts as quiet, so an answer that has not begun keeps being polled.
        // With the default 2 s poll and 8 s quiet, text that last changed at 10 s is returned at
        // about 18 s.
        if (!text.isEmpty() && Clock::now() - lastChange >= self.timing.quiet)
            co_return text;
    }
}
