/*
 * Puts six credential calls, three for service keys and three for the proxy password, to a session
 * bus that cannot be reached, and expects each to end in an AppError. The environment is prepared
 * once, then a table hands each call as a std::function to one shared body. That body checks the
 * user-facing text: fixed opening and ending, a cause between them, and no trace of the secret.
 */
#include "platform/Error.h"
#include "store/Credentials.h"

#include <QTest>
#include <functional>

// Runs with a session bus address that nobody listens on, set before the
// first keyring call of the process, so no Secret Service can answer.
class CredentialsUnavailableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // initTestCase runs once ahead of all rows, so they share this address. It is well formed,
        // and what fails is the connection to the missing socket.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkin-test-bus");
        Credentials::setKeyringServiceForTesting(
            QStringLiteral("app.velkin.tests.unavailable.desktop.providers"));
    }

    void everyOperationReportsTheAccessError_data()
    {
        QTest::addColumn<std::function<void()>>("operation");
        QTest::newRow("read") << std::function<void()>([] { Credentials::read(Service::deepSeek); });
        QTest::newRow("save") << std::function<void()>(
            [] { Credentials::save(QStringLiteral("sk-test"), Service::workBuddy); });
        QTest::newRow("remove") << std::function<void()>([] { Credentials::remove(Service::workBuddy); });
        QTest::newRow("read proxy password") << std::function<void()>([] { Credentials::readProxyPassword(); });
        QTest::newRow("save proxy password")
            << std::function<void()>([] { Credentials::saveProxyPassword(QStringLiteral("sk-test")); });
        QTest::newRow("remove proxy password")
            << std::function<void()>([] { Credentials::removeProxyPassword(); });
    }

    void everyOperationReportsTheAccessError()
    {
        QFETCH(std::function<void()>, operation);
        try {
            operation();
            QFAIL("the operation succeeded without a keyring");
        } catch (const AppError &error) {
            const QString text = error.message();
            const QString prefix = QStringLiteral("无法访问系统密钥环（");
            const QString suffix = QStringLiteral("）。");
            QVERIFY2(text.startsWith(prefix) && text.endsWith(suffix), qPrintable(text));
            // The Secret Service's own message sits between the parentheses.
            QVERIFY2(text.size() > prefix.size() + suffix.size(), qPrintable(text));
            // Only the two save rows hand this text over; a message that quoted its argument would
            // fail here.
            QVERIFY2(!text.contains(QStringLiteral("sk-test")), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(CredentialsUnavailableTest)
#include "tst_credentials_unavailable.moc"
