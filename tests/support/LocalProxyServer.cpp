/*
 * Relays test connections to their targets, speaking HTTP or SOCKS5 with the client as the kind
 * demands. accept() gives each client an entry in m_clients, whose buffer collects input until
 * readHttp() or readSocks() can make out a target. openTunnel() then sets the entry's upstream
 * socket, and from there on readFrom() passes bytes through unparsed. Logins, targets, connections
 * and refusals are recorded along the way.
 */
#include "LocalProxyServer.h"

#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

LocalProxyServer::LocalProxyServer(Kind kind, QObject *parent) : QObject(parent), m_kind(kind)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalProxyServer::accept);
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("LocalProxyServer: cannot listen on 127.0.0.1");
}

LocalProxyServer::~LocalProxyServer()
{
    // Signals are cut before each abort(), because the client's disconnected handler would erase
    // its entry from m_clients while this loop walks over it.
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        if (it->upstream) {
            it->upstream->disconnect(this);
            it->upstream->abort();
        }
    }
}

void LocalProxyServer::requireLogin(const QByteArray &user, const QByteArray &password)
{
    m_user = user;
    m_password = password;
    m_loginRequired = true;
}

void LocalProxyServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        ++m_connections;
        m_clients.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const auto found = m_clients.find(socket);
            if (found != m_clients.end()) {
                if (found->upstream)
                    found->upstream->disconnectFromHost();
                m_clients.erase(found);
            }
            socket->deleteLater();
        });
        emit connected();
    }
}

// With no login required, whatever the client sends is accepted, even nothing.
bool LocalProxyServer::loginAccepted(const QByteArray &user, const QByteArray &password)
{
    return !m_loginRequired || (user == m_user && password == m_password);
}

void LocalProxyServer::readFrom(QTcpSocket *socket)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    if (found->upstream) {
        found->upstream->write(socket->readAll());
        return;
    }
    found->buffer += socket->readAll();
    if (m_kind == Kind::http)
        readHttp(socket, *found);
    else
        readSocks(socket, *found);
}

