#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A small proxy on 127.0.0.1 for tests: HTTP (CONNECT tunnels and forwarded
// absolute-form requests) or SOCKS5, with an optional login (Basic for HTTP,
// user name and password for SOCKS5). It records every connection, every
// login offered and every target it was asked for.
class LocalProxyServer : public QObject
{
    Q_OBJECT

public:
    enum class Kind { http, socks5 };

    explicit LocalProxyServer(Kind kind, QObject *parent = nullptr);
    ~LocalProxyServer() override;

    // Connects to `address` when asked for `name`, a name no resolver knows.
    void addHost(const QByteArray &name, const QByteArray &address) { m_hosts.insert(name, address); }
    // Requires this login from now on.
    void requireLogin(const QByteArray &user, const QByteArray &password);

    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return m_connections; }
    // The logins offered, as "user:password", in order.
    const QList<QByteArray> &logins() const { return m_logins; }
    // "host:port" of each target asked for, whether or not it was allowed.
    const QList<QByteArray> &targets() const { return m_targets; }
    // How many requests were turned away for a missing or wrong login.
    int refusals() const { return m_refusals; }

signals:
    void connected();

private:
    struct Client
    {
        QByteArray buffer;
        QTcpSocket *upstream = nullptr;
        int socksStage = 0; // 0 greeting, 1 login, 2 request, 3 relaying
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    void readHttp(QTcpSocket *socket, Client &client);
    void readSocks(QTcpSocket *socket, Client &client);
    bool loginAccepted(const QByteArray &user, const QByteArray &password);
    // Connects to the target, then writes `greeting` to the client, `head` to
    // the target and relays both ways until either side closes.
    void openTunnel(QTcpSocket *socket, const QByteArray &host, quint16 port, const QByteArray &greeting,
        const QByteArray &head, const QByteArray &failure);

    const Kind m_kind;
    QTcpServer m_server;
    QMap<QTcpSocket *, Client> m_clients;
    QMap<QByteArray, QByteArray> m_hosts;
    QByteArray m_user;
    QByteArray m_password;
    bool m_loginRequired = false;
    int m_connections = 0;
    int m_refusals = 0;
    QList<QByteArray> m_logins;
    QList<QByteArray> m_targets;
};
