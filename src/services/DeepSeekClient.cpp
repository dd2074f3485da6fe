/*
 * Sends authorized requests to DeepSeek and turns the responses into a balance, a model list or a
 * streamed reply. The balance and the models are fetched whole and checked for a refusal before
 * decoding. A reply runs through answer(), which builds one request and repeats attempt() with it;
 * attempt() feeds the lines to a DeepSeekStream and reports progress. Failures that may be retried
 * come back as values and the rest are thrown, so the decision to wait and repeat lies in answer()
 * alone. attempt() uses its object across awaits and relies on answer() calling it on a copy that
 * stays alive.
 */
#include "DeepSeekClient.h"

#include "DeepSeekStream.h"
#include "HttpConventions.h"
#include "platform/Error.h"
#include "platform/HttpLineStream.h"
#include "quota/StrictJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <optional>

namespace {

// Of a refusal's body, read only for the service's explanation.
constexpr qsizetype refusalLimit = 1 << 20;

// A failed status with the service's explanation, read from the body.
void checkWithExplanation(const HttpClient::WholeResponse &result)
{
    // Refusals must be caught before validate(), which would throw the status text without the
    // service's explanation. What is left for validate() to reject is a response with no status
    // code.
    const std::optional<int> status = result.response.statusCode;
    if (status && (*status < 200 || *status > 299))
        throw AppError(DeepSeekClient::refusal(*status, result.body));
    HttpConventions::validate(result.response, Service::deepSeek);
}

QCoro::Task<QByteArray> readRefusal(HttpLineStream &lines)
{
    QByteArray body;
    try {
        // The size is tested before a line is read, so the last line may carry the body past the
        // limit. Lines come without their terminator, hence the newline put back after each.
        while (body.size() < refusalLimit) {
            const std::optional<QByteArray> line = co_await lines.nextLine();
            if (!line)
                break;
            body += *line + '\n';
        }
    } catch (const SystemError &) {
        // What arrived is all there is to explain the refusal.
    }
    co_return body;
}

// Seconds a Retry-After header asks for: a count, or an HTTP date.
std::optional<double> retryAfterSeconds(const HttpResponse &response)
{
    for (const auto &[name, value] : response.headers) {
        if (name.compare("retry-after", Qt::CaseInsensitive) != 0)
            continue;
        bool whole = false;
        const qlonglong seconds = value.trimmed().toLongLong(&whole);
        // A negative count is not accepted; it falls through to the date, which it does not match
        // either, and the search goes on to the next header.
        if (whole && seconds >= 0)
            return double(seconds);
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(value.trimmed()), Qt::RFC2822Date);
        // A date already past gives 0 instead of a negative wait; one 2500 ms ahead gives 2.5. The
        // result depends on the local clock being right.
        if (when.isValid())
            return qMax(0.0, double(QDateTime::currentDateTimeUtc().msecsTo(when)) / 1000.0);
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<DeepSeekBalance> DeepSeekClient::balance(QString token) const
{
    const DeepSeekClient self = *this; // the caller's value may be gone after the first await
    HttpRequest request = HttpConventions::authorizedRequest(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("user/balance")), token);
    // Replaces the general timeout set by authorizedRequest().
    request.timeout = self.timing.balanceTimeout;
    const HttpClient::WholeResponse result = co_await self.session.fetchWhole(request, self.cancellation);
    checkWithExplanation(result);
    co_return DeepSeekBalance::decode(result.body);
}

QCoro::Task<QStringList> DeepSeekClient::models(QString token) const
{
    const DeepSeekClient self = *this;
    HttpRequest request = HttpConventions::authorizedRequest(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("models")), token);
    request.timeout = self.timing.requestTimeout;
    const HttpClient::WholeResponse result = co_await self.session.fetchWhole(request, self.cancellation);
    checkWithExplanation(result);

    QStringList ids;
    for (const QJsonValue &entry :
        StrictJson::requireArray(StrictJson::parseObject(result.body), QLatin1StringView("data")))
        ids.append(StrictJson::requireString(StrictJson::object(entry), QLatin1StringView("id")));
    if (ids.isEmpty())
        throw AppError(QStringLiteral("DeepSeek 没有返回可用模型。"));
    // std::unique drops only equal neighbours, so the sort has to come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    co_return ids;
}

