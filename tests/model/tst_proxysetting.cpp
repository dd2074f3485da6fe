// The proxy setting end to end: saved from the model (its password in the
// keyring, never in the task file), read again by a new model, and in effect
// for the services' requests, the Codex child and the proxy test, through a
// real proxy on 127.0.0.1.
#include "ModelTestSupport.h"
#include "platform/NetworkProxy.h"
#include "support/LocalProxyServer.h"

using namespace ModelTest;
using Mode = ProxySetting::Mode;
using Kind = ProxySetting::Kind;

Q_DECLARE_METATYPE(ProxySetting)

namespace {

const QString loginRefused = QStringLiteral("代理服务器拒绝了登录，请检查代理的用户名和密码。");

ProxySetting manual(quint16 port, const QString &user = QStringLiteral("ops"))
{
    return ProxySetting { Mode::manual, Kind::http, QStringLiteral("127.0.0.1"), port, user };
}

// A fake codex that writes down its environment. A successful check goes on
// to the limits query, a second run of the same script: each run writes a
// file of its own and renames it, so a reader never sees one half written.
const QByteArray environmentScript = "#!/bin/sh\nfolder=\"$(dirname \"$0\")\"\n"
                                     "env > \"$folder/environment.$$\" && mv \"$folder/environment.$$\" \"$folder/environment\"\n"
                                     "exit 0\n";

} // namespace

class ProxySettingTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    LocalHttpServer m_workBuddy;
    LocalHttpServer m_codexService;

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-proxy"));
        m_deepSeek.setHandler([](const LocalHttpServer::Request &request) {
            return request.url().path().endsWith(QStringLiteral("/models"))
                ? modelsReply({ QStringLiteral("deepseek-flash") })
                : LocalHttpServer::Reply::json("{}", 404);
        });
        m_workBuddy.setHandler([](const LocalHttpServer::Request &) { return onlineReply(); });
        m_codexService.setHandler(
            [](const LocalHttpServer::Request &) { return LocalHttpServer::Reply::json("{}", 401); });
        useServers(&m_deepSeek, &m_workBuddy);
        qputenv("VELKIN_CODEX_BASE_URL", m_codexService.url().toEncoded());
    }
    void init()
    {
        clearCredentials();
        Credentials::removeProxyPassword();
        Credentials::save(QStringLiteral("secret"), Service::workBuddy);
        Credentials::save(QStringLiteral("secret"), Service::deepSeek);
    }
    void cleanup() { NetworkProxy::setCurrent(NetworkProxy()); }
    void cleanupTestCase()
    {
        clearCredentials();
        Credentials::removeProxyPassword();
    }

    // Saved once, the proxy and its login carry every service of a model
    // started afterwards; a wrong password is explained in the feedback.
    void savedProxyCarriesEveryService_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QString>("password"); // the one saved; the proxy wants "s3cret:/@"
        QTest::addColumn<QString>("feedback");
        QTest::newRow("DeepSeek") << QStringLiteral("DeepSeek") << QStringLiteral("s3cret:/@")
                                  << QStringLiteral("连接成功，已获取 1 个模型。");
        QTest::newRow("WorkBuddy") << QStringLiteral("WorkBuddy") << QStringLiteral("s3cret:/@")
                                   << QStringLiteral("WorkBuddy 本地助理在线。");
        QTest::newRow("Codex") << QStringLiteral("Codex") << QStringLiteral("s3cret:/@")
                               << QStringLiteral("检测到 Codex CLI 已登录。");
        QTest::newRow("DeepSeek, wrong password")
            << QStringLiteral("DeepSeek") << QStringLiteral("wrong") << loginRefused;
        QTest::newRow("WorkBuddy, wrong password")
            << QStringLiteral("WorkBuddy") << QStringLiteral("wrong") << loginRefused;
    }
    void savedProxyCarriesEveryService()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, password);
        QFETCH(QString, feedback);
        const Service service = *Service::fromRawValue(serviceName);
        LocalProxyServer proxy(LocalProxyServer::Kind::http);
        proxy.requireLogin("ops", "s3cret:/@");
        const FakeProgram codex(environmentScript);
        Storage storage;
        LocalData data;
        data.settings.codexPath = codex.path();
        storage.write(data);
        storage.model()->saveProxy(manual(proxy.port()), password);

        storage.flush();
        QFile saved(storage.url().toLocalFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray file = saved.readAll();
        QVERIFY(file.contains("\"proxy\""));
        QVERIFY(!file.contains(password.toUtf8()));

        // A new model: the setting from the file, the password from the keyring.
        auto model = storage.model();
        QCOMPARE(model->data().settings.proxy, manual(proxy.port()));
        const int servedBefore = m_deepSeek.requestCount() + m_workBuddy.requestCount();
        model->testConnection(service);
        QTRY_COMPARE(model->testing(), std::nullopt);
        QCOMPARE(model->feedback().value(service).text, feedback);
        if (service == Service(Service::codex)) {
            const QByteArray environment = '\n' + codex.note(QStringLiteral("environment"));
            const QByteArray url = "http://ops:s3cret%3A%2F%40@127.0.0.1:" + QByteArray::number(proxy.port());
            QVERIFY2(environment.contains(QByteArray("\nHTTPS_PROXY=" + url + '\n')), environment.constData());
            QVERIFY(environment.contains(QByteArray("\nALL_PROXY=" + url + '\n')));
            QCOMPARE(proxy.connectionCount(), 0);
        } else {
            QVERIFY(proxy.logins().contains("ops:" + password.toUtf8()));
            QCOMPARE(m_deepSeek.requestCount() + m_workBuddy.requestCount() > servedBefore,
                feedback != loginRefused);
        }
    }

    // Bad input is refused with the reason, and nothing is saved.
    void refusedSettingsChangeNothing_data()
    {
        QTest::addColumn<ProxySetting>("setting");
        QTest::addColumn<QString>("refusal");
        const QString noHost = QStringLiteral("请填写代理服务器的地址。");
        const QString badHost
            = QStringLiteral("代理服务器地址无效：只填写主机名或 IP 地址，不含协议、端口和路径。");
        const QString badPort = QStringLiteral("代理端口应为 1 到 65535 之间的数字。");
        ProxySetting setting = manual(3128);
        setting.host = QString();
        QTest::newRow("no host") << setting << noHost;
        setting.host = QStringLiteral("   ");
        QTest::newRow("blank host") << setting << noHost;
        setting.host = QStringLiteral("http://proxy.corp");
        QTest::newRow("host with scheme") << setting << badHost;
        setting.host = QStringLiteral("proxy.corp:3128");
        QTest::newRow("host with port") << setting << badHost;
        setting.host = QStringLiteral("proxy corp");
        QTest::newRow("host with a space") << setting << badHost;
        for (const int port : { 0, -1, 65536 }) {
            ProxySetting wrongPort = manual(3128);
            wrongPort.port = port;
            QTest::addRow("port %d", port) << wrongPort << badPort;
        }
    }
    void refusedSettingsChangeNothing()
    {
        QFETCH(ProxySetting, setting);
        QFETCH(QString, refusal);
        Storage storage;
        auto model = storage.model();
        QString thrown;
        try {
            model->saveProxy(setting, QStringLiteral("pw"));
        } catch (const AppError &error) {
            thrown = error.description();
        }
        QCOMPARE(thrown, refusal);
        QCOMPARE(model->data().settings.proxy, ProxySetting());
        QCOMPARE(Credentials::readProxyPassword(), std::nullopt);
        // The test refuses the same input the same way, before any request.
        thrown.clear();
        try {
            model->testProxy(setting, QString(), Service::deepSeek);
        } catch (const AppError &error) {
            thrown = error.description();
        }
        QCOMPARE(thrown, refusal);
        QVERIFY(!model->proxyTesting());
    }

    // The proxy test tries what is typed without saving it, with the stored
    // password when none is typed, against the chosen service's address.
    void proxyTestReachesTheService_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QString>("typed"); // the password typed; empty: the stored "s3cret"
        QTest::addColumn<AppModel::Feedback>("feedback");
        QTest::newRow("DeepSeek, stored password")
            << QStringLiteral("DeepSeek") << QString()
            << AppModel::Feedback { QStringLiteral("已通过代理连接到 DeepSeek。"), true };
        QTest::newRow("Codex, typed password")
            << QStringLiteral("Codex") << QStringLiteral("s3cret")
            << AppModel::Feedback { QStringLiteral("已通过代理连接到 Codex。"), true };
        QTest::newRow("WorkBuddy, wrong typed password") << QStringLiteral(
            "WorkBuddy") << QStringLiteral("wrong") << AppModel::Feedback { loginRefused, false };
    }
    void proxyTestReachesTheService()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, typed);
        QFETCH(AppModel::Feedback, feedback);
        const Service service = *Service::fromRawValue(serviceName);
        LocalProxyServer proxy(LocalProxyServer::Kind::http);
        proxy.requireLogin("ops", "s3cret");
        Credentials::saveProxyPassword(QStringLiteral("s3cret"));
        Storage storage;
        auto model = storage.model();

        model->testProxy(manual(proxy.port()), typed, service);
        QVERIFY(model->proxyTesting());
        QTRY_VERIFY(!model->proxyTesting());
        QCOMPARE(model->proxyFeedback(), std::optional<AppModel::Feedback>(feedback));
        const LocalHttpServer &target = service == Service(Service::deepSeek) ? m_deepSeek
            : service == Service(Service::workBuddy)                          ? m_workBuddy
                                                                              : m_codexService;
        QCOMPARE(proxy.targets().contains("127.0.0.1:" + QByteArray::number(target.url().port())),
            feedback.success);
        // Nothing was saved, and the requests of the services go on as before.
        QCOMPARE(model->data().settings.proxy, ProxySetting());
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("s3cret"));
        QCOMPARE(NetworkProxy::current(), NetworkProxy());
    }

    // A typed password replaces the stored one, an empty field keeps it, and
    // a setting without a user name removes it.
    void passwordFollowsTheLogin()
    {
        Storage storage;
        auto model = storage.model();
        model->saveProxy(manual(3128), QStringLiteral("first"));
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("first"));
        model->saveProxy(manual(3128), QString());
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("first"));
        QVERIFY(model->hasProxyPassword());
        model->saveProxy(manual(3128), QStringLiteral("second"));
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("second"));
        // Another mode keeps the login for a switch back.
        ProxySetting none = manual(3128);
        none.mode = Mode::none;
        model->saveProxy(none, QString());
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("second"));
        QCOMPARE(storage.model()->data().settings.proxy, none);
        model->saveProxy(manual(3128, QString()), QString());
        QCOMPARE(Credentials::readProxyPassword(), std::nullopt);
        QVERIFY(!model->hasProxyPassword());
    }
};

QTEST_GUILESS_MAIN(ProxySettingTest)
#include "tst_proxysetting.moc"
