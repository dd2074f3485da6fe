/*
 * Runs a D-Bus daemon and a gnome-keyring daemon as child processes on temporary folders, then
 * locks and unlocks the login collection over that bus. start() must succeed before lock() or
 * unlock(), because it opens the named connection that bus() looks up and registers the argument
 * types they send. Failures come back as text, and an empty string means success. The connection
 * name is shared by the whole process, so only one instance may be in use at a time.
 */
#include "support/PrivateKeyring.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

const QString connectionName = QStringLiteral("private-keyring");
const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString login = QStringLiteral("/org/freedesktop/secrets/collection/login");
// Read as given, up to the end of the input: the line feed is part of it.
const QByteArray password = "\n";

// A secret as the Secret Service passes it: session, parameters, value, type.
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format, so it must match the reading operator below and the
// structure the service expects.
QDBusArgument &operator<<(QDBusArgument &argument, const Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// A call that times out also yields an error message rather than a reply, so it is reported here
// too.
QString errorOf(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage ? QString()
                                                      : reply.errorName() + u": " + reply.errorMessage();
}

} // namespace

// Lets a Secret travel in a QVariant; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Secret)

PrivateKeyring::~PrivateKeyring()
{
    // Drops this process's own connection before the bus behind it goes away.
    QDBusConnection::disconnectFromBus(connectionName);
    // The keyring is a client of the bus, so it is stopped first. Each process gets five seconds
    // to end by itself before it is killed.
    for (QProcess *process : { &m_keyring, &m_bus }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
}

QDBusConnection PrivateKeyring::bus() const
{
    return QDBusConnection(connectionName);
}

QString PrivateKeyring::start()
{
    if (!m_home.isValid())
        return QStringLiteral("no temporary folder");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's bus address is removed as well, so neither child can inherit it; the private
    // one is inserted once it is known.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS" })
        environment.remove(QString::fromLatin1(name));
    for (const char *folder : { "data", "config", "runtime" })
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    // The runtime folder must be open to its owner alone, as the XDG base directory rules demand.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_bus.setProcessEnvironment(environment);
    // Without forking, the daemon stays the process that m_bus controls, so the destructor can
    // stop it. The address goes to standard output, and its arrival shows that the bus is ready.
    m_bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!m_bus.waitForReadyRead(10000))
        return QStringLiteral("dbus-daemon printed no address");
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // QProcess keeps a copy of the environment, so the address has to be inserted before this
    // call.
    m_keyring.setProcessEnvironment(environment);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets") });
    if (!m_keyring.waitForStarted(10000))
        return QStringLiteral("gnome-keyring-daemon did not start");
    m_keyring.write(password); // creates and unlocks the login keyring
    m_keyring.waitForBytesWritten(10000);
    // The end of input completes the password; with the channel left open the daemon would go on
    // waiting for more.
    m_keyring.closeWriteChannel();
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, connectionName);
    if (!connection.isConnected())
        return QStringLiteral("cannot connect to the private bus");
    // A running daemon may not have claimed its bus name yet, and calls made before that could
    // fail. The name is polled every 20 ms for up to ten seconds.
    for (QDeadlineTimer deadline(10000); !connection.interface()->isServiceRegistered(secrets);) {
        if (deadline.hasExpired())
            return QStringLiteral("gnome-keyring-daemon did not take its name");
        QThread::msleep(20);
    }
    // Set after everything else has worked, so a failed start leaves this process's environment as
    // it was.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    qDBusRegisterMetaType<Secret>();
    return {};
}

QString PrivateKeyring::lock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        secrets, servicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    // Lock takes an array of object paths, hence the list of one.
    call << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(login) });
    return errorOf(bus().call(call, QDBus::Block, 10000));
}

QString PrivateKeyring::unlock()
{
    // With the login password, through the keyring's own interface:
    // the standard Unlock would want a prompt.
    QDBusMessage open = QDBusMessage::createMethodCall(secrets, servicePath,
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    // A plain session passes secrets unencrypted and needs no key exchange, so its input is an
    // empty string.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus().call(open, QDBus::Block, 10000);
    if (const QString error = errorOf(opened); !error.isEmpty())
        return error;
    // OpenSession answers with its output first and the session path second.
    const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
    QDBusMessage call = QDBusMessage::createMethodCall(secrets, servicePath,
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    // The secret must name the session opened above and carry the same bytes that start() wrote to
    // the daemon, line feed included. Its parameters stay empty because a plain session has none.
    call << QVariant::fromValue(QDBusObjectPath(login))
         << QVariant::fromValue(Secret { session, {}, password, QStringLiteral("text/plain") });
    return errorOf(bus().call(call, QDBus::Block, 10000));
}
