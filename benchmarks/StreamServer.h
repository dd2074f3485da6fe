#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QtGlobal>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// A server of streamed replies on 127.0.0.1, run as a child process of the
// measuring program (its own binary started with --serve) so that the
// server's work and memory are not counted with the client's.
namespace StreamServer {

// One short DeepSeek delta event, as the service sends it.
inline const QByteArray deltaEvent
    = R"(data: {"id":"chatcmpl-5d1f","object":"chat.completion.chunk","created":1700000000,)"
      R"("model":"deepseek-chat","system_fingerprint":"fp_1","choices":[{"index":0,)"
      R"("delta":{"content":"好的"},"logprobs":null,"finish_reason":null}]})"
      "\n\n";

// count delta events and the end of the stream.
inline QByteArray deltaStream(int count)
{
    QByteArray body;
    body.reserve(deltaEvent.size() * count + 16);
    for (int i = 0; i < count; ++i)
        body += deltaEvent;
    body += "data: [DONE]\n\n";
    return body;
}

inline void sendAll(int socket, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        size -= sent;
    }
}

// Sends bytes in pieces, the next piece's size given by the one before;
// TCP_NODELAY on the connection keeps each piece a segment of its own.
inline void sendInPieces(
    int socket, const QByteArray &bytes, qsizetype first,
    const std::function<qsizetype(qsizetype)> &next = [](qsizetype piece) { return piece; })
{
    for (qsizetype at = 0, piece = first; at < bytes.size(); at += piece, piece = next(piece))
        sendAll(socket, bytes.constData() + at, std::min(piece, bytes.size() - at));
}

// The child's side: listens, prints its port, and answers one connection at a
// time, forever: reads the request (head and body), sends the head of an
// event stream, lets answer send the body for the request's path, and closes.
inline int serve(const std::function<void(int socket, const QByteArray &path)> &answer)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 8) != 0)
        return 1;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return 1;
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray request;
        char buffer[65536];
        qsizetype headEnd = -1;
        while (headEnd < 0) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
            headEnd = request.indexOf("\r\n\r\n");
        }
        const qsizetype lengthAt = request.toLower().indexOf("content-length:");
        const qsizetype bodyLength
            = lengthAt < 0 ? 0 : request.mid(lengthAt + 15).split('\r').first().trimmed().toLongLong();
        while (headEnd >= 0 && request.size() < headEnd + 4 + bodyLength) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        const QByteArray head
            = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        sendAll(client, head.constData(), head.size());
        answer(client, request.split(' ').value(1));
        ::shutdown(client, SHUT_WR);
        while (::recv(client, buffer, sizeof buffer, 0) > 0) { }
        ::close(client);
    }
}

// The measuring side: starts this binary with --serve in server and returns
// the port it listens on.
inline int start(QProcess &server)
{
    server.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve") });
    if (!server.waitForReadyRead(10000))
        qFatal("the stream server did not start");
    return server.readLine().trimmed().toInt();
}

} // namespace StreamServer
