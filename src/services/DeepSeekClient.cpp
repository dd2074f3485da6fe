#include "DeepSeekClient.h"

#include "HttpConventions.h"
#include "platform/Error.h"
#include "platform/HttpLineStream.h"
#include "quota/StrictJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <simdjson.h>

QCoro::Task<DeepSeekBalance> DeepSeekClient::balance(QString token) const
{
    const DeepSeekClient self = *this; // the caller's value may be gone after the first await
    HttpRequest request = HttpConventions::authorizedRequest(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("user/balance")), token);
    request.timeout = self.timing.balanceTimeout;
    const HttpClient::WholeResponse result = co_await self.session.fetchWhole(request, self.cancellation);
    HttpConventions::validate(result.response, Service::deepSeek);
    co_return DeepSeekBalance::decode(result.body);
}

QCoro::Task<QStringList> DeepSeekClient::models(QString token) const
{
    const DeepSeekClient self = *this;
    HttpRequest request = HttpConventions::authorizedRequest(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("models")), token);
    request.timeout = self.timing.requestTimeout;
    const HttpClient::WholeResponse result = co_await self.session.fetchWhole(request, self.cancellation);
    HttpConventions::validate(result.response, Service::deepSeek);

    QStringList ids;
    for (const QJsonValue &entry :
        StrictJson::requireArray(StrictJson::parseObject(result.body), QLatin1StringView("data")))
        ids.append(StrictJson::requireString(StrictJson::object(entry), QLatin1StringView("id")));
    if (ids.isEmpty())
        throw AppError(QStringLiteral("DeepSeek 没有返回可用模型。"));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    co_return ids;
}

QByteArray DeepSeekClient::body(const QList<Message> &conversation, const QString &model)
{
    QJsonArray messages;
    for (const Message &message : conversation) {
        messages.append(QJsonObject {
            { QStringLiteral("role"),
                message.role == Message::Role::assistant ? QStringLiteral("assistant")
                                                         : QStringLiteral("user") },
            { QStringLiteral("content"), message.promptText() },
        });
    }
    const QJsonObject body {
        { QStringLiteral("model"), model },
        { QStringLiteral("messages"), messages },
        { QStringLiteral("stream"), true },
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool DeepSeekClient::appendDelta(QByteArrayView payload, QString &text, qsizetype slack)
{
    // Ordinary events share one parser (main thread only), so its buffers are
    // reused; a rare huge event gets its own, so its buffers are not kept.
    static simdjson::dom::parser shared;
    simdjson::dom::parser own;
    simdjson::dom::parser &parser = payload.size() > 1024 * 1024 ? own : shared;
    simdjson::dom::element chunk;
    simdjson::dom::array choices;
    const bool padded = slack >= qsizetype(simdjson::SIMDJSON_PADDING);
    if (parser.parse(payload.data(), size_t(payload.size()), !padded).get(chunk)
        || chunk["choices"].get_array().get(choices))
        StrictJson::fail();
    // Every choice must carry a delta object, though only the first one is read.
    bool first = true;
    std::string_view content;
    bool hasContent = false;
    for (simdjson::dom::element choice : choices) {
        simdjson::dom::object delta;
        if (choice["delta"].get_object().get(delta))
            StrictJson::fail();
        if (!first)
            continue;
        first = false;
        simdjson::dom::element value;
        if (delta["content"].get(value) == simdjson::SUCCESS && !value.is_null()) {
            if (value.get_string().get(content))
                StrictJson::fail();
            hasContent = true;
        }
    }
    if (!hasContent)
        return false;
    text += QString::fromUtf8(content.data(), qsizetype(content.size()));
    return true;
}

static QByteArrayView trimmedSpacesAndTabs(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

DeepSeekClient::StreamLine DeepSeekClient::readLine(const QByteArray &line, QString &text)
{
    if (!line.startsWith("data:"))
        return StreamLine::other;
    const QByteArrayView payload = trimmedSpacesAndTabs(QByteArrayView(line).sliced(5));
    if (payload == "[DONE]")
        return StreamLine::done;
    const qsizetype slack = line.capacity() - (payload.data() + payload.size() - line.constData());
    return appendDelta(payload, text, slack) ? StreamLine::content : StreamLine::other;
}

QCoro::Task<QString> DeepSeekClient::reply(
    QList<Message> to, QString model, QString token, Update update) const
{
    const DeepSeekClient self = *this;
    HttpRequest request = HttpConventions::authorizedRequest(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("chat/completions")), token);
    request.method = "POST";
    request.setHeader("Accept", "text/event-stream");
    request.timeout = self.timing.requestTimeout;
    request.body = body(to, model);

    std::unique_ptr<HttpLineStream> stream = co_await self.session.fetchLines(request, self.cancellation);
    HttpConventions::validate(stream->response(), Service::deepSeek);

    using Clock = std::chrono::steady_clock;
    QString text;
    std::optional<Clock::time_point> lastUpdate; // none: the first piece always updates
    bool done = false;
    while (std::optional<QByteArray> line = co_await stream->nextLine()) {
        self.cancellation.throwIfCancelled();
        const StreamLine kind = readLine(*line, text);
        if (kind == StreamLine::done) {
            done = true;
            break;
        }
        if (kind != StreamLine::content)
            continue;
        const Clock::time_point now = Clock::now();
        if (!lastUpdate || now - *lastUpdate >= self.timing.updateInterval) {
            update(text);
            lastUpdate = now;
        }
    }
    // The final update lets the caller keep whatever was shown, even on failure.
    update(text);
    if (!done)
        throw AppError(QStringLiteral("DeepSeek 的回复连接提前结束。"));
    if (text.isEmpty())
        throw AppError(QStringLiteral("DeepSeek 没有返回文本回复。"));
    co_return text;
}
