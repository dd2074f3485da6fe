/*
 * Asks a file manager on the session bus to show an item, and opens the item with the default
 * handler when there is no bus or the call fails. Without a bus the callback runs before reveal
 * returns; otherwise it runs later, from the event loop.
 */
#include "FileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

namespace {
FileViewer::Outcome openInstead(const QUrl &item)
{
    return QDesktopServices::openUrl(item) ? FileViewer::Outcome::opened : FileViewer::Outcome::failed;
}
} // namespace

void FileViewer::reveal(const QUrl &item, Done done, std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const Outcome outcome = openInstead(item);
        if (done)
            done(outcome);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // No startup id: this process has none to hand on.
    call << QStringList { QString::fromUtf8(item.toEncoded()) } << QString();
    // The watcher has no parent and is also the connection's context, so it keeps the callback
    // alive until the call ends and then deletes itself.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(timeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [item, done = std::move(done)](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            // An expired timeout counts as an error here, just like a missing service.
            const Outcome outcome = finished->isError() ? openInstead(item) : Outcome::shown;
            if (done)
                done(outcome);
        });
}
