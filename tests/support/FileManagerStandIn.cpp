/*
 * Puts an object with a ShowItems slot on the session bus and notes each call before deciding
 * whether the caller gets an answer.
 */
#include "FileManagerStandIn.h"

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString path = QStringLiteral("/org/freedesktop/FileManager1");
const QString connectionName = QStringLiteral("velkin-file-manager-stand-in");
} // namespace

FileManagerStandIn::FileManagerStandIn(Answer answer)
    : m_answer(answer), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    // The object comes before the name, so whoever sees the name appear can already reach the
    // object.
    m_registered = m_bus.isConnected() && m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(service);
}

FileManagerStandIn::~FileManagerStandIn()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connectionName);
}

void FileManagerStandIn::ShowItems(
    const QStringList &uris, const QString &startupId, const QDBusMessage &message)
{
    m_calls.append({ uris, startupId });
    // Without this, Qt replies by itself as soon as the slot returns.
    if (m_answer == Answer::never)
        message.setDelayedReply(true); // and no reply follows
}
