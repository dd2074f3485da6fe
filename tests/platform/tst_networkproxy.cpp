// Requests of the shared HTTP session through a real proxy on 127.0.0.1 (HTTP
// or SOCKS5, with or without a login) as each proxy setting gives it, and the
// messages a proxy's refusal ends in.
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/NetworkProxy.h"
#include "support/AwaitTask.h"
#include "support/LocalHttpServer.h"
#include "support/LocalProxyServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;
using Kind = LocalProxyServer::Kind;
using Mode = NetworkProxy::Mode;

Q_DECLARE_METATYPE(LocalProxyServer::Kind)
Q_DECLARE_METATYPE(NetworkProxy::Mode)

namespace {

const QString loginRefused = QStringLiteral("代理服务器拒绝了登录，请检查代理的用户名和密码。");
// A name only the test proxies know; they connect to 127.0.0.1 for it.
const QString serviceName = QStringLiteral("service.test");

QString manual()
{
    return QStringLiteral("manual");
}
const char *const proxyVariables[] = { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
    "ALL_PROXY", "no_proxy", "NO_PROXY" };

void clearProxyVariables()
{
    for (const char *name : proxyVariables)
        qunsetenv(name);
}

// The text a fetch failed with, or empty when it returned a response.
QString fetchOutcome(const QUrl &url, QByteArray *body = nullptr)
{
    HttpRequest request;
    request.url = url;
    request.timeout = 10s;
    try {
        const HttpClient::WholeResponse result = awaitTask(HttpClient::shared().fetchWhole(request, {}));
        if (body)
            *body = result.body;
        return QString();
    } catch (const Error &error) {
        return error.description();
    }
}

// A port on 127.0.0.1 nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class NetworkProxyTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearProxyVariables(); }
    void cleanup()
    {
        clearProxyVariables();
        NetworkProxy::setCurrent(NetworkProxy());
    }

    void requestsTakeTheChosenWay_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("required"); // the proxy's login, "user:password"; empty: none
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("environment"); // the proxy variables name a second proxy
        QTest::addColumn<QString>("way"); // "manual", "environment" or "direct"
        QTest::addColumn<QString>("failure");

