#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <utility>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests. Each request is answered by
// a scripted reply: status, headers, body pieces sent after given delays, and
// how the exchange ends (close, stall, drop). Replies come from a queue in
// order, or from a handler; every request received is recorded.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QUrl url() const { return QUrl(QString::fromUtf8(target)); }
    };

    struct Piece
    {
        QByteArray bytes;
        std::chrono::milliseconds delay { 0 }; // waited before these bytes are written
    };

    struct Reply
    {
        enum class End {
            close, // body complete, then the connection is closed
            stall, // the connection stays open and silent until the server goes away
            drop, // the connection is reset, even if the body is incomplete
        };

        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QList<Piece> pieces;
        End end = End::close;
        // Declares the full body length; with End::drop after a partial body
        // the client sees a broken transfer.
        bool contentLength = true;
        // Waited before the status line is written.
        std::chrono::milliseconds headDelay { 0 };

        static Reply json(QByteArray body, int status = 200);
        static Reply eventStream(QList<Piece> pieces);
        Reply &header(QByteArray name, QByteArray value);
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    // The address of a path on this server, e.g. url("/v1").
    QUrl url(const QString &path = QString()) const;

    void enqueue(Reply reply);
    // Used when the queue is empty; without one, such requests get a 404.
    void setHandler(Handler handler);

    const QList<Request> &requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    // Connections whose client went away before the reply was complete.
    int abandonedCount() const { return m_abandoned; }

signals:
    void requestReceived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void sendPiece(QPointer<QTcpSocket> socket, Reply reply, int index);

    QTcpServer m_server;
    QList<Reply> m_queue;
    Handler m_handler;
    QList<Request> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_answering; // replies not yet complete
    int m_abandoned = 0;
};
