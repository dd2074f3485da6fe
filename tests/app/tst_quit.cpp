// Ending the real program with a Codex run and a rate-limit query under way,
// against a fake codex whose query never answers and whose run ignores
// SIGTERM: every way of quitting exits with status 0 in time, leaves no child
// and no scratch folder, and keeps the task file whole. After a SIGKILL the
// next start removes what was left, and only that.
#include "store/TaskFile.h"
#include "support/FakeProgram.h"
#include "support/SessionManagerStandIn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The run ignores SIGTERM, as does everything it starts; the query server
// reads its requests and never answers.
const QByteArray stubbornCodex = R"(#!/bin/sh
dir=$(dirname "$0")
case "$1" in
app-server)
    echo $$ > "$dir/server-pid"
    exec sleep 1000 ;;
*)
    trap '' TERM
    echo $$ > "$dir/run-pid"
    sleep 1000 ;;
esac
)";

// How soon the program must have exited. A sanitizer build runs several
// times slower and checks the whole heap for leaks on its way out.
#if defined(__SANITIZE_ADDRESS__)
constexpr int exitBound = 6000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int exitBound = 6000;
#else
constexpr int exitBound = 2000;
#endif
#else
constexpr int exitBound = 2000;
#endif

// Output of xdotool, trimmed; empty when it fails.
QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// Whether any process of the group still lives; zombies have ended their work.
bool groupHasLiveMember(qint64 group)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

// A started copy of the program, asked to end when the test ends however it
// ends, and killed if it does not.
class Copy : public QProcess
{
public:
    ~Copy() override
    {
        if (state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(processId()), SIGTERM);
        if (!waitForFinished(5000)) {
            kill();
            waitForFinished(5000);
        }
    }
};

// The fake's process groups, from the pids it noted; ended with the test
// whatever its outcome, as a copy that failed to end them would leave them.
struct Groups
{
    explicit Groups(const FakeProgram &codex)
        : run(codex.note(QStringLiteral("run-pid")).trimmed().toLongLong())
        , server(codex.note(QStringLiteral("server-pid")).trimmed().toLongLong())
    { }
    Groups(const Groups &) = delete;
    Groups &operator=(const Groups &) = delete;
    ~Groups()
    {
        for (const qint64 group : { run, server }) {
            if (group > 0)
                ::kill(-pid_t(group), SIGKILL);
        }
    }

    qint64 run;
    qint64 server;
};

// Whether another process holds the file's lock.
bool isLocked(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

void age(const QString &path, int seconds)
{
    const timespec times[2] = { { ::time(nullptr) - seconds, 0 }, { ::time(nullptr) - seconds, 0 } };
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

QString scratchName()
{
    return QStringLiteral("Velkin-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A user's folders (data, runtime, temporary) and a Codex task file naming the fake codex.
class Home
{
public:
    Home() : m_codex(stubbornCodex)
    {
        QVERIFY(m_root.isValid());
        for (const char *folder : { "data/Velkin", "runtime", "tmp" })
            QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(folder)));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile file(taskFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"tasks":[],"folders":[],"settings":{"codexPath":")" + QFile::encodeName(m_codex.path())
            + R"(","codexModel":"","deepSeekModels":[]},"defaultService":"Codex","models":[]})");
    }

    QString temporary() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString taskFile() const { return m_root.filePath(QStringLiteral("data/Velkin/tasks.json")); }
    const FakeProgram &codex() const { return m_codex; }

    QStringList scratchFolders() const
    {
        return QDir(temporary()).entryList({ QStringLiteral("Velkin-*") }, QDir::AllEntries | QDir::System);
    }

    std::unique_ptr<Copy> start(const QByteArray &sessionManager = {}) const
    {
        auto process = std::make_unique<Copy>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("TMPDIR"), temporary());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (sessionManager.isEmpty())
            environment.remove(QStringLiteral("SESSION_MANAGER"));
        else
            environment.insert(QStringLiteral("SESSION_MANAGER"), QString::fromLatin1(sessionManager));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/velkin"), {});
        return process;
    }

    // Starts the program and sends a request from its composer.
    void startRunning(std::unique_ptr<Copy> &process, QString *window = nullptr) const
    {
        process = start();
        QVERIFY(process->waitForStarted());
        sendRequest(*process, window);
    }

    // Sends a request from the composer of the started program; returns once
    // the Codex run and the rate-limit query are both under way.
    void sendRequest(const QProcess &process, QString *shown = nullptr) const
    {
        const QString window
            = xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(process.processId()) })
                  .section(QLatin1Char('\n'), 0, 0);
        QVERIFY(!window.isEmpty());
        if (shown)
            *shown = window;
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
        // Into the request editor, at the bottom of the new task's view.
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
            QStringLiteral("580"), QStringLiteral("690"), QStringLiteral("click"), QStringLiteral("1") });
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
            QStringLiteral("summarize the notes") });
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        QTRY_VERIFY_WITH_TIMEOUT(m_codex.hasNote(QStringLiteral("run-pid")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_codex.hasNote(QStringLiteral("server-pid")), 20000);
    }