// A refusal keeps the connection open, so the loop goes on to a retry that may already be in the
// buffer. It ends when no complete head is left or an upstream is opened.
void LocalProxyServer::readHttp(QTcpSocket *socket, Client &client)
{
    while (!client.upstream) {
        const qsizetype end = client.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = client.buffer.left(end + 4);
        client.buffer.remove(0, end + 4);
        QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QByteArray authorization;
        QList<QByteArray> kept;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "proxy-authorization")
                authorization = line.mid(colon + 1).trimmed();
            else if (!line.isEmpty() && name != "proxy-connection" && name != "connection")
                kept.append(line);
        }
        const QByteArray method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);

        QByteArray user;
        QByteArray password;
        // The first colon separates the two, so "ann:a:b" gives user "ann" and password "a:b". The
        // pair is recorded even if it is refused afterwards.
        if (authorization.startsWith("Basic ")) {
            const QByteArray pair = QByteArray::fromBase64(authorization.mid(6));
            m_logins.append(pair);
            user = pair.left(pair.indexOf(':'));
            password = pair.mid(pair.indexOf(':') + 1);
        }
        // The second condition refuses a request without the header even where the required user
        // and password are both empty and would match.
        if (!loginAccepted(user, password) || (m_loginRequired && authorization.isEmpty())) {
            ++m_refusals;
            socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"velkin-test\"\r\n"
                          "Content-Length: 0\r\n\r\n");
            continue;
        }
        if (method == "CONNECT") {
            m_targets.append(target);
            // The last colon starts the port, as an IPv6 host has colons of its own.
            const qsizetype colon = target.lastIndexOf(':');
            openTunnel(socket, target.left(colon), quint16(target.mid(colon + 1).toUInt()),
                "HTTP/1.1 200 Connection established\r\n\r\n", QByteArray(),
                "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // Forwarded: one request per connection, sent on in origin form.
        const QUrl url(QString::fromLatin1(target));
        // A target without a port is recorded and reached with 80.
        m_targets.append(url.host().toLatin1() + ':' + QByteArray::number(url.port(80)));
        QByteArray forwarded = method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' '
            + requestLine.value(2) + "\r\n";
        for (const QByteArray &line : kept)
            forwarded += line + "\r\n";
        // What is left in the buffer is the part of the body that arrived with the head. It
        // follows the head upstream, and readFrom() passes on the rest.
        forwarded += "Connection: close\r\n\r\n" + client.buffer;
        client.buffer.clear();
        openTunnel(socket, url.host().toLatin1(), quint16(url.port(80)), QByteArray(), forwarded,
            "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
}

// The stages are greeting (0), login (1), request (2) and tunnel (3). They are separate ifs, not a
// switch, so a client that sends several messages at once is served in one call. An incomplete
// message stays in the buffer until more bytes arrive.
void LocalProxyServer::readSocks(QTcpSocket *socket, Client &client)
{
    QByteArray &in = client.buffer;
    if (client.socksStage == 0) {
        // The second byte counts the methods that follow: 05 02 00 02 offers two and is complete
        // at 4 bytes.
        if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
            return;
        const QByteArray methods = in.mid(2, quint8(in[1]));
        in.remove(0, 2 + quint8(in[1]));
        // Method 2 is user and password, method 0 no login. A client that does not offer the
        // wanted one is told ff, none acceptable, and let go.
        const char wanted = m_loginRequired ? '\x02' : '\x00';
        if (!methods.contains(wanted)) {
            ++m_refusals;
            socket->write(QByteArray("\x05\xff", 2));
            socket->disconnectFromHost();
            return;
        }
        socket->write(QByteArray("\x05", 1) + wanted);
        client.socksStage = m_loginRequired ? 1 : 2;
    }
    if (client.socksStage == 1) {
        if (in.size() < 2)
            return;
        const int userLength = quint8(in[1]);
        // The first test must hold before the password's length can be read. For "ann" and "pw"
        // that length is at index 5, and the message is complete at 3 + 3 + 2 = 8 bytes.
        if (in.size() < 3 + userLength || in.size() < 3 + userLength + quint8(in[2 + userLength]))
            return;
        const QByteArray user = in.mid(2, userLength);
        const int passwordLength = quint8(in[2 + userLength]);
        const QByteArray password = in.mid(3 + userLength, passwordLength);
        in.remove(0, 3 + userLength + passwordLength);
        m_logins.append(user + ':' + password);
        if (!loginAccepted(user, password)) {
            ++m_refusals;
            socket->write(QByteArray("\x01\x01", 2));
            socket->disconnectFromHost();
            return;
        }
        // The explicit size keeps the zero byte, which would otherwise end the string.
        socket->write(QByteArray("\x01\x00", 2));
        client.socksStage = 2;
    }
    if (client.socksStage == 2) {
        // The fifth byte is needed already here: for a host name it holds the length.
        if (in.size() < 5)
            return;
        const char type = in[3];
        // A name counts its length byte too: "a.test" gives 7, so the request takes 4 + 7 + 2 = 13
        // bytes and the port starts at index 11.
        qsizetype addressLength = type == '\x01' ? 4 : type == '\x04' ? 16 : 1 + quint8(in[4]);
        if (in.size() < 4 + addressLength + 2)
            return;
        QByteArray host;
        if (type == '\x03')
            host = in.mid(5, quint8(in[4]));
        else if (type == '\x01')
            host = QHostAddress(qFromBigEndian<quint32>(in.constData() + 4)).toString().toLatin1();
        else
            host = QHostAddress(reinterpret_cast<const quint8 *>(in.constData() + 4)).toString().toLatin1();
        const quint16 port = qFromBigEndian<quint16>(in.constData() + 4 + addressLength);
        in.remove(0, 4 + addressLength + 2);
        m_targets.append(host + ':' + QByteArray::number(port));
        client.socksStage = 3;
        openTunnel(socket, host, port, QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10), in,
            QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        // openTunnel() has copied the early bytes into its connected handler, so clearing them
        // here loses nothing.
        in.clear();
    }
}

// The greeting tells the client that the target was reached, so it waits for the upstream
// connection, and head goes upstream at the same moment. If connecting fails, the client gets the
// failure bytes instead and is disconnected.
void LocalProxyServer::openTunnel(QTcpSocket *socket, const QByteArray &host, quint16 port,
    const QByteArray &greeting, const QByteArray &head, const QByteArray &failure)
{
    auto *upstream = new QTcpSocket(this);
    m_clients[socket].upstream = upstream;
    connect(upstream, &QTcpSocket::connected, this, [socket, upstream, greeting, head] {
        socket->write(greeting);
        upstream->write(head);
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [socket, upstream, failure] {
        // A target that closes the connection is an ordinary end, left to the disconnected handler
        // below.
        if (upstream->state() != QAbstractSocket::ConnectedState && upstream->bytesAvailable() == 0
            && upstream->error() != QAbstractSocket::RemoteHostClosedError) {
            socket->write(failure);
            socket->disconnectFromHost();
        }
    });
    connect(
        upstream, &QTcpSocket::readyRead, this, [socket, upstream] { socket->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, this, [this, socket, upstream] {
        // The entry is gone once the client has disconnected, and then nothing is written to it.
        // Otherwise the target's last bytes are passed on before the client's connection is
        // closed.
        if (m_clients.contains(socket)) {
            socket->write(upstream->readAll());
            socket->disconnectFromHost();
        }
        upstream->deleteLater();
    });
    // A host listed in m_hosts is reached at its substitute, any other under its own name.
    // m_targets keeps the name the client asked for.
    upstream->connectToHost(QString::fromLatin1(m_hosts.value(host, host)), port);
}
