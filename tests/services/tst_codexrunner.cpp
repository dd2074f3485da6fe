/*
 * Checks how CodexClient finds its tool, runs the login check and stops a running tool, and how a
 * scratch directory is made. The lookup tests point HOME, PATH and the current folder into a
 * temporary tree, and EnvironmentOverride puts the variables back at the end of its scope. The run
 * tests start a shell script through FakeProgram, wait for the check in outcomeOf, and then
 * compare the notes the script left beside itself. Counts of descriptors and children are taken
 * before a check starts, since they serve as the base for the comparison afterwards.
 */
#include "platform/Error.h"
#include "platform/ScratchDirectory.h"
#include "services/CodexClient.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/FakeProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString notLoggedIn = QStringLiteral("Codex CLI 尚未登录。请在终端运行 codex login，再测试连接。");
const QString timedOut = QStringLiteral("等待 Codex CLI 超时。");
const QString cancelled = QStringLiteral("cancelled");

// Short durations so that time limits and grace periods pass quickly.
CodexClient::Timing quickTiming()
{
    // The time limits keep their defaults; stopEndsTheWholeGroup sets checkLimit for itself.
    CodexClient::Timing timing;
    timing.poll = 20ms;
    timing.graceInterval = 20ms;
    return timing;
}

// The error a finished check ended with: its text, "cancelled" for a
// cancellation, "system: ..." for a system error; empty on success.
QString outcomeOf(QCoro::Task<> check)
{
    // Handlers are tried in order, so the general Error comes last; placed earlier, it would take
    // the special kinds if they derive from it. Other exceptions pass through and are not turned
    // into text.
    try {
        awaitTask(std::move(check));
        return {};
    } catch (const CancellationError &) {
        return cancelled;
    } catch (const SystemError &error) {
        return QStringLiteral("system: ") + error.description();
    } catch (const Error &error) {
        return error.description();
    }
}

// Starts and awaits in one expression, which suits a temporary client.
// cancelledBeforeStartRunsNothing calls client.check itself, because it looks at the children
// before waiting.
QString checkOutcome(
    const CodexClient &client, const QUrl &executable, const QUrl &folder, Cancellation cancellation = {})
{
    return outcomeOf(client.check(executable, folder, cancellation));
}

// Cancels as soon as the fake program has left the named note, so the stop
// happens while it is surely running.
void cancelOnNote(const FakeProgram &program, const QString &note, Cancellation cancellation, QObject *owner)
{
    // The timer fires only while the event loop runs, so the caller sets it up first and then
    // awaits the check. It stops itself before cancelling, so cancel() is called once. The program
    // is captured by reference and must live as long as the timer runs; the cancellation is a
    // copy, which has to share its state with the caller's.
    auto *timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, owner, [&program, note, cancellation, timer] {
        if (program.hasNote(note)) {
            timer->stop();
            cancellation.cancel();
        }
    });
    timer->start();
}