private:
    QTemporaryDir m_root;
    FakeProgram m_codex;
};

} // namespace

class QuitTest : public QObject
{
    Q_OBJECT

private slots:
    void everyWayOfQuittingEndsTheWork_data()
    {
        QTest::addColumn<int>("signal"); // 0: the Ctrl+Q shortcut, -1: the window's close button
        QTest::newRow("Ctrl+Q") << 0;
        QTest::newRow("window closed") << -1;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        // The second while the first is being carried out: Ctrl+C pressed twice.
        QTest::newRow("SIGINT twice") << -int(SIGINT);
    }

    void everyWayOfQuittingEndsTheWork()
    {
        QFETCH(int, signal);
        const Home home;
        std::unique_ptr<Copy> copy;
        QString window;
        home.startRunning(copy, &window);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(home.scratchFolders().size(), 2); // the run's and the query's
        const Groups children(home.codex());
        QVERIFY(children.run > 0 && children.server > 0);

        QElapsedTimer elapsed;
        elapsed.start();
        if (signal == 0)
            xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
        else if (signal == -1) // the first of the title strip's buttons
            xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                window, QStringLiteral("19"), QStringLiteral("21"), QStringLiteral("click"),
                QStringLiteral("1") });
        else
            QCOMPARE(::kill(pid_t(copy->processId()), std::abs(signal)), 0);
        if (signal == -int(SIGINT)) {
            // The window goes first; the work is still ending then.
            QTRY_VERIFY(xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(copy->processId()) })
                            .isEmpty());
            QVERIFY(groupHasLiveMember(children.run));
            QCOMPARE(::kill(pid_t(copy->processId()), SIGINT), 0);
        }
        QVERIFY(copy->waitForFinished(exitBound));
        QVERIFY2(elapsed.elapsed() < exitBound, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy->exitCode(), 0);

        QVERIFY(!groupHasLiveMember(children.run));
        QVERIFY(!groupHasLiveMember(children.server));
        QCOMPARE(home.scratchFolders(), QStringList());
        // The request sent is on record, and the record still reads.
        QFile file(home.taskFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const LocalData data = TaskFile::decode(file.readAll());
        QCOMPARE(data.tasks.size(), 1);
        QCOMPARE(data.tasks.first().messages.first().text, QStringLiteral("summarize the notes"));
    }

    // The desktop's logout: a save for the shutdown, then the session
    // manager's Die, which Qt turns into the application's quit.
    void sessionLogoutEndsTheWork()
    {
        SessionManagerStandIn manager;
        QVERIFY(!manager.address().isEmpty());
        const Home home;
        const auto copy = home.start(manager.address());
        // Registered, and its first save done, before its window shows.
        QTRY_VERIFY_WITH_TIMEOUT(manager.events.contains(QStringLiteral("save-done")), 20000);
        home.sendRequest(*copy);
        if (QTest::currentTestFailed())
            return;
        const Groups children(home.codex());
        QCOMPARE(home.scratchFolders().size(), 2);

        QElapsedTimer elapsed;
        elapsed.start();
        manager.logOut();
        QTRY_VERIFY_WITH_TIMEOUT(copy->state() == QProcess::NotRunning, exitBound);
        QVERIFY2(elapsed.elapsed() < exitBound, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(manager.events.mid(manager.events.indexOf(QStringLiteral("logout")), 3),
            QStringList({ QStringLiteral("logout"), QStringLiteral("save-done"), QStringLiteral("die") }));
        QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy->exitCode(), 0);
        QVERIFY(!groupHasLiveMember(children.run));
        QVERIFY(!groupHasLiveMember(children.server));
        QCOMPARE(home.scratchFolders(), QStringList());
    }

    void startRemovesOnlyWhatAKilledCopyLeft()
    {
        const Home home;
        std::unique_ptr<Copy> killed;
        home.startRunning(killed);
        if (QTest::currentTestFailed())
            return;
        const QStringList left = home.scratchFolders();
        QCOMPARE(left.size(), 2);
        // The killed copy's children outlive it.
        const Groups orphans(home.codex());
        QVERIFY(orphans.run > 0 && orphans.server > 0);
        QCOMPARE(::kill(pid_t(killed->processId()), SIGKILL), 0);
        QVERIFY(killed->waitForFinished(5000));
        killed.reset();
        QCOMPARE(home.scratchFolders(), left); // nobody cleaned up after it
        for (const QString &name : left)
            age(QDir(home.temporary()).filePath(name), 120);

        const QDir temporary(home.temporary());
        struct Case
        {
            const char *what;
            QString name;
        };
        QList<Case> kept;
        // A live second process's folder, however old.
        const QString held = scratchName();
        QVERIFY(temporary.mkdir(held, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString lock = temporary.filePath(held + QStringLiteral("/.velkin-owner"));
        QProcess holder; // one process, holding the lock as the program does
        holder.start(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("exec 9>\"$0\" && flock 9 && exec sleep 1000"), lock });
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(isLocked(lock));
        kept.append({ "held by a live process", held });
        // Another user's folder, and folders not of our naming or mode.
        const QString foreign = scratchName();
        QVERIFY(temporary.mkdir(foreign, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(::chown(QFile::encodeName(temporary.filePath(foreign)).constData(), 65534, 65534), 0);
        kept.append({ "another user's", foreign });
        kept.append(
            { "lower-case", QStringLiteral("Velkin-") + QUuid::createUuid().toString(QUuid::WithoutBraces) });
        kept.append({ "without a UUID", QStringLiteral("Velkin-notes") });
        kept.append({ "longer", scratchName() + QStringLiteral("0") });
        for (qsizetype i = 2; i < kept.size(); ++i)
            QVERIFY(temporary.mkdir(kept[i].name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString open = scratchName();
        QVERIFY(temporary.mkdir(open));
        QVERIFY(QFile::setPermissions(temporary.filePath(open),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        kept.append({ "readable by others", open });
        // A link named like ours, to a folder that must survive.
        const QTemporaryDir target;
        QFile note(target.filePath(QStringLiteral("prompt.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.close();
        const QString link = scratchName();
        QVERIFY(QFile::link(target.path(), temporary.filePath(link)));
        kept.append({ "a symbolic link", link });
        for (const Case &item : kept)
            age(temporary.filePath(item.name), 120);
        age(target.path(), 120); // only the link itself keeps it safe
        // Younger than a minute, and nobody holds it.
        const QString young = scratchName();
        QVERIFY(temporary.mkdir(young, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        age(temporary.filePath(young), 30);
        kept.append({ "younger than a minute", young });

        // Once its window is up, the start has cleaned up.
        const auto next = home.start();
        QVERIFY(next->waitForStarted());
        xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--pid"), QString::number(next->processId()) });
        const QStringList now = home.scratchFolders();
        for (const QString &name : left)
            QVERIFY2(!now.contains(name), qPrintable(name));
        for (const Case &item : kept)
            QVERIFY2(now.contains(item.name), item.what);
        QVERIFY(QFileInfo(temporary.filePath(link)).isSymLink());
        QVERIFY(QFile::exists(note.fileName()));

        // Its own refresh's folder goes when it ends.
        QCOMPARE(::kill(pid_t(next->processId()), SIGTERM), 0);
        QVERIFY(next->waitForFinished(5000));
        QCOMPARE(next->exitCode(), 0);
        for (const QString &name : home.scratchFolders())
            QVERIFY2(kept.end()
                    != std::find_if(
                        kept.begin(), kept.end(), [&](const Case &item) { return item.name == name; }),
                qPrintable(name));
        holder.kill();
        holder.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(QuitTest)
#include "tst_quit.moc"
