#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace {

// A request is one line: "activate", or "activate <launch id>". A copy from
// before launch ids closes the connection on the longer form unanswered; the
// plain one is then sent instead.
const QByteArray activateRequest = "activate\n";
const QByteArray activateWithId = "activate ";
const QByteArray activateAnswer = "ok\n";
// Longer than any launcher's ids, short enough for one read.
constexpr qsizetype launchIdLimit = 512;

// Printable ASCII without spaces: what launchers make, and nothing that could
// end the line or change what the receiver's messages say.
bool isLaunchId(QByteArrayView id)
{
    return !id.isEmpty() && id.size() <= launchIdLimit
        && std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// How long a later start tries to reach the running copy. The running copy
// may have taken the lock a moment ago and not be listening yet.
constexpr int reachMs = 5000;

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(QByteArray::number(qulonglong(::getuid())));
    digest.addData(QByteArrayView("\0", 1));
    digest.addData(key.toUtf8());
    m_base = runtimeFolder() + QStringLiteral("/velkin-")
        + QString::fromLatin1(digest.result().toHex().left(24));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return m_base + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_base + QStringLiteral(".socket");
}

bool SingleInstance::lock()
{
    if (m_runs)
        return *m_runs;
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Held for the whole run: an owner that died leaves a stale lock, which
    // the next start recognises and takes over at once.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_runs = true;
    } else {
        // Where the folder cannot hold a lock, run rather than refuse to start.
        m_runs = m_lock->error() != QLockFile::LockFailedError;
        m_lock.reset();
    }
    return *m_runs;
}

SingleInstance::Role SingleInstance::claim(const QByteArray &launchId)
{
    if (!lock())
        return forward(launchId) ? Role::forwarded : Role::unreachable;
    if (m_lock) {
        // Whatever socket file is there belongs to a process that is gone.
        QLocalServer::removeServer(socketPath());
        listen();
    }
    return Role::primary;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine(launchIdLimit + activateWithId.size() + 2);
                QByteArray launchId;
                bool activate = request == activateRequest;
                if (!activate && request.startsWith(activateWithId) && request.endsWith('\n')) {
                    launchId = request.sliced(activateWithId.size()).chopped(1);
                    activate = true;
                    if (!isLaunchId(launchId))
                        launchId.clear(); // still a start to come forward for
                }
                if (activate) {
                    socket->write(activateAnswer);
                    socket->flush();
                    emit activationRequested(launchId);
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::forward(const QByteArray &launchId) const
{
    QByteArray request = isLaunchId(launchId) ? activateWithId + launchId + '\n' : activateRequest;
    const QDeadlineTimer deadline(reachMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(request);
            socket.flush();
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                    break;
            }
            if (socket.readLine() == activateAnswer)
                return true;
            if (request != activateRequest) {
                request = activateRequest; // an older copy: ask as it understands
                continue;
            }
        }
        QThread::msleep(50);
    }
    return false;
}
