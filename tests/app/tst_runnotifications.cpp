// Desktop notifications at the end of a run, through a notification server
// stand-in registered on the test's private session bus: what it receives,
// clicking it, and nothing (and no error) without a server.
#include "app/MainWindow.h"
#include "app/RunNotifications.h"
#include "model/ModelTestSupport.h"
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVariantMap>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;

namespace {

// The server side of org.freedesktop.Notifications, on a bus connection of its
// own so that calls to it really cross the bus.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit NotificationServer(QStringList capabilities = { QStringLiteral("actions") })
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in")))
        , m_capabilities(std::move(capabilities))
    {
        QVERIFY(m_bus.isConnected());
        QVERIFY(m_bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots));
        QVERIFY(m_bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    ~NotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    }

    QList<Shown> shown;
    int capabilityQuestions = 0;

    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        QVERIFY(m_bus.send(signal));
    }

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        return m_capabilities;
    }

    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({ appName, icon, summary, body, actions, hints });
        return uint(shown.size() + 40);
    }

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
};

// Everything the notifier sent before this has reached the server: calls on
// one connection arrive in order.
void roundTrip()
{
    const QDBusMessage probe = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetId"));
    QDBusConnection::sessionBus().call(probe);
    QCoreApplication::processEvents();
}

// A DeepSeek stand-in: a reply, or a refused key.
LocalHttpServer::Handler deepSeek(bool replies)
{
    return [replies](const LocalHttpServer::Request &request) {
        const QString path = request.url().path();
        if (path.endsWith(QStringLiteral("/user/balance")))
            return balanceReply();
        if (!replies)
            return Reply::json("{}", 401);
        return Reply::eventStream({ { chunk(QStringLiteral("整理好了")) }, { "data: [DONE]\n\n" } });
    };
}

// A model with one DeepSeek task waiting for its reply, and the window.
struct App
{
    App()
    {
        TaskDocument waiting = task(Service::deepSeek, QStringLiteral("deepseek-flash"),
            { message(Message::Role::user, QStringLiteral("整理数据")) });
        waiting.title = QStringLiteral("季度 <销售> & 汇总");
        taskID = waiting.id;
        LocalData data;
        data.tasks.append(waiting);
        storage.write(data);
        model = storage.model();
        window = std::make_unique<MainWindow>(*model);
        notifications = std::make_unique<RunNotifications>(*model, window.get(),
            std::make_unique<DesktopNotifications>(
                QStringLiteral("维尔金"), QStringLiteral("org.velkin.Velkin")));
    }

    // Runs the task again and waits for the run to end.
    void runOnce()
    {
        QSignalSpy ended(model.get(), &AppModel::runEnded);
        model->setSelection(taskID);
        model->retry();
        QVERIFY(model->isRunning(taskID));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        model->setSelection(std::nullopt);
    }

    Storage storage;
    QUuid taskID;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<RunNotifications> notifications;
};

} // namespace

class RunNotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-notifications"));
        Credentials::save(QStringLiteral("sk-notify"), Service::deepSeek);
    }
    void cleanupTestCase() { clearCredentials(); }

    void runEndTellsTitleAndOutcome_data()
    {
        QTest::addColumn<bool>("replies");
        QTest::newRow("reply stored") << true;
        QTest::newRow("failure") << false;
    }

    // The window is not active: the person hears of the end; clicking the
    // message shows the window with that task selected.
    void runEndTellsTitleAndOutcome()
    {
        QFETCH(bool, replies);
        LocalHttpServer server;
        server.setHandler(deepSeek(replies));
        useServers(&server, nullptr);
        NotificationServer standIn;
        App app;

        app.runOnce();
        QTRY_COMPARE(standIn.shown.size(), 1);
        const NotificationServer::Shown shown = standIn.shown.first();
        QCOMPARE(shown.summary, QStringLiteral("季度 <销售> & 汇总"));
        // The failure's own text, as the task shows it.
        const std::optional<QString> problem = app.model->data().tasks.first().problem;
        QCOMPARE(problem.has_value(), !replies);
        QCOMPARE(shown.body, problem.value_or(QStringLiteral("回复已完成。")));
        QCOMPARE(shown.appName, QStringLiteral("维尔金"));
        QCOMPARE(shown.icon, QStringLiteral("org.velkin.Velkin"));
        QVERIFY(shown.actions.contains(QStringLiteral("default")));

        QVERIFY(!app.window->isVisible());
        standIn.click(41);
        QTRY_COMPARE(app.model->selection(), std::optional<QUuid>(app.taskID));
        QVERIFY(app.window->isVisible());
        QTRY_VERIFY(app.window->isActiveWindow());
    }

    // The person is looking at the window: the result shows there only.
    void activeWindowIsNotInterrupted()
    {
        LocalHttpServer server;
        server.setHandler(deepSeek(true));
        useServers(&server, nullptr);
        NotificationServer standIn;
        App app;
        app.window->show();
        app.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.window.get()));

        app.runOnce();
        roundTrip();
        QCOMPARE(standIn.capabilityQuestions, 0);
        QVERIFY(standIn.shown.isEmpty());
    }

    // A server that reads markup in the body gets the body escaped.
    void markupServerGetsEscapedBody()
    {
        NotificationServer standIn({ QStringLiteral("actions"), QStringLiteral("body-markup") });
        DesktopNotifications notifier(QStringLiteral("维尔金"), QStringLiteral("org.velkin.Velkin"));
        notifier.notify(QStringLiteral("key"), QStringLiteral("<i>标题</i>"), QStringLiteral("a <b> & c"));
        QTRY_COMPARE(standIn.shown.size(), 1);
        QCOMPARE(standIn.shown.first().summary, QStringLiteral("<i>标题</i>"));
        QCOMPARE(standIn.shown.first().body, QStringLiteral("a &lt;b&gt; &amp; c"));
    }

    void withoutServerNothingAndNoError()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        LocalHttpServer server;
        server.setHandler(deepSeek(true));
        useServers(&server, nullptr);
        App app;
        app.runOnce();
        // The notifier's question to the absent server has come back.
        QTRY_VERIFY(app.notifications->findChildren<QDBusPendingCallWatcher *>().isEmpty());
        QVERIFY(app.model->data().tasks.first().problem == std::nullopt);
    }
};

QTEST_MAIN(RunNotificationsTest)
#include "tst_runnotifications.moc"