QByteArray DeepSeekClient::body(const QList<Message> &conversation, const QString &model, bool thinking)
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
    // `include_usage` asks for the token figures that DeepSeekStream picks up from the stream.
    // `thinking` is sent in both cases, so the result does not hang on the service's default.
    const QJsonObject body {
        { QStringLiteral("model"), model },
        { QStringLiteral("messages"), messages },
        { QStringLiteral("stream"), true },
        { QStringLiteral("stream_options"), QJsonObject { { QStringLiteral("include_usage"), true } } },
        { QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"),
                thinking ? QStringLiteral("enabled") : QStringLiteral("disabled") } } },
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool DeepSeekClient::appendDelta(QByteArrayView payload, QString &text, qsizetype slack)
{
    DeepSeekStream stream;
    // The text is lent to a temporary stream by moving it there and back, so a long reply is not
    // copied for each payload.
    stream.text = std::move(text);
    const bool content = stream.readPayload(payload, slack) == DeepSeekStream::Line::content;
    text = std::move(stream.text);
    return content;
}

std::optional<QString> DeepSeekClient::explanation(const QByteArray &body)
{
    // A body that is not JSON, or lacks a member on the way, gives an empty or undefined value at
    // each step instead of an error. The type test below therefore covers an HTML error page as
    // well.
    const QJsonValue message
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject().value(
            QStringLiteral("message"));
    if (!message.isString())
        return std::nullopt;
    // One line of plain text: line breaks, tabs and invisible controls become spaces.
    QString line = message.toString();
    // simplified() only knows white space, so controls and invisible format characters are made
    // spaces first; it then joins the runs and trims the ends.
    for (QChar &c : line) {
        const QChar::Category category = c.category();
        if (c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format)
            c = QLatin1Char(' ');
    }
    line = line.simplified();
    if (line.isEmpty())
        return std::nullopt;
    if (line.size() > explanationLength) {
        // Lengths count UTF-16 units. When unit 300 is the first half of a surrogate pair, the cut
        // moves back to 299 so that no half character is left.
        qsizetype cut = explanationLength;
        if (line[cut - 1].isHighSurrogate())
            --cut;
        line = line.first(cut) + QStringLiteral("…");
    }
    return line;
}

QString DeepSeekClient::refusal(int status, const QByteArray &body)
{
    QString text = HttpConventions::statusText(status, Service::deepSeek);
    if (status == 402)
        text += QStringLiteral("请在左侧「模型配置」中打开 DeepSeek API 平台充值。");
    if (const std::optional<QString> detail = explanation(body))
        text += QStringLiteral("\nDeepSeek：") + *detail;
    return text;
}

QString DeepSeekClient::lengthLimitText()
{
    return QStringLiteral("回复达到长度上限，已截断。");
}

QCoro::Task<DeepSeekClient::Attempt> DeepSeekClient::attempt(HttpRequest request, ProgressUpdate update) const
{
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<HttpLineStream> lines;
    try {
        // A connection that fails here has delivered nothing, so the failure is handed back for
        // answer() to retry.
        lines = co_await session.fetchLines(request, cancellation);
    } catch (const SystemError &) {
        co_return Attempt { .failure = std::current_exception() };
    }
    const HttpResponse &response = lines->response();
    if (response.statusCode && (*response.statusCode < 200 || *response.statusCode > 299)) {
        const int status = *response.statusCode;
        const QByteArray body = co_await readRefusal(*lines);
        const QString text = refusal(status, body);
        // Any other refusal, such as 401, would be the same on a second try; thrown from here, it
        // passes straight through the loop in answer().
        if (status != 429 && status != 500 && status != 503)
            throw AppError(text);
        co_return Attempt { .failure = std::make_exception_ptr(AppError(text)),
            .retryAfter = retryAfterSeconds(response) };
    }
    HttpConventions::validate(response, Service::deepSeek);

    DeepSeekStream stream;
    std::optional<Clock::time_point> lastUpdate; // none: the first piece always updates
    std::optional<Clock::time_point> reasoningSince;
    std::optional<std::chrono::milliseconds> thought;
    bool received = false;
    bool done = false;
    auto progress = [&] { return Progress { stream.text, stream.reasoning, thought }; };
    for (;;) {
        std::optional<QByteArray> line;
        try {
            line = co_await lines->nextLine();
        } catch (const SystemError &) {
            // Lost before any of the reply: asking again cannot bill twice.
            if (received)
                throw;
            co_return Attempt { .failure = std::current_exception() };
        }
        // The stream ended without its closing mark. `done` stays false, and the text so far is
        // reported before the error is thrown.
        if (!line)
            break;
        // Checked for each line, so that nothing more is added or shown after a cancellation.
        cancellation.throwIfCancelled();
        const DeepSeekStream::Line kind = stream.read(*line);
        if (kind == DeepSeekStream::Line::done) {
            done = true;
            break;
        }
        // Blank lines and chunks with only usage figures do not count as part of the reply, so a
        // connection lost after them may still be retried. The stream has kept the figures by
        // then.
        if (kind == DeepSeekStream::Line::other)
            continue;
        received = true;
        const Clock::time_point now = Clock::now();
        if (!reasoningSince && !stream.reasoning.isEmpty())
            reasoningSince = now;
        // The answer's first piece shows at once: the reasoning gives way to it.
        bool answerBegan = false;
        // Taken once, at the first answer piece after reasoning: reasoning seen at 1.0 s and an
        // answer at 5.2 s give 4200 ms. Later pieces leave it alone.
        if (kind == DeepSeekStream::Line::content && reasoningSince && !thought) {
            thought = std::chrono::duration_cast<std::chrono::milliseconds>(now - *reasoningSince);
            answerBegan = true;
        }
        // With an interval of 80 ms, pieces at 0, 30, 70 and 90 ms cause updates at 0 and 90.
        // Nothing is lost in between, as each update carries the whole text.
        if (!lastUpdate || answerBegan || now - *lastUpdate >= timing.updateInterval) {
            update(progress());
            lastUpdate = now;
        }
    }
    // The stream ended while still reasoning, so the time runs to this point.
    if (reasoningSince && !thought)
        thought = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *reasoningSince);
    // The final update lets the caller keep whatever was shown, even on failure.
    update(progress());
    if (!done)
        throw AppError(QStringLiteral("DeepSeek 的回复连接提前结束。"));
    // The length limit can be used up by reasoning alone, which leaves no answer text; the person
    // is then told of the limit.
    if (stream.text.isEmpty())
        throw AppError(stream.truncated ? lengthLimitText() : QStringLiteral("DeepSeek 没有返回文本回复。"));
    co_return Attempt { .answer = Answer { stream.text, stream.reasoning, thought, stream.usage,
                            stream.truncated } };
}

