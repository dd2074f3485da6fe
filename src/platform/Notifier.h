#pragma once

#include <QObject>
#include <QString>

// Tells the person something while they look elsewhere: a short message
// outside the window. What shows it is the platform's business.
class Notifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows title and body as plain text. key comes back with activated()
    // when the person clicks the message. Never fails: when nothing can show
    // it, nothing happens.
    virtual void notify(const QString &key, const QString &title, const QString &body) = 0;

signals:
    void activated(const QString &key);
};
