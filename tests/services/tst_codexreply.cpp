/*
 * Runs task turns of CodexClient against small shell scripts and turns the way each one ended into
 * a single string to compare. fakeCodex puts a common head before a test's body; that head leaves
 * notes beside the script, which the tests read back to learn what the client really passed.
 * Replies and errors both go through outcomeOf, so a table row needs just one expected text. Where
 * no process may start, the children are noted first, the turn is held unawaited while they are
 * compared, and then it is awaited. Descriptor counts around a run show whether its files were
 * closed again.
 */
#include "platform/Error.h"
#include "platform/ScratchFolder.h"
#include "services/CodexClient.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/FakeProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// A marker made by outcomeOf when it catches CancellationError, not a text of the client.
const QString cancelled = QStringLiteral("cancelled");
const QString folderUnavailable = QStringLiteral("工作文件夹不可用，请重新选择。");

// A task-turn stand-in: notes its arguments, standard input, folder and pid,
// finds the reply file it was told to write, then runs the body.
QByteArray fakeCodex(const QByteArray &body)
{
    // The order inside the script matters: the loop shifts the arguments away, so they are noted
    // before it, and the body sees none of them. The cat returns at end of input, so the body
    // starts after the whole prompt was read. Without the option, reply stays empty.
    return "#!/bin/sh\n"
           "dir=$(dirname \"$0\")\n"
           "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
           "cat > \"$dir/stdin\"\n"
           "pwd > \"$dir/pwd\"\n"
           "echo $$ > \"$dir/pid\"\n"
           "reply=\n"
           "while [ $# -gt 0 ]; do\n"
           "  if [ \"$1\" = --output-last-message ]; then reply=$2; fi\n"
           "  shift\n"
           "done\n"
        + body + "\n";
}

Message message(Message::Role role, const QString &text)
{
    Message result;
    result.role = role;
    result.text = text;
    return result;
}

// The reply, or the error a finished turn ended with ("cancelled" for a
// cancellation, "system: ..." for a system error).
QString outcomeOf(QCoro::Task<QString> turn)
{
    // Handlers are tried in order, so the two special kinds stand before the general Error, which
    // would catch them first if they derive from it. The "reply: " prefix keeps a reply apart from
    // an error with the same wording.
    try {
        return QStringLiteral("reply: ") + awaitTask(std::move(turn));
    } catch (const CancellationError &) {
        return cancelled;
    } catch (const SystemError &error) {
        return QStringLiteral("system: ") + error.description();
    } catch (const Error &error) {
        return error.description();
    }
}

// Starts the turn and waits for its end in one expression, so temporaries passed by a caller live
// until it is over. Tests that must look between start and end call client.reply themselves.
QString replyOutcome(const CodexClient &client, const QList<Message> &conversation, const QString &model,
    const QUrl &executable, const QUrl &folder, const QUrl &scratch, Cancellation cancellation = {})
{
    return outcomeOf(client.reply(conversation, model, executable, folder, scratch, cancellation));
}

// The time limits keep their defaults here; a test about limits sets them on the returned value.
CodexClient::Timing quickTiming()
{
    CodexClient::Timing timing;
    timing.poll = 20ms;
    timing.graceInterval = 20ms;
    return timing;
}

// Entries in this Linux folder are links, one per descriptor. System adds pipes, sockets and
// devices to regular files, while descriptors on folders are not listed. The number means
// something only against an earlier count.
int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// The closing slash marks the URL as a folder. The path expected after --cd in argumentsAndInput
// has no such slash, so the client has to drop it.
QUrl folderUrl(const QTemporaryDir &folder)
{
    return QUrl::fromLocalFile(folder.path() + QLatin1Char('/'));
}

} // namespace

class CodexReplyTest : public QObject
{
    Q_OBJECT

private slots:
    // One run first, so that whatever the process opens once and keeps (the
    // sanitizer runtime's symbolizer pipes, in that build) is open before the
    // first count of open files.
    void initTestCase()
    {
        // echo ends the file with a line break, yet "reply: warm" is expected without one, because
        // the client trims the reply.
        FakeProgram codex(fakeCodex("echo warm > \"$reply\""));
        QTemporaryDir folder;
        ScratchFolder scratch;
        QCOMPARE(
            replyOutcome(CodexClient(quickTiming()), { message(Message::Role::user, QStringLiteral("问题")) },
                QStringLiteral("gpt-5-codex"), codex.url(), folderUrl(folder), scratch.url()),
            QStringLiteral("reply: warm"));
    }

