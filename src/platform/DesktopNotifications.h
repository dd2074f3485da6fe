#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <optional>

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Every call is
// asynchronous; without a server the calls fail quietly.
class DesktopNotifications : public Notifier
{
    Q_OBJECT

public:
    // appName and icon are what the server shows beside the message; icon is
    // a themed icon name.
    DesktopNotifications(const QString &appName, const QString &icon, QObject *parent = nullptr);

    void notify(const QString &key, const QString &title, const QString &body) override;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void send(const QString &key, const QString &title, const QString &body);

    std::optional<QDBusConnection> m_bus; // the session bus, from the first message on
    QString m_appName;
    QString m_icon;
    // Whether the server reads the body as markup; unknown until it answers.
    std::optional<bool> m_bodyMarkup;
    QHash<uint, QString> m_keys; // shown notifications by server id
};
