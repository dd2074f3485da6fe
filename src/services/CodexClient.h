#pragma once

#include "platform/Cancellation.h"
#include "store/Message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class ChildProcess;

// Runs the Codex command-line tool installed on this machine: a task turn in the
// task's work folder, the login check, and the rate-limit query over the tool's
// app-server. Keeps nothing between calls. Every call is given a scratch folder
// (makeScratchDirectory) that its caller removes afterwards.
class CodexClient
{
public:
    // Durations of the runner; tests pass shorter ones.
    struct Timing
    {
        std::chrono::milliseconds poll{150};          // how often a running child is looked at
        std::chrono::milliseconds runLimit{900'000};  // a task turn
        std::chrono::milliseconds checkLimit{20'000}; // the login check
        std::chrono::milliseconds graceInterval{50};  // between checks after terminate
        int graceChecks = 20;                         // checks before the child is killed
    };

    // The model value that leaves the choice of model to the tool itself.
    static inline const QString defaultModel = QStringLiteral("CLI 默认模型");

    CodexClient() = default;
    explicit CodexClient(Timing timing)
        : m_timing(timing)
    {
    }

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

private:
    // The text the tool receives on standard input for a conversation.
    static QString prompt(const QList<Message> &conversation);
    static std::unique_ptr<ChildProcess> makeProcess(const QUrl &executable, const QStringList &arguments,
                                                     const QUrl &folder);
    static QCoro::Task<int> run(QUrl executable, QStringList arguments, QUrl folder,
                                std::chrono::milliseconds timeout, std::optional<QString> input,
                                std::optional<QUrl> scratch, Timing timing, Cancellation cancellation);
    // Terminate, wait out the grace checks, then kill whatever is left.
    static QCoro::Task<> stop(ChildProcess *child, Timing timing);

    Timing m_timing;
};
