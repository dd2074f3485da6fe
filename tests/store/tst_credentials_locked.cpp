#include "platform/Error.h"
#include "store/Credentials.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

// A keyring whose login collection is locked and stays locked, because its
// unlock prompt has no display to appear on: what a user sees who dismisses the
// prompt. The keyring runs on a private bus of its own, started before the
// first keyring call of the process, so locking it disturbs no other test.
class CredentialsLockedTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;

    static QString accessError() { return QStringLiteral("无法访问系统密钥环（"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS" })
            environment.remove(QString::fromLatin1(name));
        for (const char *folder : { "data", "config", "runtime" })
            QVERIFY(QDir(m_home.path()).mkpath(QString::fromLatin1(folder)));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        QVERIFY(QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        m_bus.setProcessEnvironment(environment);
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());

        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_keyring.setProcessEnvironment(environment);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets") });
        m_keyring.write("\n"); // an empty password creates and unlocks the login keyring
        m_keyring.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("locked-keyring"));
        QVERIFY(bus.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(
            bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")), 10000);

        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        Credentials::setKeyringServiceForTesting(QStringLiteral("app.velkin.tests.locked.desktop.providers"));
        Credentials::save(QStringLiteral("sk-locked"), Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-locked"));

        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath> {
            QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")) });
        const QDBusMessage reply = bus.call(lock, QDBus::Block, 10000);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("locked-keyring"));
        for (QProcess *process : { &m_keyring, &m_bus }) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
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
};

QTEST_GUILESS_MAIN(CredentialsLockedTest)
#include "tst_credentials_locked.moc"
