/*
 * Tests the HTTP client against a local server, from splitting bytes into lines up to timeouts,
 * dropped connections and cancellation. Whole fetches and line streams follow the same rules: a
 * status such as 404 or 503 is a normal result, a transport failure throws SystemError, and a
 * cancel throws CancellationError. awaitTask runs each coroutine to its end, so the tests read in
 * sequence. Where the client gives up, the server's count of abandoned requests shows that the
 * transfer really stopped.
 */
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/HttpLineStream.h"
#include "platform/LineSplitter.h"
#include "support/LocalHttpServer.h"
#include "support/AwaitTask.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;

namespace {

// The stream is taken by value, so it lives in the coroutine across every wait. An empty optional
// marks the end, while an empty line is still a line and does not stop the loop.
QCoro::Task<QList<QByteArray>> readAllLines(std::unique_ptr<HttpLineStream> stream)
{
    QList<QByteArray> lines;
    while (auto line = co_await stream->nextLine())
        lines.append(*line);
    co_return lines;
}

// Reads lines until `cancelAfter` lines have come, then cancels and keeps reading.
QCoro::Task<QList<QByteArray>> readThenCancel(
    std::unique_ptr<HttpLineStream> stream, Cancellation cancellation, int cancelAfter)
{
    QList<QByteArray> lines;
    while (auto line = co_await stream->nextLine()) {
        lines.append(*line);
        // Equality makes the cancel happen once. Reading then goes on, so the next nextLine() has
        // to report it.
        if (lines.size() == cancelAfter)
            cancellation.cancel();
    }
    co_return lines;
}

HttpRequest get(const QUrl &url, std::chrono::milliseconds timeout = 5s)
{
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    return request;
}

// Takes out all complete lines after each piece, as a stream would, and asks finish() at the end
// for a last line without a terminator.
QList<QByteArray> splitAll(const QList<QByteArray> &pieces)
{
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (const QByteArray &piece : pieces) {
        splitter.append(piece);
        while (auto line = splitter.takeLine())
            lines.append(*line);
    }
    if (auto last = splitter.finish())
        lines.append(*last);
    return lines;
}

} // namespace

