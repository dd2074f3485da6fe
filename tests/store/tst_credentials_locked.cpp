#include "platform/Error.h"
#include "store/Credentials.h"
#include "support/PrivateKeyring.h"

#include <QTest>
#include <functional>

// A keyring whose login collection is locked and stays locked, because its
// unlock prompt has no display to appear on: what a user sees who dismisses the
// prompt. The keyring runs on a private bus of its own, started before the
// first keyring call of the process, so locking it disturbs no other test.
class CredentialsLockedTest : public QObject
{
    Q_OBJECT

    PrivateKeyring m_keyring;

    static QString accessError() { return QStringLiteral("无法访问系统密钥环（"); }

private slots:
    void initTestCase()
    {
        const QString started = m_keyring.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        Credentials::setKeyringServiceForTesting(QStringLiteral("app.velkin.tests.locked.desktop.providers"));
        Credentials::save(QStringLiteral("sk-locked"), Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-locked"));
        const QString locked = m_keyring.lock();
        QVERIFY2(locked.isEmpty(), qPrintable(locked));
    }

    void lockedItemIsAFailureNotAMissingCredential_data()
    {
        QTest::addColumn<std::function<void()>>("operation");
        QTest::newRow("read") << std::function<void()>([] { Credentials::read(Service::deepSeek); });
        QTest::newRow("save") << std::function<void()>(
            [] { Credentials::save(QStringLiteral("sk-new"), Service::deepSeek); });
        QTest::newRow("remove") << std::function<void()>([] { Credentials::remove(Service::deepSeek); });
    }

    void lockedItemIsAFailureNotAMissingCredential()
    {
        QFETCH(std::function<void()>, operation);
        try {
            operation();
            QFAIL("the locked item was treated as absent or changed");
        } catch (const AppError &error) {
            const QString text = error.message();
            QVERIFY2(text.startsWith(accessError()) && text.endsWith(QStringLiteral("）。"))
                    && text.size() > accessError().size() + 2,
                qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("sk-")), qPrintable(text));
        }
    }

    void serviceWithoutItemStillReadsAsNone()
    {
        QCOMPARE(Credentials::read(Service::workBuddy), std::nullopt);
        Credentials::remove(Service::workBuddy);
    }

    // Unlocked again, the same item reads, takes a new secret and goes.
    void unlockedAgainItWorks()
    {
        const QString unlocked = m_keyring.unlock();
        QVERIFY2(unlocked.isEmpty(), qPrintable(unlocked));
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-locked"));
        Credentials::save(QStringLiteral("sk-new"), Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-new"));
        Credentials::remove(Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(CredentialsLockedTest)
#include "tst_credentials_locked.moc"