        const QByteArray login = "ops@corp:p@ss:w/rd %";
        const QString user = QStringLiteral("ops@corp");
        const QString password = QStringLiteral("p@ss:w/rd %");
        const QString manual = QStringLiteral("manual");
        QTest::newRow("manual http") << Mode::manual << Kind::http << QByteArray() << QString() << QString()
                                     << false << manual << QString();
        QTest::newRow("manual http, login")
            << Mode::manual << Kind::http << login << user << password << false << manual << QString();
        QTest::newRow("manual http, wrong password")
            << Mode::manual << Kind::http << login << user << QStringLiteral("wrong") << false << manual
            << loginRefused;
        QTest::newRow("manual http, no login given") << Mode::manual << Kind::http << login << QString()
                                                     << QString() << false << manual << loginRefused;
        QTest::newRow("manual socks5") << Mode::manual << Kind::socks5 << QByteArray() << QString()
                                       << QString() << false << manual << QString();
        QTest::newRow("manual socks5, login")
            << Mode::manual << Kind::socks5 << login << user << password << false << manual << QString();
        QTest::newRow("manual socks5, wrong password")
            << Mode::manual << Kind::socks5 << login << user << QStringLiteral("wrong") << false << manual
            << loginRefused;
        // A manual proxy wins over the environment's.
        QTest::newRow("manual beside environment") << Mode::manual << Kind::socks5 << QByteArray()
                                                   << QString() << QString() << true << manual << QString();
        // The environment's proxy is today's behaviour and stays the default.
        QTest::newRow("system, environment")
            << Mode::system << Kind::http << QByteArray() << QString() << QString() << true
            << QStringLiteral("environment") << QString();
        // Only the proxies know the service's name: going direct, it is not found.
        QTest::newRow("none despite environment")
            << Mode::none << Kind::http << QByteArray() << QString() << QString() << true
            << QStringLiteral("direct") << QStringLiteral("未能找到使用指定主机名的服务器。");
    }
    void requestsTakeTheChosenWay()
    {
        QFETCH(Mode, mode);
        QFETCH(Kind, kind);
        QFETCH(QByteArray, required);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, environment);
        QFETCH(QString, way);
        QFETCH(QString, failure);

        LocalHttpServer service;
        service.enqueue(LocalHttpServer::Reply::json("{\"ok\":1}"));
        QUrl url = service.url(QStringLiteral("/v1/models"));
        url.setHost(serviceName);
        LocalProxyServer proxy(kind);
        proxy.addHost(serviceName.toLatin1(), "127.0.0.1");
        if (!required.isEmpty())
            proxy.requireLogin(required.left(required.indexOf(':')), required.mid(required.indexOf(':') + 1));
        LocalProxyServer environmental(Kind::http);
        environmental.addHost(serviceName.toLatin1(), "127.0.0.1");
        if (environment) {
            const QByteArray address = "http://127.0.0.1:" + QByteArray::number(environmental.port());
            for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY" })
                qputenv(name, address);
        }
        NetworkProxy::setCurrent(
            NetworkProxy { mode, kind == Kind::socks5 ? NetworkProxy::Kind::socks5 : NetworkProxy::Kind::http,
                QStringLiteral("127.0.0.1"), proxy.port(), user, password });

        QByteArray body;
        QCOMPARE(fetchOutcome(url, &body), failure);
        const bool reached = failure.isEmpty();
        QCOMPARE(service.requestCount(), reached ? 1 : 0);
        if (reached) {
            QCOMPARE(body, QByteArray("{\"ok\":1}"));
            QCOMPARE(service.requests().first().target, QByteArray("/v1/models"));
        }
        QCOMPARE(proxy.connectionCount() > 0, way == manual());
        QCOMPARE(environmental.connectionCount() > 0, way == QStringLiteral("environment"));
        const QByteArray target = serviceName.toLatin1() + ':' + QByteArray::number(url.port());
        if (reached)
            QCOMPARE((way == manual() ? proxy : environmental).targets(), QList<QByteArray> { target });
        // The login offered is the one configured, sent as given.
        if (!user.isEmpty())
            QCOMPARE(proxy.logins().value(proxy.logins().size() - 1), (user + u':' + password).toUtf8());
        // The proxy is what turned the request away (a login is first asked for
        // without one, so a refusal alone proves nothing).
        if (failure == loginRefused)
            QVERIFY(proxy.refusals() > 0);
    }

    // An https address goes through a CONNECT tunnel; a refused login there
    // is the same message. The far end hangs up, so a tunnel that was opened
    // ends in a broken connection rather than the proxy's message.
    void tunnelsCarryTheLogin_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right password") << QStringLiteral("secret") << true;
        QTest::newRow("wrong password") << QStringLiteral("wrong") << false;
    }
    void tunnelsCarryTheLogin()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QTcpServer farEnd;
        QVERIFY(farEnd.listen(QHostAddress::LocalHost));
        connect(&farEnd, &QTcpServer::newConnection, &farEnd, [&farEnd] {
            while (QTcpSocket *socket = farEnd.nextPendingConnection())
                socket->close();
        });
        LocalProxyServer proxy(Kind::http);
        proxy.requireLogin("user", "secret");
        NetworkProxy::setCurrent(NetworkProxy { Mode::manual, NetworkProxy::Kind::http,
            QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("user"), password });

        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(farEnd.serverPort());
        const QString outcome = fetchOutcome(url);
        QVERIFY(!outcome.isEmpty());
        QCOMPARE(outcome == loginRefused, !accepted);
        QCOMPARE(proxy.targets().contains("127.0.0.1:" + QByteArray::number(farEnd.serverPort())), accepted);
        QCOMPARE(proxy.logins().value(proxy.logins().size() - 1), "user:" + password.toUtf8());
    }

    // A proxy that cannot be reached is named, so that it is not taken for
    // the service.
    void anUnreachableProxyIsNamed_data()
    {
        QTest::addColumn<NetworkProxy::Kind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("failure"); // how the message begins
        const quint16 port = closedPort();
        const QString http = QStringLiteral("http");
        const QString through = QStringLiteral("无法通过代理服务器 127.0.0.1:%1 连接（").arg(port);
        QTest::newRow("http, refused")
            << NetworkProxy::Kind::http << QStringLiteral("127.0.0.1") << port << http
            << QStringLiteral("无法连接代理服务器 127.0.0.1:%1（连接被拒绝）。").arg(port);
        // A tunnel and SOCKS5 fail inside Qt's proxy client, which gives only its own words.
        QTest::newRow("tunnel, refused") << NetworkProxy::Kind::http << QStringLiteral("127.0.0.1") << port
                                         << QStringLiteral("https") << through;
        QTest::newRow("socks5, refused")
            << NetworkProxy::Kind::socks5 << QStringLiteral("127.0.0.1") << port << http << through;
        QTest::newRow("unknown host")
            << NetworkProxy::Kind::http << QStringLiteral("proxy.invalid") << quint16(8080) << http
            << QStringLiteral("找不到代理服务器 proxy.invalid。");
    }
    void anUnreachableProxyIsNamed()
    {
        QFETCH(NetworkProxy::Kind, kind);
        QFETCH(QString, host);
        QFETCH(quint16, port);
        QFETCH(QString, scheme);
        QFETCH(QString, failure);
        LocalHttpServer service;
        QUrl url = service.url(QStringLiteral("/"));
        url.setScheme(scheme);
        NetworkProxy::setCurrent(NetworkProxy { Mode::manual, kind, host, port });
        const QString outcome = fetchOutcome(url);
        QVERIFY2(outcome.startsWith(failure), qPrintable(outcome));
        QCOMPARE(service.requestCount(), 0);
    }
};

QTEST_GUILESS_MAIN(NetworkProxyTest)
#include "tst_networkproxy.moc"
