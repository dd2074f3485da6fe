// Without a Secret Service (a session bus nobody listens on, set before the
// first keyring call) the proxy setting still saves as long as no login
// changes, and a login that needs the keyring is refused with nothing saved.
#include "ModelTestSupport.h"

using namespace ModelTest;
using Mode = ProxySetting::Mode;

class ProxyWithoutKeyringTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkin-test-bus");
        Credentials::setKeyringServiceForTesting(QStringLiteral("app.velkin.tests.proxy.unavailable"));
    }

    void onlyALoginNeedsTheKeyring()
    {
        Storage storage;
        auto model = storage.model();
        // Closing the sheet with nothing changed, and choosing a proxy without a login.
        model->saveProxy(ProxySetting(), QString());
        const ProxySetting none { Mode::none };
        model->saveProxy(none, QString());
        const ProxySetting open { Mode::manual, ProxySetting::Kind::http, QStringLiteral("proxy.corp"),
            3128 };
        model->saveProxy(open, QString());
        QCOMPARE(storage.model()->data().settings.proxy, open);

        ProxySetting login = open;
        login.user = QStringLiteral("ops");
        try {
            model->saveProxy(login, QStringLiteral("s3cret"));
            QFAIL("a login was saved without a keyring");
        } catch (const AppError &error) {
            QVERIFY2(error.description().startsWith(QStringLiteral("无法访问系统密钥环（")),
                qPrintable(error.description()));
        }
        QCOMPARE(model->data().settings.proxy, open);
        QCOMPARE(storage.model()->data().settings.proxy, open);
    }
};

QTEST_GUILESS_MAIN(ProxyWithoutKeyringTest)
#include "tst_proxy_without_keyring.moc"
