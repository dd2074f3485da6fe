/*
 * Shows messages through the session bus's notification server and reports a click by emitting the
 * key given with the message. notify() needs to know whether the server reads markup before send()
 * can prepare the body, so the first message waits for that answer. The server's reply to send()
 * brings the id under which the key is kept until the notification is clicked or closed.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
} // namespace

DesktopNotifications::DesktopNotifications(const QString &appName, const QString &icon, QObject *parent)
    : Notifier(parent), m_appName(appName), m_icon(icon)
{ }

void DesktopNotifications::notify(const QString &key, const QString &title, const QString &body)
{
    // The bus connection and listening for clicks cost round trips to the
    // bus: made at the first message, not while the window starts.
    if (!m_bus) {
        m_bus = QDBusConnection::sessionBus();
        m_bus->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
            SLOT(onActionInvoked(uint, QString)));
        m_bus->connect(
            service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    }
    // Tests whether the answer is known, not whether it is yes: a stored false also sends
    // directly.
    if (m_bodyMarkup) {
        send(key, title, body);
        return;
    }
    // A server that reads markup in the body would take a task's "<" as a tag:
    // ask once what it does, then send.
    const QDBusMessage ask
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(ask), this);
    // The texts are captured by value because the caller's references may be gone when the reply
    // comes. Messages that arrive before the first answer each ask for themselves.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key, title, body] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        // m_bodyMarkup stays unset here, so the next message asks again.
        if (reply.isError())
            return; // no server: nothing to show, nothing to report
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        send(key, title, body);
    });
}

void DesktopNotifications::send(const QString &key, const QString &title, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("desktop-entry"), m_icon },
        { QStringLiteral("category"), QStringLiteral("transfer.complete") } };
    // For a server that reads markup, a body of "a<b" is sent as "a&lt;b". The 0 replaces no
    // earlier notification, and the -1 leaves the display time to the server.
    call << m_appName << uint(0) << m_icon << title << (*m_bodyMarkup ? body.toHtmlEscaped() : body)
         << QStringList { defaultAction, QStringLiteral("打开") } << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError())
            m_keys.insert(reply.value(), key);
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    const auto found = m_keys.constFind(id);
    // An id without an entry belongs to no message known here and is ignored.
    if (found == m_keys.cend() || action != defaultAction)
        return;
    // Copied before the erase, which would leave a reference dangling; with the entry gone, a
    // repeated signal for this id emits nothing.
    const QString key = *found;
    m_keys.erase(found);
    emit activated(key);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    // Does nothing if a click has already removed the entry.
    m_keys.remove(id);
}
