// The proxy variables the Codex child is given for each proxy setting: a fake
// codex writes its environment down.
#include "platform/NetworkProxy.h"
#include "services/CodexClient.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Mode = NetworkProxy::Mode;
using Kind = NetworkProxy::Kind;
using Variables = QMap<QString, QString>;

Q_DECLARE_METATYPE(NetworkProxy)

namespace {

const QStringList proxyNames { QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
    QStringLiteral("all_proxy"), QStringLiteral("HTTP_PROXY"), QStringLiteral("HTTPS_PROXY"),
    QStringLiteral("ALL_PROXY") };

// Every proxy variable set to the same value.
Variables allSetTo(const QString &value)
{
    Variables variables;
    for (const QString &name : proxyNames)
        variables.insert(name, value);
    return variables;
}

// The proxy variables (and no_proxy) in an `env -0` listing.
Variables proxyVariables(const QByteArray &listing)
{
    Variables variables;
    for (const QByteArray &entry : listing.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        const QString name = QString::fromUtf8(entry.left(equals));
        if (proxyNames.contains(name) || name.compare(QStringLiteral("no_proxy"), Qt::CaseInsensitive) == 0)
            variables.insert(name, QString::fromUtf8(entry.mid(equals + 1)));
    }
    return variables;
}

} // namespace

class CodexProxyTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        for (const QString &name : proxyNames)
            qunsetenv(name.toLatin1().constData());
        qunsetenv("no_proxy");
        NetworkProxy::setCurrent(NetworkProxy());
    }

    void childGetsTheChosenProxy_data()
    {
        QTest::addColumn<Variables>("inherited");
        QTest::addColumn<NetworkProxy>("proxy");
        QTest::addColumn<Variables>("expected");

        const Variables company { { QStringLiteral("https_proxy"), QStringLiteral("http://company:3128") },
            { QStringLiteral("ALL_PROXY"), QStringLiteral("socks5://company:1080") },
            { QStringLiteral("no_proxy"), QStringLiteral("intranet") } };
        QTest::newRow("system keeps the environment's") << company << NetworkProxy() << company;
        Variables direct = allSetTo(QStringLiteral("http://company:3128"));
        direct.insert(QStringLiteral("no_proxy"), QStringLiteral("intranet"));
        QTest::newRow("none removes every case")
            << direct << NetworkProxy { Mode::none }
            << Variables { { QStringLiteral("no_proxy"), QStringLiteral("intranet") } };

        // The login is percent-encoded, so that '@', ':' and '/' stay inside it.
        Variables login = allSetTo(QStringLiteral("http://ops%40corp:p%40ss%3Aw%2Frd%20%25@proxy.corp:3128"));
        login.insert(QStringLiteral("no_proxy"), QStringLiteral("intranet"));
        QTest::newRow("manual http with a login")
            << company
            << NetworkProxy { Mode::manual, Kind::http, QStringLiteral("proxy.corp"), 3128,
                   QStringLiteral("ops@corp"), QStringLiteral("p@ss:w/rd %") }
            << login;
        QTest::newRow("manual socks5 without a login")
            << Variables()
            << NetworkProxy { Mode::manual, Kind::socks5, QStringLiteral("127.0.0.1"), 1080, QString(),
                   QStringLiteral("ignored") }
            << allSetTo(QStringLiteral("socks5h://127.0.0.1:1080"));
        QTest::newRow("manual with an IPv6 address")
            << Variables() << NetworkProxy { Mode::manual, Kind::http, QStringLiteral("::1"), 8080 }
            << allSetTo(QStringLiteral("http://[::1]:8080"));
    }
    void childGetsTheChosenProxy()
    {
        QFETCH(Variables, inherited);
        QFETCH(NetworkProxy, proxy);
        QFETCH(Variables, expected);
        for (auto it = inherited.cbegin(); it != inherited.cend(); ++it)
            qputenv(it.key().toLatin1().constData(), it.value().toUtf8());
        NetworkProxy::setCurrent(proxy);

        const FakeProgram codex("#!/bin/sh\nenv -0 > \"$(dirname \"$0\")/environment\"\nexit 0\n");
        QTemporaryDir folder;
        CodexClient::Timing timing;
        timing.poll = 10ms;
        awaitTask(CodexClient(timing).check(codex.url(), QUrl::fromLocalFile(folder.path())));
        QCOMPARE(proxyVariables(codex.note(QStringLiteral("environment"))), expected);
    }
};

QTEST_GUILESS_MAIN(CodexProxyTest)
#include "tst_codexproxy.moc"
