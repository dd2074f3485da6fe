// One running copy per user and task file, with the real program: a second
// start brings the first window forward and exits, ending its launcher's
// startup feedback; a copy killed with SIGKILL never blocks the next start,
// and copies on different task files both run. The request between the two
// copies is checked on its own, also against a copy that predates launch ids.
#include "app/WindowActivation.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <xcb/xcb.h>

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

    // Starts the program as this user; launchId as a launcher gives it.
    std::unique_ptr<Copy> start(const QString &runtimeFolder = {}, const QString &launchId = {}) const
    {
        auto process = std::make_unique<Copy>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the id given here: a terminal started from a launcher may hold its own.
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        if (!launchId.isEmpty())
            environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), launchId);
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

// What clients send the root window, seen as a launcher and a window manager
// see it: startup notification messages, put together from their pieces, and
// requests to activate a window.
class RootWatch
{
public:
    struct Activation
    {
        xcb_window_t window;
        uint32_t time;
    };

    RootWatch() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        m_begin = atom("_NET_STARTUP_INFO_BEGIN");
        m_more = atom("_NET_STARTUP_INFO");
        m_activate = atom("_NET_ACTIVE_WINDOW");
    }
    ~RootWatch() { xcb_disconnect(m_connection); }

    QList<QByteArray> launchMessages()
    {
        read();
        return m_messages;
    }
    QList<Activation> activations()
    {
        read();
        return m_activations;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply->atom;
        std::free(reply);
        return result;
    }

    void read()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_begin)
                    m_piece.clear();
                if (message->type == m_begin || message->type == m_more) {
                    const auto *bytes = reinterpret_cast<const char *>(message->data.data8);
                    const qsizetype end = QByteArrayView(bytes, 20).indexOf('\0');
                    m_piece.append(bytes, end < 0 ? 20 : end);
                    if (end >= 0)
                        m_messages.append(std::exchange(m_piece, {}));
                } else if (message->type == m_activate) {
                    m_activations.append({ message->window, message->data.data32[1] });
                }
            }
            std::free(event);
        }
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_begin = 0, m_more = 0, m_activate = 0;
    QByteArray m_piece;
    QList<QByteArray> m_messages;
    QList<Activation> m_activations;
};

// The running copy's side of the request, as a copy from before launch ids
// spoke it: only the plain request is answered.
class OlderCopy : public QObject
{
public:
    explicit OlderCopy(const SingleInstance &paths) : m_lock(paths.lockPath())
    {
        QVERIFY(m_lock.tryLock(0));
        QLocalServer::removeServer(paths.socketPath());
        QVERIFY(m_server.listen(paths.socketPath()));
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            QLocalSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine();
                requests.append(request);
                if (request == "activate\n")
                    socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
            });
        });
    }

    QList<QByteArray> requests;

private:
    QLockFile m_lock;
    QLocalServer m_server;
};

// A later start's claim, made on a thread of its own: the copy it reaches
// answers from this thread's event loop.
std::future<SingleInstance::Role> claimElsewhere(const QString &key, const QByteArray &launchId)
{
    return std::async(std::launch::async, [key, launchId] { return SingleInstance(key).claim(launchId); });
}

// Its answer, once given; unreachable when none came.
SingleInstance::Role settle(std::future<SingleInstance::Role> &claim)
{
    const bool answered = QTest::qWaitFor(
        [&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    return answered ? claim.get() : SingleInstance::Role::unreachable;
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

    // The launcher follows a start by its id until a window says it is done;
    // a start that only forwards has no window, so the running copy says it.
    void aLaterStartEndsItsLaunch()
    {
        Home home;
        const std::unique_ptr<Copy> first = home.start();
        const QString window = windowOf(*first);
        QVERIFY(!window.isEmpty());

        RootWatch root;
        const QByteArray launchId = "launcher-4242-host-velkin-7_TIME31337";
        const std::unique_ptr<Copy> second = home.start({}, QString::fromLatin1(launchId));
        QVERIFY(finishes(*second));
        QCOMPARE(second->exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(root.launchMessages().contains("remove: ID=" + launchId), 10000);
        // Activated as of the launch, not of the running copy's last event.
        const QList<RootWatch::Activation> activations = root.activations();
        QVERIFY(std::any_of(activations.begin(), activations.end(), [&](const RootWatch::Activation &a) {
            return QString::number(a.window) == window && a.time == 31337;
        }));
    }

    void launchIdsTravelWhenTheyAreSafe_data()
    {
        QTest::addColumn<QByteArray>("launchId");
        QTest::addColumn<QByteArray>("received");
        const QByteArray usual = "launcher-4242-host-velkin-7_TIME31337";
        QTest::newRow("usual") << usual << usual;
        QTest::newRow("none") << QByteArray() << QByteArray();
        // Nothing that could end the request line or the launcher's message.
        QTest::newRow("line break") << QByteArray("a\nactivate b") << QByteArray();
        QTest::newRow("space") << QByteArray("a b") << QByteArray();
        QTest::newRow("too long") << QByteArray(600, 'x') << QByteArray();
    }

    void launchIdsTravelWhenTheyAreSafe()
    {
        QFETCH(QByteArray, launchId);
        QFETCH(QByteArray, received);
        Home home;
        qputenv("XDG_RUNTIME_DIR", home.runtime().toLocal8Bit());
        SingleInstance running(QStringLiteral("tasks"));
        QCOMPARE(running.claim(), SingleInstance::Role::primary);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        std::future<SingleInstance::Role> later = claimElsewhere(QStringLiteral("tasks"), launchId);
        QCOMPARE(settle(later), SingleInstance::Role::forwarded);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toByteArray(), received);
    }

    // After an update while Velkin runs, the new program's later start must
    // still reach the old running copy.
    void aCopyFromBeforeLaunchIdsIsStillReached()
    {
        Home home;
        qputenv("XDG_RUNTIME_DIR", home.runtime().toLocal8Bit());
        OlderCopy older { SingleInstance(QStringLiteral("tasks")) };

        std::future<SingleInstance::Role> later = claimElsewhere(QStringLiteral("tasks"), "launcher-1_TIME5");
        QCOMPARE(settle(later), SingleInstance::Role::forwarded);
        QCOMPARE(older.requests, QList<QByteArray>({ "activate launcher-1_TIME5\n", "activate\n" }));
    }

    void launchDoneMessages_data()
    {
        QTest::addColumn<QByteArray>("launchId");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("plain") << QByteArray("velkin-1_TIME5") << QByteArray("remove: ID=velkin-1_TIME5");
        QTest::newRow("quoted") << QByteArray("a\"b\\c") << QByteArray("remove: ID=\"a\\\"b\\\\c\"");
    }

    void launchDoneMessages()
    {
        QFETCH(QByteArray, launchId);
        QFETCH(QByteArray, message);
        QCOMPARE(WindowActivation::launchDoneMessage(launchId), message);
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
