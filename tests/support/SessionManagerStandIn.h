#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// The desktop's session manager as a program sees it at logout: an XSMP server
// on a local ICE socket that the program, started with address() as its
// SESSION_MANAGER, registers with. logOut() asks the client to save for a
// shutdown and, once it has, tells it to die. One instance at a time.
class SessionManagerStandIn : public QObject
{
public:
    SessionManagerStandIn();
    ~SessionManagerStandIn() override;

    // The value for SESSION_MANAGER; empty when listening failed.
    QByteArray address() const { return m_address; }
    bool hasClient() const { return m_client != nullptr; }
    // Sends the shutdown save; Die follows the client's answer.
    void logOut();

    // What happened, in order: "registered", "save-done", "logout", "die", "closed".
    QStringList events;

private:
    struct Callbacks;
    void watch(void *connection);

    QByteArray m_address;
    int m_listenCount = 0;
    void **m_listenObjects = nullptr;
    void *m_client = nullptr;
};
