#pragma once

#include "platform/Cancellation.h"
#include "quota/CodexQuotaWindow.h"
#include "store/Message.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ChildProcess;

// Runs the Codex command-line tool installed on this machine: a task turn in the
// task's work folder, the login check, and the rate-limit query over the tool's
// app-server. Keeps nothing between calls. Every call is given a scratch folder
// (makeScratchDirectory) that its caller removes afterwards. Triggering the
// cancellation given to an operation ends it with CancellationError once the
// tool and everything it started have been stopped.
class CodexClient
{
public:
    // Durations of the runner; tests pass shorter ones.
    struct Timing
    {
        std::chrono::milliseconds poll { 150 }; // how often a running child is looked at
        std::chrono::milliseconds runLimit { 900'000 }; // a task turn
        std::chrono::milliseconds checkLimit { 20'000 }; // the login check
        std::chrono::milliseconds graceInterval { 50 }; // between checks after terminate
        int graceChecks = 20; // checks before the child is killed
        std::chrono::milliseconds limitsDeadline { 20'000 }; // both answers of the rate-limit query
    };

    // The model value that leaves the choice of model to the tool itself.
    static inline const QString defaultModel = QStringLiteral("CLI 默认模型");

    CodexClient() = default;
    explicit CodexClient(Timing timing) : m_timing(timing) { }

    // Places where the tool is looked for, in order. A configured path is the only
    // candidate; otherwise the usual install locations, then each absolute PATH entry.
    static QStringList candidates(const QString &configuredPath);
    // The first candidate that is an executable file, or none.
    static std::optional<QUrl> executable(const QString &configuredPath);

    // Throws AppError when the tool reports that nobody is logged in.
    QCoro::Task<> check(QUrl executable, QUrl folder, Cancellation cancellation = {}) const;

    // Sends the conversation (its last message is the new request) and returns the
    // tool's final answer, trimmed.
    QCoro::Task<QString> reply(QList<Message> conversation, QString model, QUrl executable, QUrl folder,
        QUrl scratch, Cancellation cancellation = {}) const;

    // Asks the tool's app-server for the account's rate limits and returns the
    // figures to show, possibly none.
    QCoro::Task<QList<CodexQuotaWindow>> limits(
        QUrl executable, QUrl scratch, Cancellation cancellation = {}) const;

    // The result of the app-server's answer to request `id` in the content of
    // its output file, or none while that answer has not arrived. Throws
    // AppError when the answer is an error.
    static std::optional<QJsonValue> responseIn(const QByteArray &content, int id);

private:
    // The text the tool receives on standard input for a conversation.
    static QString prompt(const QList<Message> &conversation);
    // A file URL's path without the trailing slash folders carry, as the tool expects it.
    static QString pathOf(const QUrl &url);
    static std::unique_ptr<ChildProcess> makeProcess(
        const QUrl &executable, const QStringList &arguments, const QUrl &folder);
    static QCoro::Task<int> run(QUrl executable, QStringList arguments, QUrl folder,
        std::chrono::milliseconds timeout, std::optional<QString> input, std::optional<QUrl> scratch,
        Timing timing, Cancellation cancellation);
    // Terminate, wait out the grace checks, then kill whatever is left.
    static QCoro::Task<> stop(ChildProcess *child, Timing timing);

    static void request(ChildProcess *child, const QJsonObject &message);
    // The result of the app-server's answer to request `id`, found in its output file.
    static QCoro::Task<QJsonValue> rpcResponse(int id, QString output, ChildProcess *child,
        std::chrono::steady_clock::time_point deadline, Timing timing, Cancellation cancellation);

    Timing m_timing;
};
