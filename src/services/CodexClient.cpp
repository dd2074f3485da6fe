#include "CodexClient.h"

#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/NetworkProxy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

bool isExecutableFile(const QString &path)
{
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

[[noreturn]] void throwFileError(const QString &action, const QString &path, const QString &reason)
{
    throw SystemError(
        action + QStringLiteral("「") + QFileInfo(path).fileName() + QStringLiteral("」：") + reason);
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throwFileError(QStringLiteral("无法写入"), path, file.errorString());
}

// Built outside the coroutine: g++ 12 rejects string-literal initializer lists
// inside a coroutine body.
QStringList loginStatusArguments()
{
    return { QStringLiteral("login"), QStringLiteral("status") };
}

} // namespace

QString CodexClient::pathOf(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QStringList CodexClient::candidates(const QString &configuredPath)
{
    if (!configuredPath.isEmpty())
        return { configuredPath };
    const QString home = QDir::homePath();
    QStringList list {
        QStringLiteral("/opt/homebrew/bin/codex"),
        QStringLiteral("/usr/local/bin/codex"),
        home + QStringLiteral("/.npm-global/bin/codex"),
        home + QStringLiteral("/.local/bin/codex"),
        // The copy bundled with the ChatGPT desktop application; there is no
        // application registry to ask here, so only its usual place is tried.
        QStringLiteral(
            "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex"),
    };
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    for (const QString &entry : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (entry.startsWith(QLatin1Char('/')))
            list << entry + QStringLiteral("/codex");
    }
    return list;
}

std::optional<QUrl> CodexClient::executable(const QString &configuredPath)
{
    for (const QString &candidate : candidates(configuredPath)) {
        if (!candidate.isEmpty() && isExecutableFile(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath());
    }
    return std::nullopt;
}

std::unique_ptr<ChildProcess> CodexClient::makeProcess(
    const QUrl &executable, const QStringList &arguments, const QUrl &folder)
{
    const QString program = pathOf(executable);
    auto child = std::make_unique<ChildProcess>(program, arguments, pathOf(folder));
    // A tool installed by a package manager is often a script that looks for its
    // interpreter on PATH; a desktop session's PATH rarely has those folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString inherited = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"),
        QStringList { QFileInfo(program).absolutePath(), QStringLiteral("/opt/homebrew/bin"),
            QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin"), inherited }
            .join(QLatin1Char(':')));
    // The proxy chosen in the settings, which the tool reads from these variables.
    child->setEnvironment(NetworkProxy::current().childEnvironment(environment));
    return child;
}

QCoro::Task<int> CodexClient::run(QUrl executable, QStringList arguments, QUrl folder,
    std::chrono::milliseconds timeout, std::optional<QString> input, std::optional<QUrl> scratch,
    Timing timing, Cancellation cancellation)
{
    auto child = makeProcess(executable, arguments, folder);
    if (input && scratch) {
        const QString promptPath = pathOf(*scratch) + QStringLiteral("/prompt.txt");
        writeAtomically(promptPath, input->toUtf8());
        // The child is given the file by name; opening it here first makes an
        // unreadable prompt fail before anything starts.
        QFile prompt(promptPath);
        if (!prompt.open(QIODevice::ReadOnly))
            throwFileError(QStringLiteral("无法读取"), promptPath, prompt.errorString());
        child->setStandardInputFile(promptPath);
    }
    cancellation.throwIfCancelled();
    co_await child->start();

    std::exception_ptr failure;
    try {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (child->isRunning()) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw AppError(QStringLiteral("等待 Codex CLI 超时。"));
            co_await sleepFor(timing.poll, cancellation);
        }
        cancellation.throwIfCancelled();
        co_return child->exitStatus();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await stop(child.get(), timing);
    std::rethrow_exception(failure);
}

QCoro::Task<> CodexClient::stop(ChildProcess *child, Timing timing)
{
    if (!child->isAlive())
        co_return;
    child->terminate();
    // The caller is usually the one being cancelled, so the grace wait uses a
    // cancellation of its own that nobody triggers.
    for (int check = 0; check < timing.graceChecks && child->isAlive(); ++check)
        co_await sleepFor(timing.graceInterval, Cancellation());
    if (child->isAlive())
        child->kill();
}

QCoro::Task<> CodexClient::check(QUrl executable, QUrl folder, Cancellation cancellation) const
{
    const Timing timing = m_timing;
    const int status = co_await run(executable, loginStatusArguments(), folder, timing.checkLimit,
        std::nullopt, std::nullopt, timing, cancellation);
    if (status != 0)
        throw AppError(QStringLiteral("Codex CLI 尚未登录。请在终端运行 codex login，再测试连接。"));
}
