/*
 * Accepts connections, collects the bytes of each until a whole request is there, and plays back a
 * scripted reply. Data runs from accept() through readFrom() and answer() to sendPiece(), which
 * calls itself for each further piece, by timer where a delay is set. The sockets share two
 * records: m_buffers holds the unparsed input of each open connection, and m_answering those whose
 * reply is unfinished, from which abandoned exchanges are counted.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

LocalHttpServer::Reply LocalHttpServer::Reply::json(QByteArray body, int status)
{
    Reply reply;
    reply.status = status;
    reply.header("Content-Type", "application/json");
    reply.pieces.append({ std::move(body) });
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::eventStream(QList<Piece> pieces)
{
    Reply reply;
    reply.header("Content-Type", "text/event-stream");
    reply.pieces = std::move(pieces);
    reply.contentLength = false; // the body ends when the connection closes
    return reply;
}

LocalHttpServer::Reply &LocalHttpServer::Reply::header(QByteArray name, QByteArray value)
{
    headers.append({ std::move(name), std::move(value) });
    return *this;
}

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
    // No port is given, so the system picks a free one and url() reads it back.
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("LocalHttpServer: cannot listen on 127.0.0.1");
}

LocalHttpServer::~LocalHttpServer()
{
    // Disconnecting first keeps abort() from running the disconnected handler, which would change
    // the counts and buffers during teardown.
    for (QTcpSocket *socket : m_buffers.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
}

QUrl LocalHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void LocalHttpServer::enqueue(Reply reply)
{
    m_queue.append(std::move(reply));
}

void LocalHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void LocalHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Small pieces leave when they are written instead of being held back and merged, which
        // keeps the scripted delays visible to the client.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // sendPiece() takes finished replies out of the set, so a socket still in it lost its
            // client midway. A stalled reply stays in and counts once the client leaves.
            if (m_answering.remove(socket))
                ++m_abandoned;
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Runs on every arrival and leaves the buffer as it is until the request is complete. With the
// blank line found at 40 and a Content-Length of 10, it waits for 54 bytes.
void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(
                lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing header yields an empty value, which converts to 0: no body is awaited.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    m_requests.append(request);
    // The signal goes out before a reply is chosen, so a directly connected slot can still enqueue
    // the one for this request.
    emit requestReceived();
    answer(socket, request);
}

void LocalHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    Reply reply;
    if (!m_queue.isEmpty())
        reply = m_queue.takeFirst();
    else if (m_handler)
        reply = m_handler(request);
    else
        reply = Reply::json("{}", 404);

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.contentLength) {
        // Pieces of 5 and 7 bytes declare 12, whatever their delays.
        qsizetype length = 0;
        for (const Piece &piece : reply.pieces)
            length += piece.bytes.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    // The head becomes piece 0, so its delay is handled like that of the body pieces.
    reply.pieces.prepend({ head, reply.headDelay });
    m_answering.insert(socket);
    sendPiece(socket, std::move(reply), 0);
}

void LocalHttpServer::sendPiece(QPointer<QTcpSocket> socket, Reply reply, int index)
{
    // An early return leaves the socket in m_answering, so its disconnected handler counts the
    // exchange as abandoned. The QPointer turns null if the socket is deleted during a delay.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (index < reply.pieces.size()) {
        const std::chrono::milliseconds delay = reply.pieces[index].delay;
        auto send = [this, socket, reply, index]() mutable {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->write(reply.pieces[index].bytes);
            socket->flush();
            sendPiece(socket, std::move(reply), index + 1);
        };
        if (delay.count() > 0)
            QTimer::singleShot(delay, this, std::move(send));
        else
            send();
        return;
    }
    // This must precede the closing below: abort() emits disconnected at once, and a reply that
    // ended as scripted would be counted as abandoned.
    if (reply.end != Reply::End::stall)
        m_answering.remove(socket.data());
    switch (reply.end) {
    case Reply::End::close:
        // Bytes already written are still sent before the connection closes, whereas abort() below
        // discards them.
        socket->disconnectFromHost();
        break;
    case Reply::End::stall:
        break;
    case Reply::End::drop:
        socket->abort();
        break;
    }
}
