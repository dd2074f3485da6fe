#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real gnome-keyring on a private session bus of its own, with no display:
// an unlock prompt cannot appear, so a locked collection stays locked, as for
// a user who dismisses the prompt. Start it before the first keyring call of
// the process; the process then talks to it and to nothing else.
class PrivateKeyring
{
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Starts the bus and the keyring with an unlocked login
    // collection, and points this process's session bus at it. Returns why not.
    QString start();
    // Locks or unlocks the login collection; returns the D-Bus error, if any.
    QString lock();
    QString unlock();

private:
    QDBusConnection bus() const;

    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};