class HttpClientTest : public QObject
{
    Q_OBJECT

private slots:
    void linesEndAtEveryTerminatorWhereverTheBytesSplit_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("LF") << QByteArray("a\nbc\n") << QList<QByteArray> { "a", "bc" };
        QTest::newRow("CR LF") << QByteArray("a\r\nbc\r\n") << QList<QByteArray> { "a", "bc" };
        QTest::newRow("CR") << QByteArray("a\rbc\r") << QList<QByteArray> { "a", "bc" };
        // Read from the left: CR LF ends a, CR LF and LF each end an empty line, CR ends b, and
        // the last CR LF ends one more empty line.
        QTest::newRow("blank lines") << QByteArray("a\r\n\r\n\nb\r\r\n")
                                     << QList<QByteArray> { "a", "", "", "b", "" };
        // Only CR followed by LF is a pair. Here LF ends a, CR ends an empty line, and b is the
        // unterminated rest.
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QList<QByteArray> { "a", "", "b" };
        QTest::newRow("unterminated last") << QByteArray("a\r\nlast") << QList<QByteArray> { "a", "last" };
        QTest::newRow("utf-8") << QByteArray("数据\r\n完") << QList<QByteArray> { "数据", "完" };
        // No bytes give no lines, not one empty line.
        QTest::newRow("empty") << QByteArray() << QList<QByteArray> {};
    }
    void linesEndAtEveryTerminatorWhereverTheBytesSplit()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(splitAll({ body }), lines);
        // Tries every cut, with an empty piece on either side at the two ends. A cut between CR
        // and LF must still give one line end, and a cut inside a UTF-8 character must not damage
        // it.
        for (qsizetype cut = 0; cut <= body.size(); ++cut)
            QCOMPARE(splitAll({ body.left(cut), body.mid(cut) }), lines);
        QList<QByteArray> bytes;
        for (char byte : body)
            bytes.append(QByteArray(1, byte));
        QCOMPARE(splitAll(bytes), lines);
    }

    void longLinesKeepTheirNeighbours()
    {
        const QByteArray longLine(70000, 'x');
        // Both CR LF pairs are split between pieces, so the LF that opens the next piece must not
        // add an empty line before or after next.
        QCOMPARE(splitAll({ longLine + "\r", "\nnext\r", "\n" }), (QList<QByteArray> { longLine, "next" }));
        QCOMPARE(splitAll({ "a\n" + longLine + "\r\nnext" }), (QList<QByteArray> { "a", longLine, "next" }));
        QCOMPARE(
            splitAll({ longLine, longLine + "\n", "b\n" }), (QList<QByteArray> { longLine + longLine, "b" }));
    }

    void wholeFetchSendsTheRequestAndReturnsEveryStatus_data()
    {
        // Error statuses are returned to the caller like 200, with their body, and do not throw.
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("204") << 204;
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("407") << 407;
        QTest::newRow("418") << 418;
        QTest::newRow("500") << 500;
    }
    void wholeFetchSendsTheRequestAndReturnsEveryStatus()
    {
        QFETCH(int, status);
        LocalHttpServer server;
        // A 204 response has no body in HTTP, so none is sent or expected.
        server.enqueue(Reply::json(status == 204 ? QByteArray() : QByteArray(R"({"ok":1})"), status)
                           .header("X-Extra", "yes"));
        HttpRequest request = get(server.url(QStringLiteral("/path")));
        request.url.setQuery(QStringLiteral("message_id=a%20b"));
        request.method = "POST";
        request.body = "{\"x\":1}";
        request.setHeader("Content-Type", "application/json");
        // The double space inside the value must arrive unchanged. The space at its end is not
        // part of a header value in HTTP, so the server is expected to see none.
        request.setHeader("Authorization", "Bearer  tok ");

        const HttpClient::WholeResponse result = awaitTask(HttpClient::shared().fetchWhole(request, {}));
        QCOMPARE(result.response.statusCode, status);
        QCOMPARE(result.body, status == 204 ? QByteArray() : QByteArray(R"({"ok":1})"));
        // The response also carries other headers, so the pair is searched for and no position is
        // assumed.
        QVERIFY(std::find(result.response.headers.begin(), result.response.headers.end(),
                    std::pair<QByteArray, QByteArray>("X-Extra", "yes"))
            != result.response.headers.end());

        QCOMPARE(server.requestCount(), 1);
        const LocalHttpServer::Request &received = server.requests()[0];
        QCOMPARE(received.method, QByteArray("POST"));
        // The escaped space in the query must go out as %20, neither decoded nor escaped a second
        // time.
        QCOMPARE(received.target, QByteArray("/path?message_id=a%20b"));
        QCOMPARE(received.body, QByteArray("{\"x\":1}"));
        QCOMPARE(received.header("authorization"), QByteArray("Bearer  tok"));
    }

    void anAnswerThatIsNotHttpHasNoStatus()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("x.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain");
        // Closing flushes the text, so the fetch through the file URL finds it on disk.
        file.close();
        const HttpClient::WholeResponse result
            = awaitTask(HttpClient::shared().fetchWhole(get(QUrl::fromLocalFile(file.fileName())), {}));
        QVERIFY(!result.response.statusCode);
        QCOMPARE(result.body, QByteArray("plain"));
    }

    void silenceLongerThanTheTimeoutIsATransportFailure()
    {
        LocalHttpServer server;
        Reply reply = Reply::json("{}");
        // The reply is held for 10s and the request allows 150ms, so the timeout comes first by a
        // wide margin.
        reply.headDelay = 10s;
        server.enqueue(reply);
        try {
            awaitTask(HttpClient::shared().fetchWhole(get(server.url(), 150ms), {}));
            QFAIL("no timeout");
        } catch (const CancellationError &) {
            QFAIL("a timeout is no cancellation");
        } catch (const SystemError &error) {
            QCOMPARE(error.description(), QStringLiteral("请求超时。"));
        }
    }

    void refusedConnectionIsATransportFailure()
    {
        quint16 port;
        {
            // The server is created only to get a free port. Once it is destroyed at the end of
            // the block, nothing listens there and the connection is refused.
            LocalHttpServer closed;
            port = quint16(closed.url().port());
        }
        QUrl url(QStringLiteral("http://127.0.0.1/"));
        url.setPort(port);
        QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(HttpClient::shared().fetchWhole(get(url), {})));
    }

    void cancellingAWholeFetchAbortsIt()
    {
        LocalHttpServer server;
        Reply reply = Reply::json("{}");
        reply.headDelay = 10s;
        server.enqueue(reply);
        Cancellation cancellation;
        // Cancel once the request is in, so the server sees the client give up.
        connect(&server, &LocalHttpServer::requestReceived, this, [cancellation] { cancellation.cancel(); });
        QVERIFY_THROWS_EXCEPTION(
            CancellationError, awaitTask(HttpClient::shared().fetchWhole(get(server.url()), cancellation)));
        // The server notices the closed connection in its own time, so the count is waited for.
        QTRY_COMPARE(server.abandonedCount(), 1);

        QVERIFY_THROWS_EXCEPTION(
            CancellationError, awaitTask(HttpClient::shared().fetchWhole(get(server.url()), cancellation)));
        QCOMPARE(server.requestCount(), 1); // nothing is sent once cancelled
    }

    void streamDeliversLinesAsTheyArrive()
    {
        LocalHttpServer server;
        // The first two line ends are CR LF pairs split between pieces. They must give one and two
        // without empty lines between them; the empty line before four comes from the doubled LF.
        server.enqueue(Reply::eventStream(
            { { "one\r" }, { "\ntwo", 20ms }, { "\r", 20ms }, { "\nthree\n\nfour", 20ms } }));
        auto stream = awaitTask(HttpClient::shared().fetchLines(get(server.url()), {}));
        QCOMPARE(stream->response().statusCode, 200);
        QCOMPARE(awaitTask(readAllLines(std::move(stream))),
            (QList<QByteArray> { "one", "two", "three", "", "four" }));
    }

    void streamHeadArrivesBeforeTheBody()
    {
        LocalHttpServer server;
        // The first body bytes come after 10s, beyond the 5s default timeout, so fetchLines can
        // succeed only by returning as soon as the head is there.
        Reply reply = Reply::eventStream({ { "late\n", 10s } });
        reply.status = 503;
        server.enqueue(reply);
        auto stream = awaitTask(HttpClient::shared().fetchLines(get(server.url()), {}));
        QCOMPARE(stream->response().statusCode, 503);
        stream.reset(); // abandoning the stream ends the transfer
        QTRY_COMPARE(server.abandonedCount(), 1);
    }

    void stalledStreamTimesOutAfterItsLines()
    {
        LocalHttpServer server;
        // Both complete lines are delivered before the timeout is reported. The unterminated
        // partial is not handed out as a line, since the body never ended.
        Reply reply = Reply::eventStream({ { "first\nsecond\npartial" } });
        reply.end = Reply::End::stall;
        server.enqueue(reply);
        auto stream = awaitTask(HttpClient::shared().fetchLines(get(server.url(), 500ms), {}));
        QCOMPARE(awaitTask(stream->nextLine()), QByteArray("first"));
        QCOMPARE(awaitTask(stream->nextLine()), QByteArray("second"));
        try {
            awaitTask(stream->nextLine());
            QFAIL("no timeout");
        } catch (const CancellationError &) {
            QFAIL("a timeout is no cancellation");
        } catch (const SystemError &error) {
            QCOMPARE(error.description(), QStringLiteral("请求超时。"));
        }
    }

    void droppedStreamIsATransportFailure()
    {
        LocalHttpServer server;
        // Promises 100 bytes, sends a few, then resets the connection.
        Reply cut = Reply::eventStream({ { "first\n" }, { "sec", 20ms } });
        // The promised length is what tells a cut body from a finished one. Without an error, sec
        // would look like a valid last line.
        cut.header("Content-Length", "100");
        cut.end = Reply::End::drop;
        server.enqueue(cut);
        auto stream = awaitTask(HttpClient::shared().fetchLines(get(server.url()), {}));
        QCOMPARE(awaitTask(stream->nextLine()), QByteArray("first"));
        QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(stream->nextLine()));
    }

    void cancellingAStreamStopsItsLines()
    {
        LocalHttpServer server;
        // The first three lines arrive together, so c may already be waiting when the cancel comes
        // after b. It must not be delivered: the read throws instead.
        Reply reply = Reply::eventStream({ { "a\nb\nc\n" }, { "d\n", 200ms }, { "e\n", 200ms } });
        server.enqueue(reply);
        Cancellation cancellation;
        auto stream = awaitTask(HttpClient::shared().fetchLines(get(server.url()), cancellation));
        try {
            awaitTask(readThenCancel(std::move(stream), cancellation, 2));
            QFAIL("no cancellation");
        } catch (const CancellationError &) { }
        QTRY_COMPARE(server.abandonedCount(), 1);
    }

    void cancellingWhileWaitingForTheHead()
    {
        LocalHttpServer server;
        Reply reply = Reply::eventStream({ { "a\n" } });
        // The head is held back, so the cancel arrives while fetchLines itself is waiting and no
        // stream exists yet.
        reply.headDelay = 10s;
        server.enqueue(reply);
        Cancellation cancellation;
        connect(&server, &LocalHttpServer::requestReceived, this, [cancellation] { cancellation.cancel(); });
        QVERIFY_THROWS_EXCEPTION(
            CancellationError, awaitTask(HttpClient::shared().fetchLines(get(server.url()), cancellation)));
        QTRY_COMPARE(server.abandonedCount(), 1);
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
