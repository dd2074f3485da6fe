// One running copy per user and task file, with the real program: a second
// start brings the first window forward and exits, a copy killed with SIGKILL
// never blocks the next start, and copies on different task files both run.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velkin");
}

// Output of xdotool, trimmed; empty when it fails.
QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// A started copy of the program; killed when the test ends, however it ends.
class Copy : public QProcess
{
public:
    ~Copy() override
    {
        kill();
        waitForFinished(5000);
    }
};

// A user's folders: data (holding the task file) and a private runtime folder.
class Home
{
public:
    Home()
    {
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("data/Velkin"));
        QDir(m_root.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString runtime() const { return m_root.filePath(QStringLiteral("runtime")); }
    QString taskFile() const { return m_root.filePath(QStringLiteral("data/Velkin/tasks.json")); }

    void writeTasks(const QByteArray &json) const
    {
        QFile file(taskFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    QByteArray tasks() const
    {
        QFile file(taskFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program as this user.
    std::unique_ptr<Copy> start(const QString &runtimeFolder = {}) const
    {
        auto process = std::make_unique<Copy>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(
            QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.isEmpty() ? runtime() : runtimeFolder);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program(), {});
        process->waitForStarted();
        return process;
    }

private:
    QTemporaryDir m_root;
};

const QByteArray oneTask
    = R"({"tasks":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"季度汇总",)"
      R"("service":"DeepSeek","model":"deepseek-flash","messages":[],"updatedAt":700000000}],)"
      R"("folders":[],"settings":{"codexPath":"","codexModel":"","deepSeekModels":[]},)"
      R"("defaultService":"DeepSeek","models":[]})";

// The X window the process mapped, once it has.
QString windowOf(const QProcess &process)
{
    return xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(process.processId()) })
        .section(QLatin1Char('\n'), 0, 0);
}

bool finishes(QProcess &process)
{
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), "the program is built beside the tests");
        QVERIFY2(!xdotool({ QStringLiteral("version") }).isEmpty(), "xdotool is installed");
    }

    void secondStartBringsTheFirstForwardAndExits()
    {
        Home home;
        home.writeTasks(oneTask);
        const std::unique_ptr<Copy> first = home.start();
        const QString window = windowOf(*first);
        QVERIFY(!window.isEmpty());

        // Another window has the keyboard, as when the person works elsewhere.
        QWidget elsewhere;
        elsewhere.setWindowTitle(QStringLiteral("elsewhere"));
        elsewhere.resize(300, 200);
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QVERIFY(xdotool({ QStringLiteral("getwindowfocus") }) != window);

        const std::unique_ptr<Copy> second = home.start();
        QVERIFY(finishes(*second));
        QCOMPARE(second->exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!elsewhere.isActiveWindow(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({ QStringLiteral("getwindowfocus") }), window, 10000);
        QCOMPARE(first->state(), QProcess::Running);
        // The second copy never wrote over the first one's tasks.
        QCOMPARE(home.tasks(), oneTask);
    }

    void startAfterAKilledCopy()
    {
        Home home;
        home.writeTasks(oneTask);
        const std::unique_ptr<Copy> killed = home.start();
        QVERIFY(!windowOf(*killed).isEmpty());
        killed->kill(); // SIGKILL
        QVERIFY(killed->waitForFinished(5000)); // the lock and the socket stay behind
        QVERIFY(!QDir(home.runtime()).entryList({ QStringLiteral("velkin-*.lock") }, QDir::Files).isEmpty());

        const std::unique_ptr<Copy> next = home.start();
        QVERIFY(!windowOf(*next).isEmpty());
        QCOMPARE(next->state(), QProcess::Running);

        // The new copy is the one a later start reaches.
        const std::unique_ptr<Copy> later = home.start();
        QVERIFY(finishes(*later));
        QCOMPARE(later->exitCode(), 0);
        QCOMPARE(next->state(), QProcess::Running);
    }

    void copiesOnDifferentTaskFilesBothRun()
    {
        Home one, other;
        // Even with the same runtime folder: the task file makes the instance.
        const std::unique_ptr<Copy> first = one.start();
        const std::unique_ptr<Copy> second = other.start(one.runtime());
        QVERIFY(!windowOf(*first).isEmpty());
        QVERIFY(!windowOf(*second).isEmpty());
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
