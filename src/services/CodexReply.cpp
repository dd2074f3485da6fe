// The task turn of CodexClient: the conversation as one prompt on standard
// input, the answer read from the file the tool writes.

#include "CodexClient.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Built outside the coroutines: g++ 12 rejects string-literal initializer lists
// inside a coroutine body.
QStringList taskArguments(const QString &folder, const QString &replyFile, const QString &model)
{
    // The approval option belongs to the tool itself and so stands ahead of `exec`; the options
    // after it belong to `exec`. An option's value is the element right behind it, so `folder`
    // must stay after `--cd` and `replyFile` after `--output-last-message`.
    QStringList arguments {
        QStringLiteral("--ask-for-approval"),
        QStringLiteral("never"),
        QStringLiteral("exec"),
        QStringLiteral("--ignore-user-config"),
        QStringLiteral("--skip-git-repo-check"),
        QStringLiteral("--ephemeral"),
        QStringLiteral("--sandbox"),
        QStringLiteral("workspace-write"),
        QStringLiteral("--cd"),
        folder,
        QStringLiteral("--color"),
        QStringLiteral("never"),
        QStringLiteral("--output-last-message"),
        replyFile,
    };
    if (model != CodexClient::defaultModel)
        arguments << QStringLiteral("--model") << model;
    // The dash takes the prompt's place and makes the tool read standard input, so a long
    // conversation does not meet the limit on command-line length.
    arguments << QStringLiteral("-");
    return arguments;
}

QString readUtf8(const QString &path)
{
    const auto failure = [&path](const QString &reason) {
        return SystemError(
            QStringLiteral("无法读取「") + QFileInfo(path).fileName() + QStringLiteral("」：") + reason);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so error() is what tells a short read
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw failure(file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Invalid bytes do not stop the decoder: it puts replacement characters in their place and
    // sets a flag. Without this check they would pass as reply text.
    if (decoder.hasError())
        throw failure(QStringLiteral("不是有效的 UTF-8 文本。"));
    return text;
}

} // namespace

QString CodexClient::prompt(const QList<Message> &conversation)
{
    QStringList blocks;
    // The last message is left out, being the current request. With A, B and C this labels A and
    // B; with one message or none the loop does not run, and the heading for earlier talk is
    // dropped too.
    for (qsizetype index = 0; index + 1 < conversation.size(); ++index) {
        const Message &message = conversation[index];
        const QString speaker
            = message.role == Message::Role::user ? QStringLiteral("用户") : QStringLiteral("助理");
        blocks << speaker + QLatin1Char('\n') + message.promptText();
    }
    QString text;
    const QString earlier = blocks.join(QStringLiteral("\n\n"));
    if (!earlier.isEmpty())
        text = QStringLiteral("前面的任务对话\n") + earlier + QStringLiteral("\n\n");
    text += QStringLiteral("本轮用户请求\n");
    if (!conversation.isEmpty())
        text += conversation.last().promptText();
    return text;
}

QCoro::Task<QString> CodexClient::reply(QList<Message> conversation, QString model, QUrl executable,
    QUrl folder, QUrl scratch, Cancellation cancellation) const
{
    const Timing timing = m_timing;
    const QString folderPath = pathOf(folder);
    if (folder.isEmpty() || !QFileInfo(folderPath).isDir())
        throw AppError(QStringLiteral("工作文件夹不可用，请重新选择。"));
    const QString replyPath = pathOf(scratch) + QStringLiteral("/reply.txt");

    const QStringList arguments = taskArguments(folderPath, replyPath, model);

    const int status = co_await run(
        executable, arguments, folder, timing.runLimit, prompt(conversation), scratch, timing, cancellation);
    // Checked ahead of the file, so that a failed run is reported by its exit code and not as a
    // missing or empty reply.
    if (status != 0)
        throw AppError(QStringLiteral("Codex CLI 执行失败（退出码 ") + QString::number(status)
            + QStringLiteral("）。请检查登录、网络、模型和工作文件夹。"));
    const QString text = readUtf8(replyPath).trimmed();
    if (text.isEmpty())
        throw AppError(QStringLiteral("Codex 没有返回文本回复。"));
    co_return text;
}
