#pragma once

// Records what the views announce to assistive technologies while it lives:
// the text and role of everything an Alert event is sent for. A test program
// that includes this listens as a screen reader would, from its start: the
// toolkit reads whether assistive technology is on only when it first meets
// the session's accessibility bus.

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

namespace AnnouncementsDetail {
inline void listenFromTheStart()
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}
Q_CONSTRUCTOR_FUNCTION(listenFromTheStart)
} // namespace AnnouncementsDetail

class Announcements
{
public:
    struct Alert
    {
        QString text;
        QAccessible::Role role;
    };

    Announcements()
    {
        s_current = this;
        // Events are sent only while assistive technology listens: the
        // accessibility bus is started if it is not running yet.
        startBus();
        QDeadlineTimer deadline(10000);
        while (!QAccessible::isActive() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QAccessible::installUpdateHandler(&Announcements::record);
    }
    ~Announcements()
    {
        QAccessible::installUpdateHandler(nullptr);
        s_current = nullptr;
    }
    Announcements(const Announcements &) = delete;
    Announcements &operator=(const Announcements &) = delete;

    // Whether the application took notice that assistive technology listens.
    bool listening() const { return QAccessible::isActive(); }

    // The texts announced as alerts, in order.
    QStringList texts() const
    {
        QStringList result;
        for (const Alert &alert : alerts)
            result.append(alert.text);
        return result;
    }

    QList<Alert> alerts;

private:
    static void startBus()
    {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        bus.call(QStringLiteral("GetAddress"));
    }

    static void record(QAccessibleEvent *event)
    {
        if (!s_current || event->type() != QAccessible::Alert)
            return;
        QAccessibleInterface *node = event->accessibleInterface();
        if (node)
            s_current->alerts.append({ node->text(QAccessible::Name), node->role() });
    }

    static inline Announcements *s_current = nullptr;
};