QCoro::Task<DeepSeekClient::Answer> DeepSeekClient::answer(QList<Message> to, QString model, bool thinking,
    QString token, ProgressUpdate update, RetryNotice retrying) const
{
    const DeepSeekClient self = *this; // the caller's value may be gone after the first await
    HttpRequest request = HttpConventions::authorizedRequest(
        HttpConventions::appendingPathComponent(self.baseURL, QStringLiteral("chat/completions")), token);
    request.method = "POST";
    request.setHeader("Accept", "text/event-stream");
    request.timeout = self.timing.requestTimeout;
    request.body = body(to, model, thinking);

    // One retry per entry, so two entries allow three requests in all.
    const int retries = int(self.timing.retrySeconds.size());
    for (int retry = 0;; ++retry) {
        Attempt result = co_await self.attempt(request, update);
        if (result.answer)
            co_return std::move(*result.answer);
        // The first test also keeps the index into `retrySeconds` below in range. With the default
        // limit, a requested wait of 120 s ends the loop at once.
        if (retry == retries || (result.retryAfter && *result.retryAfter > self.timing.longestRetryAfter))
            std::rethrow_exception(result.failure);
        // Stretched at random around the usual back-off; never shorter than the service asked.
        const double spread = self.timing.jitter * QRandomGenerator::global()->generateDouble();
        // With a jitter of 0.2, `spread` lies from 0 up to 0.2. A requested 10 s becomes 10 to 12
        // s, while a back-off of 2 s becomes 1.6 to 2.4 s.
        const double seconds = result.retryAfter
            ? *result.retryAfter * (1 + spread)
            : self.timing.retrySeconds[retry] * (1 - self.timing.jitter + 2 * spread);
        // The notice rounds to whole seconds and shows at least 1, while the sleep uses the exact
        // value: 1.6 s is announced as 2 and waited as 1600 ms.
        if (retrying)
            retrying(Retry { retry + 1, retries, qMax(1, qRound(seconds)) });
        co_await sleepFor(std::chrono::milliseconds(qRound64(seconds * double(self.timing.second.count()))),
            self.cancellation);
        if (retrying)
            retrying(std::nullopt);
    }
}

QCoro::Task<QString> DeepSeekClient::reply(
    QList<Message> to, QString model, QString token, Update update) const
{
    // The callback holds its own copy of `update`. While the model is still reasoning, it is
    // called with an empty text.
    const Answer result = co_await answer(std::move(to), std::move(model), true, std::move(token),
        [update](const Progress &progress) { update(progress.text); });
    co_return result.text;
}