int openFileCount()
{
    // Counts descriptors through Linux's /proc, where each is a link. System brings in pipes,
    // sockets and devices, which Files alone would miss; folders are not counted. Compare it with
    // an earlier count, not with a fixed number.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Changes one environment variable for a scope and restores it at the end, also when a failed
// check returns early. The environment belongs to the whole process, so programs started within
// the scope see the change unless they are given another one.
class EnvironmentOverride
{
public:
    // The initialisers run before the body, so the old state is saved before it is changed. No
    // value removes the variable, which is not the same as an empty value.
    EnvironmentOverride(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentOverride()
    {
        // qgetenv returns an empty array both for an unset variable and for an empty one, so m_had
        // decides whether to set it again or remove it.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept without copying the text, so the name must outlive the object; string
    // literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class CodexRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void scratchDirectoryIsPrivateAndFresh()
    {
        // With the mask at 0, the mode can only come from makeScratchDirectory. Under a mask of
        // 077, a folder asked for with 0777 would come out as 0700 and the check below would pass
        // wrongly. The mask is process-wide, so it is put back right after the two calls.
        const mode_t previous = ::umask(0);
        const QUrl first = makeScratchDirectory();
        const QUrl second = makeScratchDirectory();
        ::umask(previous);
        for (const QUrl &url : { first, second }) {
            QVERIFY(url.isLocalFile());
            QVERIFY(url.path().endsWith(QLatin1Char('/')));
            // Without its closing slash the path names the folder as an entry, so absolutePath()
            // gives the parent. With the slash it would give the folder itself.
            const QFileInfo info(url.toLocalFile().chopped(1));
            QVERIFY(info.isDir());
            // Both sides are resolved, since the temporary folder may be reached through a link.
            QCOMPARE(QDir(info.absolutePath()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
            QVERIFY(QRegularExpression(
                QStringLiteral("^Velkin-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(QDir(url.toLocalFile()).dirName())
                        .hasMatch());
            struct stat status
            {
            };
            QCOMPARE(::stat(QFile::encodeName(url.toLocalFile()).constData(), &status), 0);
            // 07777 cuts off the file type but keeps the set-id and sticky bits, so these must be
            // clear too.
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
            QDir(url.toLocalFile()).removeRecursively();
        }
        QVERIFY(first != second);
    }

    void candidatesFollowPathOrder()
    {
        EnvironmentOverride home("HOME", QByteArray("/home/someone"));
        // Of the four parts, the empty one and the relative one must vanish, which leaves
        // /first/bin and /second/bin in that order behind the fixed and HOME places. No file is
        // created, so the list is made of names alone.
        EnvironmentOverride path("PATH", QByteArray("/first/bin::relative/bin:/second/bin"));
        const QStringList expected {
            QStringLiteral("/opt/homebrew/bin/codex"),
            QStringLiteral("/usr/local/bin/codex"),
            QStringLiteral("/home/someone/.npm-global/bin/codex"),
            QStringLiteral("/home/someone/.local/bin/codex"),
            QStringLiteral(
                "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex"),
            QStringLiteral("/first/bin/codex"),
            QStringLiteral("/second/bin/codex"),
        };
        QCOMPARE(CodexClient::candidates(QString()), expected);
        // A configured path replaces the whole list; it is not merely put in front.
        QCOMPARE(CodexClient::candidates(QStringLiteral("/usr/local/bin/codex")),
            QStringList { QStringLiteral("/usr/local/bin/codex") });
    }

    void executableLookup_data()
    {
        QTest::addColumn<QStringList>("executables"); // made executable, relative to the root
        QTest::addColumn<QStringList>("plainFiles"); // present but not executable
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // relative to the root; empty for none

        const QString onPath = QStringLiteral("bin1/codex");
        QTest::newRow("configured executable wins")
            << QStringList { QStringLiteral("tools/my-codex"), QStringLiteral("home/.local/bin/codex"),
                   onPath }
            << QStringList {} << QStringList {} << QStringLiteral("tools/my-codex")
            << QStringLiteral("tools/my-codex");
        // A configured path that cannot run gives no result, although bin1/codex could: there is
        // no fallback to the search.
        QTest::newRow("configured but not executable")
            << QStringList { onPath } << QStringList { QStringLiteral("tools/my-codex") } << QStringList {}
            << QStringLiteral("tools/my-codex") << QString();
        QTest::newRow("configured but missing") << QStringList { onPath } << QStringList {} << QStringList {}
                                                << QStringLiteral("tools/none") << QString();
        QTest::newRow("npm folder before local folder before PATH") << QStringList {
            QStringLiteral("home/.npm-global/bin/codex"), QStringLiteral("home/.local/bin/codex"), onPath
        } << QStringList {} << QStringList {} << QString() << QStringLiteral("home/.npm-global/bin/codex");
        QTest::newRow("local folder before PATH")
            << QStringList { QStringLiteral("home/.local/bin/codex"), onPath } << QStringList {}
            << QStringList {} << QString() << QStringLiteral("home/.local/bin/codex");
        // bin1 comes first on PATH, but its file has no execute permission, so bin2 is taken, and
        // bin3 is not reached.
        QTest::newRow("PATH in order, skipping what does not run")
            << QStringList { QStringLiteral("bin2/codex"), QStringLiteral("bin3/codex") }
            << QStringList { QStringLiteral("bin1/codex") } << QStringList {} << QString()
            << QStringLiteral("bin2/codex");
        // Folders usually carry execute bits as well, so a test of permission alone would accept
        // bin1/codex.
        QTest::newRow("a folder named codex is no program")
            << QStringList { QStringLiteral("bin3/codex") } << QStringList {} << QStringList { onPath }
            << QString() << QStringLiteral("bin3/codex");
        // The relative/codex program still exists in this row, so finding none also shows that the
        // relative PATH entry is ignored.
        QTest::newRow("nothing anywhere")
            << QStringList {} << QStringList {} << QStringList {} << QString() << QString();
    }

    void executableLookup()
    {
        QFETCH(QStringList, executables);
        QFETCH(QStringList, plainFiles);
        QFETCH(QStringList, folders);
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        // These two places come before HOME and PATH among the candidates and cannot be moved by a
        // variable, so a tool installed there would win over the temporary tree.
        for (const char *fixed : { "/opt/homebrew/bin/codex", "/usr/local/bin/codex" }) {
            if (QFileInfo::exists(QString::fromLatin1(fixed)))
                QSKIP("a Codex tool is installed at a fixed location on this machine");
        }

        QTemporaryDir root;
        const auto at = [&root](const QString &relative) { return root.filePath(relative); };
        // Found only through the relative PATH entry, which must be ignored.
        FakeProgram::writeExecutable(at(QStringLiteral("relative/codex")), "#!/bin/sh\n");
        for (const QString &file : executables)
            FakeProgram::writeExecutable(at(file), "#!/bin/sh\n");
        for (const QString &file : plainFiles) {
            // QFile does not create missing parent folders. Opening for writing then leaves an
            // empty file without execute permission.
            QDir().mkpath(QFileInfo(at(file)).absolutePath());
            QFile plain(at(file));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(at(folder)));
        QVERIFY(QDir().mkpath(at(QStringLiteral("home"))));
        EnvironmentOverride home("HOME", QFile::encodeName(at(QStringLiteral("home"))));
        const QString previous = QDir::currentPath();
        // From the root, the PATH entry "relative" would lead to the program written above. The
        // folder is set back straight after the lookup, before any check can leave the method.
        QDir::setCurrent(root.path());
        // The value reads relative, bin1, an empty entry, bin2, bin3. An empty entry traditionally
        // means the current folder and must be skipped like the relative one.
        EnvironmentOverride path("PATH",
            QFile::encodeName(QStringLiteral("relative:") + at(QStringLiteral("bin1")) + QStringLiteral("::")
                + at(QStringLiteral("bin2")) + QLatin1Char(':') + at(QStringLiteral("bin3"))));
        // An empty setting is passed on as it is, because at() would turn it into a path and so
        // into a configured one.
        const auto found = CodexClient::executable(configured.isEmpty() ? QString() : at(configured));
        QDir::setCurrent(previous);

        if (expected.isEmpty()) {
            QVERIFY2(!found, qPrintable(found ? found->toLocalFile() : QString()));
        } else {
            QVERIFY(found);
            QCOMPARE(found->toLocalFile(), at(expected));
        }
    }

    void loginCheck_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("logged in") << QByteArray("exit 0") << QString();
        QTest::newRow("not logged in") << QByteArray("exit 1") << notLoggedIn;
        QTest::newRow("ended by a signal") << QByteArray("kill -KILL $$") << notLoggedIn;
    }

    // The check runs "login status" in the given folder, with the tool's own
    // folder first on PATH, and turns any failure into the login message.
    void loginCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // PATH is noted with printf and no line break, so it can be compared exactly, while pwd
        // adds one that is trimmed later. The cat returns at once on the null device; on an open
        // input it would wait.
        FakeProgram codex("#!/bin/sh\n"
                          "dir=$(dirname \"$0\")\n"
                          "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
                          "pwd > \"$dir/pwd\"\n"
                          "printf '%s' \"$PATH\" > \"$dir/path\"\n"
                          "cat > \"$dir/stdin\"\n"
            + body + "\n");
        QTemporaryDir folder;
        // Neither folder is expected to hold programs, so the script finds dirname and cat through
        // the system folders the client puts before them.
        EnvironmentOverride path("PATH", QByteArray("/inherited/one:/inherited/two"));
        QCOMPARE(checkOutcome(CodexClient(quickTiming()), codex.url(),
                     QUrl::fromLocalFile(folder.path() + QLatin1Char('/'))),
            expected);
        QCOMPARE(codex.note(QStringLiteral("args")), QByteArray("login\nstatus\n"));
        QCOMPARE(codex.note(QStringLiteral("pwd")).trimmed(),
            QFile::encodeName(QDir(folder.path()).canonicalPath()));
        // The order is the tool's own folder, four fixed folders, then the inherited value
        // unchanged.
        QCOMPARE(codex.note(QStringLiteral("path")),
            QFile::encodeName(codex.folder())
                + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/inherited/one:/inherited/two");
        QCOMPARE(codex.note(QStringLiteral("stdin")), QByteArray()); // the null device
    }

    void pathWithoutInheritedValue()
    {
        FakeProgram codex("#!/bin/sh\nprintf '%s' \"$PATH\" > \"$(dirname \"$0\")/path\"\n");
        QTemporaryDir folder;
        {
            // With PATH unset the fixed folders still let the script find dirname. The expected
            // value ends in a colon, as the separator is written even when nothing follows. The
            // block restores PATH before the note is compared.
            EnvironmentOverride path("PATH", std::nullopt);
            QCOMPARE(
                checkOutcome(CodexClient(quickTiming()), codex.url(), QUrl::fromLocalFile(folder.path())),
                QString());
        }
        QCOMPARE(codex.note(QStringLiteral("path")),
            QFile::encodeName(codex.folder()) + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:");
    }

    void startFailureIsTheSystemsError_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing program") << false;
        QTest::newRow("not executable") << true;
    }

    void startFailureIsTheSystemsError()
    {
        QFETCH(bool, exists);
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("codex"));
        if (exists) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The content is a valid script, so the missing execute permission is what makes the
            // start fail.
            file.write("#!/bin/sh\n");
        }
        const QString outcome = checkOutcome(
            CodexClient(quickTiming()), QUrl::fromLocalFile(program), QUrl::fromLocalFile(folder.path()));
        // Just the prefix is checked, since the rest is the system's wording. It also shows that a
        // failed start is not reported as a missing login.
        QVERIFY2(outcome.startsWith(QStringLiteral("system: ")), qPrintable(outcome));
    }

    void stopEndsTheWholeGroup_data()
    {
        // The ready note is the last one in each script, so the pids are complete when a
        // cancellation comes. The stubborn script sleeps in short steps because a shell runs a
        // trap only after the command in front has ended.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("byCancel"); // otherwise by the time limit
        QTest::addColumn<bool>("ignoresTerminate");

        // Each body notes the pids that must be gone afterwards, then "ready".
        const QByteArray stubborn = "trap 'echo term > \"$dir/term\"' TERM\n"
                                    "echo $$ > \"$dir/pids\"\n"
                                    "touch \"$dir/ready\"\n"
                                    "while :; do sleep 0.05; done\n";
        const QByteArray grandchild = "sleep 300 &\n"
                                      "echo $$ $! > \"$dir/pids\"\n"
                                      "touch \"$dir/ready\"\n"
                                      "wait\n";
        // The child dies on terminate, its own child does not: the group must
        // still be killed.
        const QByteArray stubbornGrandchild = "(trap '' TERM; exec sleep 300) &\n"
                                              "echo $$ $! > \"$dir/pids\"\n"
                                              "touch \"$dir/ready\"\n"
                                              "wait\n";
        QTest::newRow("ignores terminate, cancelled") << stubborn << true << true;
        QTest::newRow("ignores terminate, timed out") << stubborn << false << true;
        QTest::newRow("grandchild, cancelled") << grandchild << true << false;
        QTest::newRow("grandchild, timed out") << grandchild << false << false;
        // The last column is false although the grandchild ignores the signal: it tells whether a
        // term note is expected, and only the stubborn script writes one.
        QTest::newRow("grandchild ignores terminate, cancelled") << stubbornGrandchild << true << false;
        QTest::newRow("grandchild ignores terminate, timed out") << stubbornGrandchild << false << false;
    }

    void stopEndsTheWholeGroup()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, byCancel);
        QFETCH(bool, ignoresTerminate);
        // The bodies use $dir, so it has to be set in this head.
        FakeProgram codex("#!/bin/sh\ndir=$(dirname \"$0\")\n" + body);
        QTemporaryDir folder;
        CodexClient::Timing timing = quickTiming();
        // When cancelling, 60 s keeps the limit from coming first; otherwise 400 ms is the stop
        // being tested.
        timing.checkLimit = byCancel ? 60s : 400ms;
        Cancellation cancellation;
        if (byCancel)
            cancelOnNote(codex, QStringLiteral("ready"), cancellation, this);

        const int filesBefore = openFileCount();
        QCOMPARE(
            checkOutcome(CodexClient(timing), codex.url(), QUrl::fromLocalFile(folder.path()), cancellation),
            byCancel ? cancelled : timedOut);
        // The killed child is reaped by the event loop shortly afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(openFileCount(), filesBefore, 2000);

        // The note holds one or two numbers and a line break; simplified() trims it, so "12 13"
        // splits into two pids and a lone number into one.
        const QList<QByteArray> pids = codex.note(QStringLiteral("pids")).simplified().split(' ');
        QVERIFY(!pids.isEmpty());
        for (const QByteArray &pid : pids)
            QTRY_VERIFY_WITH_TIMEOUT(!FakeProgram::isProcessAlive(pid.toLongLong()), 2000);
        // A child that outlived terminate was asked first, then killed.
        QCOMPARE(codex.hasNote(QStringLiteral("term")), ignoresTerminate);
    }

    void cancelledBeforeStartRunsNothing()
    {
        FakeProgram codex("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
        QTemporaryDir folder;
        Cancellation cancellation;
        cancellation.cancel();
        // Named, because the check is awaited in a later statement and may still need its client
        // then.
        const CodexClient client(quickTiming());
        const QSet<qint64> before = childProcesses();
        // Runs at once up to its first wait, where a start would have forked.
        QCoro::Task<> check = client.check(codex.url(), QUrl::fromLocalFile(folder.path()), cancellation);
        QCOMPARE(childrenStartedSince(before), QSet<qint64>());
        QCOMPARE(outcomeOf(std::move(check)), cancelled);
        // Looked at after the wait, so it also covers a start that came later than the comparison
        // of children.
        QVERIFY(!codex.hasNote(QStringLiteral("ran")));
    }
};

// Provides the event loop that timers and awaited checks depend on, without a GUI. The include
// below adds the moc code for the Q_OBJECT class defined here.
QTEST_GUILESS_MAIN(CodexRunnerTest)
#include "tst_codexrunner.moc"
