// The rate-limit query of CodexClient: a short JSON-RPC conversation with the
// tool's app-server, requests on its standard input, answers in a file.

#include "CodexClient.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "quota/CodexRateLimits.h"
#include "quota/StrictJson.h"

#include <QFile>
#include <QJsonDocument>

namespace {

const QString quotaUnreadable = QStringLiteral("Codex CLI 无法读取账户余量。");
const QString quotaTimedOut = QStringLiteral("读取 Codex 余量超时，请稍后刷新。");

// Larger output than any answer could need means the server is not answering us.
constexpr qint64 largestResponseFile = 1'000'000;

// Gives the server end-of-input once the query is over, whatever its outcome.
struct InputCloser
{
    ChildProcess *child;
    ~InputCloser() { child->closeInput(); }
};

// The messages and arguments are built outside the coroutines: g++ 12 rejects
// string-literal initializer lists inside a coroutine body.
QStringList appServerArguments()
{
    return { QStringLiteral("app-server"), QStringLiteral("--listen"), QStringLiteral("stdio://") };
}

QJsonObject initializeMessage()
{
    const QJsonObject clientInfo { { QStringLiteral("name"), QStringLiteral("velkin") },
        { QStringLiteral("title"), QStringLiteral("Velkin") },
        { QStringLiteral("version"), QStringLiteral("0.1.3") } };
    return { { QStringLiteral("id"), 1 }, { QStringLiteral("method"), QStringLiteral("initialize") },
        { QStringLiteral("params"), QJsonObject { { QStringLiteral("clientInfo"), clientInfo } } } };
}

QJsonObject initializedMessage()
{
    return { { QStringLiteral("method"), QStringLiteral("initialized") } };
}

QJsonObject rateLimitsReadMessage()
{
    return { { QStringLiteral("id"), 2 },
        { QStringLiteral("method"), QStringLiteral("account/rateLimits/read") } };
}

} // namespace

void CodexClient::request(ChildProcess *child, const QJsonObject &message)
{
    if (!child->isRunning())
        throw AppError(quotaUnreadable);
    child->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<QJsonValue> CodexClient::responseIn(const QByteArray &content, int id)
{
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            continue; // log output, or a line not finished yet
        const QJsonObject answer = document.object();
        const QJsonValue answerId = answer.value(QLatin1StringView("id"));
        if (!answerId.isDouble() || answerId.toDouble() != id)
            continue;
        if (answer.contains(QLatin1StringView("result")))
            return answer.value(QLatin1StringView("result"));
        const QJsonValue error = answer.value(QLatin1StringView("error"));
        if (error.isObject()) {
            const QString message = error.toObject().value(QLatin1StringView("message")).toString().toLower();
            if (id == 2
                && (message.contains(QLatin1StringView("chatgpt"))
                    || message.contains(QLatin1StringView("authentication"))))
                throw AppError(QStringLiteral("当前 Codex 登录方式无法读取订阅限额。"));
            throw AppError(QStringLiteral("Codex 暂时无法返回账户余量。"));
        }
    }
    return std::nullopt;
}

QCoro::Task<QJsonValue> CodexClient::rpcResponse(int id, QString output, ChildProcess *child,
    std::chrono::steady_clock::time_point deadline, Timing timing, Cancellation cancellation)
{
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw AppError(quotaTimedOut);
        cancellation.throwIfCancelled();

        // Read whole every time: an answer that came earlier is always found, and
        // a last line still being written is not valid JSON yet.
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            throw SystemError(QStringLiteral("无法读取「account-response.jsonl」：") + file.errorString());
        const QByteArray content = file.read(largestResponseFile + 1);
        if (file.error() != QFileDevice::NoError)
            throw SystemError(QStringLiteral("无法读取「account-response.jsonl」：") + file.errorString());
        if (content.size() > largestResponseFile)
            throw AppError(quotaTimedOut);

        if (std::optional<QJsonValue> result = responseIn(content, id))
            co_return *result;

        if (!child->isRunning())
            throw AppError(quotaUnreadable);
        co_await sleepFor(timing.poll, cancellation);
    }
}

QCoro::Task<QList<CodexQuotaWindow>> CodexClient::limits(
    QUrl executable, QUrl scratch, Cancellation cancellation) const
{
    const Timing timing = m_timing;
    const QString output = pathOf(scratch) + QStringLiteral("/account-response.jsonl");
    {
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw SystemError(QStringLiteral("无法写入「account-response.jsonl」：") + file.errorString());
    }

    auto child = makeProcess(executable, appServerArguments(), scratch);
    child->setStandardInputPipe();
    child->setStandardOutputFile(output);
    // Destroyed before the child: end-of-input first, then the child, if still
    // running, is terminated by its own destructor.
    InputCloser closer { child.get() };

    cancellation.throwIfCancelled();
    co_await child->start();
    const auto deadline = std::chrono::steady_clock::now() + timing.limitsDeadline;

    request(child.get(), initializeMessage());
    // Any object will do as the answer to initialize; something else is a decoding failure.
    StrictJson::object(co_await rpcResponse(1, output, child.get(), deadline, timing, cancellation));

    request(child.get(), initializedMessage());
    request(child.get(), rateLimitsReadMessage());
    const CodexRateLimits limits = CodexRateLimits::fromJson(
        co_await rpcResponse(2, output, child.get(), deadline, timing, cancellation));

    const auto codex = QStringLiteral("codex");
    if (limits.rateLimitsByLimitId && limits.rateLimitsByLimitId->contains(codex))
        co_return limits.rateLimitsByLimitId->value(codex).windows();
    co_return limits.rateLimits.windows();
}