    void outcome_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // White space goes from both ends, including the tab and the space after the last word,
        // while the line break between the two lines stays.
        QTest::newRow("padded reply")
            << QByteArray("printf '  \\n\\n\\t答案是 42。\\n第二行 \\n\\n  ' > \"$reply\"")
            << QStringLiteral("reply: 答案是 42。\n第二行");
        // The reply file holds text here, but the exit status decides: a failed run gives no
        // partial reply.
        QTest::newRow("exit status 2")
            << QByteArray("echo partial > \"$reply\"; exit 2")
            << QStringLiteral("Codex CLI 执行失败（退出码 2）。请检查登录、网络、模型和工作文件夹。");
        // $$ is the script's own shell, so the started process itself dies by the signal. Its bare
        // number is reported, 9 for KILL, not the 137 (128 + 9) a shell would show.
        QTest::newRow("ended by a signal")
            << QByteArray("kill -KILL $$")
            << QStringLiteral("Codex CLI 执行失败（退出码 9）。请检查登录、网络、模型和工作文件夹。");
        // Trimming leaves nothing, which is an error of its own, apart from the missing file in
        // the next row.
        QTest::newRow("reply only white space")
            << QByteArray("printf ' \\n\\t\\n ' > \"$reply\"") << QStringLiteral("Codex 没有返回文本回复。");
        QTest::newRow("reply file missing")
            << QByteArray("exit 0") << QStringLiteral("system: 无法读取「reply.txt」：");
        // Octal 377 and 376 are the bytes FF and FE, which never occur in UTF-8. The readable "ok
        // " before them does not save the reply.
        QTest::newRow("reply not UTF-8")
            << QByteArray("printf 'ok \\377\\376' > \"$reply\"")
            << QStringLiteral("system: 无法读取「reply.txt」：不是有效的 UTF-8 文本。");
    }

    void outcome()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeProgram codex(fakeCodex(body));
        QTemporaryDir folder;
        ScratchFolder scratch;
        // Counted once the script and folders exist, so whatever they hold open is in both counts.
        const int filesBefore = openFileCount();
        const QString actual = replyOutcome(CodexClient(quickTiming()),
            { message(Message::Role::user, QStringLiteral("问题")) }, QStringLiteral("gpt-5-codex"),
            codex.url(), folderUrl(folder), scratch.url());
        // A system error ends with the system's own wording, which varies.
        if (expected.startsWith(QStringLiteral("system: ")))
            QVERIFY2(actual.startsWith(expected), qPrintable(actual));
        else
            QCOMPARE(actual, expected);
        // The prompt file given as standard input is closed again.
        QTRY_COMPARE_WITH_TIMEOUT(openFileCount(), filesBefore, 2000);
    }

    void argumentsAndInput_data()
    {
        QTest::addColumn<QList<Message>>("conversation");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("prompt");

        const QList<Message> three { message(Message::Role::user, QStringLiteral("第一个问题")),
            message(Message::Role::assistant, QStringLiteral("第一个回答")),
            message(Message::Role::user, QStringLiteral("第二个问题")) };
        // The last message stands under its own heading as the current request; the earlier ones
        // come before it, each below a role line and followed by a blank line. No line break ends
        // the prompt.
        const QByteArray threePrompt
            = QStringLiteral("前面的任务对话\n用户\n第一个问题\n\n助理\n第一个回答\n\n"
                             "本轮用户请求\n第二个问题")
                  .toUtf8();
        QTest::newRow("earlier turns, chosen model") << three << QStringLiteral("gpt-5-codex") << threePrompt;
        QTest::newRow("earlier turns, the tool's default model")
            << three << CodexClient::defaultModel << threePrompt;
        // With no earlier turns their heading is left out too, not printed above an empty section.
        QTest::newRow("one message") << QList<Message> {
            message(Message::Role::user, QStringLiteral("只有一个问题"))
        } << QStringLiteral("o3") << QStringLiteral("本轮用户请求\n只有一个问题").toUtf8();

        // The expected text is built with promptText(), so this row checks that the client sends
        // that form, not what the form looks like.
        Message withFile = message(Message::Role::user, QStringLiteral("看看附件"));
        withFile.files = { AttachedText { QStringLiteral("notes.txt"), QStringLiteral("内容") } };
        QTest::newRow("attachments come as prompt text")
            << QList<Message> { withFile } << QStringLiteral("o3")
            << (QStringLiteral("本轮用户请求\n") + withFile.promptText()).toUtf8();
    }

    void argumentsAndInput()
    {
        QFETCH(QList<Message>, conversation);
        QFETCH(QString, model);
        QFETCH(QByteArray, prompt);
        FakeProgram codex(fakeCodex("echo done > \"$reply\""));
        QTemporaryDir folder;
        ScratchFolder scratch;
        QCOMPARE(replyOutcome(CodexClient(quickTiming()), conversation, model, codex.url(), folderUrl(folder),
                     scratch.url()),
            QStringLiteral("reply: done"));

        QStringList arguments { QStringLiteral("--ask-for-approval"), QStringLiteral("never"),
            QStringLiteral("exec"), QStringLiteral("--ignore-user-config"),
            QStringLiteral("--skip-git-repo-check"), QStringLiteral("--ephemeral"),
            QStringLiteral("--sandbox"), QStringLiteral("workspace-write"), QStringLiteral("--cd"),
            folder.path(), QStringLiteral("--color"), QStringLiteral("never"),
            QStringLiteral("--output-last-message"), scratch.path() + QStringLiteral("/reply.txt") };
        // The default is expressed by leaving the option out, so its value must never reach the
        // tool as a model name.
        if (model != CodexClient::defaultModel)
            arguments << QStringLiteral("--model") << model;
        arguments << QStringLiteral("-");
        // The script prints a line break after every argument, the last included, hence the extra
        // one after the join. This also pins the order.
        QCOMPARE(QString::fromUtf8(codex.note(QStringLiteral("args"))),
            arguments.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(codex.note(QStringLiteral("stdin")), prompt);
        // The prompt must also remain in the scratch folder after the turn, byte for byte what the
        // tool read.
        QFile written(scratch.path() + QStringLiteral("/prompt.txt"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), prompt);
        // The temporary folder may be reached through a link, so the resolved path is compared;
        // trimmed() removes the line break pwd adds.
        QCOMPARE(codex.note(QStringLiteral("pwd")).trimmed(),
            QFile::encodeName(QDir(folder.path()).canonicalPath()));
    }

    void workFolderUnavailable_data()
    {
        QTest::addColumn<bool>("regularFile");
        QTest::newRow("missing") << false;
        QTest::newRow("a file, not a folder") << true;
    }

    void workFolderUnavailable()
    {
        QFETCH(bool, regularFile);
        FakeProgram codex(fakeCodex("echo done > \"$reply\""));
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("work"));
        if (regularFile) {
            // Opening for writing is enough to create the empty file that takes the folder's
            // place.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ScratchFolder scratch;
        // A named object, because the turn is awaited in a later statement and a temporary client
        // would be gone by then.
        const CodexClient client(quickTiming());
        const QSet<qint64> before = childProcesses();
        // Runs at once up to its first wait, where a start would have forked.
        QCoro::Task<QString> turn = client.reply({ message(Message::Role::user, QStringLiteral("问题")) },
            QStringLiteral("o3"), codex.url(), QUrl::fromLocalFile(path + QLatin1Char('/')), scratch.url());
        QCOMPARE(childrenStartedSince(before), QSet<qint64>());
        QCOMPARE(outcomeOf(std::move(turn)), folderUnavailable);
        // Checked after the wait, so a start later than the first wait would show as well.
        QVERIFY(!codex.hasNote(QStringLiteral("pid")));
    }

    void stopped_data()
    {
        QTest::addColumn<bool>("byCancel");
        QTest::newRow("cancelled while running") << true;
        QTest::newRow("task time limit") << false;
    }

    // A stop ends the tool and closes its input; the time limit is the task
    // turn's own, not the login check's.
    void stopped()
    {
        QFETCH(bool, byCancel);
        // exec keeps the process id, so the pid noted earlier is that of the sleep. The ready note
        // comes after the input was read.
        FakeProgram codex(fakeCodex("touch \"$(dirname \"$0\")/ready\"\nexec sleep 300"));
        QTemporaryDir folder;
        ScratchFolder scratch;
        CodexClient::Timing timing = quickTiming();
        // In the cancel row 60 s keeps the limit out of the way; in the other 400 ms ends the run.
        // If the turn used the 10 ms checkLimit, the cancel row would most likely report a
        // timeout.
        timing.runLimit = byCancel ? 60s : 400ms;
        timing.checkLimit = 10ms;
        Cancellation cancellation;
        if (byCancel) {
            auto *timer = new QTimer(this);
            timer->setInterval(5);
            // The lambda cancels through its own copy, so copies must share one state. It fires
            // while the event loop runs, that is, during the wait below.
            connect(timer, &QTimer::timeout, this, [&codex, cancellation, timer] {
                if (codex.hasNote(QStringLiteral("ready"))) {
                    timer->stop();
                    cancellation.cancel();
                }
            });
            timer->start();
        }
        const int filesBefore = openFileCount();
        QCOMPARE(replyOutcome(CodexClient(timing), { message(Message::Role::user, QStringLiteral("问题")) },
                     QStringLiteral("o3"), codex.url(), folderUrl(folder), scratch.url(), cancellation),
            byCancel ? cancelled : QStringLiteral("等待 Codex CLI 超时。"));
        // A missing or empty note converts to 0, which the next check rejects before the number is
        // used as a process id.
        const qint64 pid = codex.note(QStringLiteral("pid")).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeProgram::isProcessAlive(pid), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(openFileCount(), filesBefore, 2000);
    }

    void cancelledBeforeStartRunsNothing()
    {
        FakeProgram codex(fakeCodex("echo done > \"$reply\""));
        QTemporaryDir folder;
        ScratchFolder scratch;
        Cancellation cancellation;
        // Cancelled before the call, yet reply still hands back a task; the cancellation appears
        // when outcomeOf awaits it.
        cancellation.cancel();
        const CodexClient client(quickTiming());
        const QSet<qint64> before = childProcesses();
        QCoro::Task<QString> turn = client.reply({ message(Message::Role::user, QStringLiteral("问题")) },
            QStringLiteral("o3"), codex.url(), folderUrl(folder), scratch.url(), cancellation);
        QCOMPARE(childrenStartedSince(before), QSet<qint64>());
        QCOMPARE(outcomeOf(std::move(turn)), cancelled);
        QVERIFY(!codex.hasNote(QStringLiteral("pid")));
    }
};

// Gives the tests an event loop without a GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(CodexReplyTest)
#include "tst_codexreply.moc"
