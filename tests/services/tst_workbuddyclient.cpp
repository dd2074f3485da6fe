/*
 * Drives WorkBuddyClient against a local HTTP server and compares its results, error texts and
 * requests with exact expectations. The waiting tests put a script of history bodies in
 * m_histories, build a client with clientFor(), and run wait(), which turns the end of the reply
 * task into an Outcome. The single-request and submit tests queue their answers on the server
 * instead, and queued answers are served before the scripted handler is asked. replyText() is also
 * tested directly on hand-built entries, without any HTTP.
 */
#include "platform/Error.h"
#include "services/WorkBuddyClient.h"
#include "support/LocalHttpServer.h"
#include "support/AwaitTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;
using Entry = WorkBuddyClient::HistoryEntry;

namespace {

// Holds characters with a meaning in URLs, so the request target shows whether the client escapes
// the ID before putting it into the query.
const QString sentID = QStringLiteral("m+1 &=/");
// Expected when a user entry with another ID turns up before any answer text. If text has already
// arrived, that text is returned instead.
const QString otherDevice
    = QStringLiteral("WorkBuddy 助理收到了其他设备的消息，请在 WorkBuddy 中查看这次任务。");
// Expected when the deadline passes without any answer text. With text in hand the deadline is not
// an error, see deadlineReturnsTextStillGrowing().
const QString timedOut
    = QStringLiteral("WorkBuddy 已接收任务，回复等待超时。可在 WorkBuddy 中查看执行进度。");
const QString offline = QStringLiteral("WorkBuddy 本地助理离线。请打开 WorkBuddy 并检查助理连接。");

using Pieces = std::initializer_list<const char *>;

// Builds one history entry as the server would send it, with content as an array of strings. The
// four fields are written on every call, so rows about a missing field spell out their JSON by
// hand.
QJsonObject entry(const QString &id, const char *role, Pieces pieces, const char *type = "text")
{
    QJsonArray content;
    for (const char *piece : pieces)
        content.append(QString::fromUtf8(piece));
    return { { QStringLiteral("message_id"), id }, { QStringLiteral("role"), QString::fromUtf8(role) },
        { QStringLiteral("content"), content }, { QStringLiteral("msg_type"), QString::fromUtf8(type) } };
}

// The user entry carries the submitted ID, which keeps it from counting as a message of another
// device.
QJsonObject sent()
{
    return entry(sentID, "user", { "任务" });
}

QJsonObject assistant(Pieces pieces, const char *type = "text")
{
    // Numbers the assistant entries across all tests, so equal text in two successive histories
    // arrives under different IDs. The expected updates therefore depend on the text and not on
    // the entry IDs.
    static int next = 0;
    return entry(QStringLiteral("a-") + QString::number(++next), "assistant", pieces, type);
}

// Wraps data the way the service answers; code 0 stands for success, and a test passes another
// code to provoke a refusal.
QByteArray envelope(const QJsonObject &data, int code = 0)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("data"), data } })
        .toJson(QJsonDocument::Compact);
}

QByteArray history(QJsonArray messages)
{
    return envelope({ { QStringLiteral("messages"), messages } });
}

QByteArray status(bool online)
{
    return envelope({ { QStringLiteral("online"), online } });
}

// The end of one wait. A failed or cancelled wait leaves result empty, but updates keeps the texts
// reported before it ended.
struct Outcome
{
    QString result;
    QString error;
    bool cancelled = false;
    QStringList updates;
};

} // namespace

class WorkBuddyClientTest : public QObject
{
    Q_OBJECT

    // Answers history requests from a script; the last history repeats.
    QList<QByteArray> m_histories;
    // Counts answered history requests and doubles as the index into m_histories; clientFor()
    // resets it.
    int m_historyRequests = 0;

    // The handler reads m_histories at request time, so a test has to fill the list before it
    // starts the wait. The server must stay alive for as long as the client is used.
    WorkBuddyClient clientFor(LocalHttpServer &server)
    {
        m_historyRequests = 0;
        server.setHandler([this](const LocalHttpServer::Request &request) {
            if (request.url().path().endsWith(QLatin1StringView("/message")) && request.method == "GET") {
                // The default argument is evaluated on every request, even when the index is in
                // range, so m_histories must not be empty here. With three histories, request
                // index 5 gets the third one again.
                const QByteArray body = m_histories.value(m_historyRequests, m_histories.last());
                ++m_historyRequests;
                return Reply::json(body);
            }
            // Anything other than a GET of the message path gets a 404, so a status check or a
            // submit needs its own queued answer.
            return Reply::json("{}", 404);
        });
        WorkBuddyClient client;
        client.baseURL = server.url(QStringLiteral("/openapi/v2/localassistant"));
        // The 10 ms is the poll interval and the 120 ms the quiet period that
        // replyGrowsThenSettles() calculates with. Tests that need another deadline or interval
        // change the returned client before waiting.
        client.timing = { 10s, 10ms, 120ms, 5s };
        return client;
    }

    // Runs reply() to its end and records how it ended. Cancellation becomes a flag and an Error
    // its description; an exception of another type would leave this helper and fail the test.
    Outcome wait(const WorkBuddyClient &client)
    {
        Outcome outcome;
        try {
            // The callback keeps each text it is given, repeats included, so a client that reports
            // an unchanged text makes the update comparisons fail.
            outcome.result = awaitTask(client.reply(sentID, QStringLiteral("wb-token"),
                [&](const QString &text) { outcome.updates.append(text); }));
        } catch (const CancellationError &) {
            outcome.cancelled = true;
        } catch (const Error &error) {
            outcome.error = error.description();
        }
        return outcome;
    }

private slots:
    // Each row gives a history, the text expected from it, and whether a user entry of another
    // device was met.
    void turnText_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("otherUser");
        // The empty piece is dropped and not joined, otherwise four line breaks would separate the
        // two texts. The thinking entry adds nothing.
        QTest::newRow("pieces joined by a blank line") << QJsonArray { sent(),
            assistant({ "第一段", "", "第二段" }), assistant({ "思考中" }, "thinking") }
                                                       << QStringLiteral("第一段\n\n第二段") << false;
        // A tool entry between two answers is skipped without ending the turn, and pieces of
        // different entries are joined like pieces of one.
        QTest::newRow("pieces across entries") << QJsonArray { sent(), assistant({ "a" }),
            entry(QStringLiteral("t"), "tool", { "x" }), assistant({ "b" }) }
                                               << QStringLiteral("a\n\nb") << false;
        QTest::newRow("only the submitted message") << QJsonArray { sent() } << QString() << false;
        // The foreign user entry ends the turn: "a" is kept, while "b" belongs to the other
        // device's question.
        QTest::newRow("another device after the answer") << QJsonArray { sent(), assistant({ "a" }),
            entry(QStringLiteral("u2"), "user", { "q" }), assistant({ "b" }) }
                                                         << QStringLiteral("a") << true;
        // Here the foreign entry comes first, so nothing after it counts, not even the answer that
        // follows the submitted message.
        QTest::newRow("another device before any answer")
            << QJsonArray { entry(QStringLiteral("u2"), "user", { "q" }), sent(), assistant({ "b" }) }
            << QString() << true;
        // The submitted entry is skipped wherever it stands and does not mark the start of the
        // turn, so "a" before it is still part of the text.
        QTest::newRow("submitted message anywhere is left out") << QJsonArray { assistant({ "a" }), sent(),
            assistant({ "b" }) } << QStringLiteral("a\n\nb") << false;
    }
    void turnText()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(QString, text);
        QFETCH(bool, otherUser);
        // The entries are converted by hand, which keeps the client's own JSON decoding out of
        // this test; waitEnds() covers that part.
        QList<Entry> list;
        for (const QJsonValue &value : entries) {
            const QJsonObject object = value.toObject();
            QStringList content;
            for (const QJsonValue &piece : object.value(QStringLiteral("content")).toArray())
                content.append(piece.toString());
            list.append({ object.value(QStringLiteral("message_id")).toString(),
                object.value(QStringLiteral("role")).toString(), content,
                object.value(QStringLiteral("msg_type")).toString() });
        }
        bool other = false;
        QCOMPARE(WorkBuddyClient::replyText(list, sentID, &other), text);
        QCOMPARE(other, otherUser);
    }

    // The text grows over three histories and then repeats. The quiet period of 120 ms has room
    // for 12 polls of 10 ms; half of them are required on top of the first three, so at least 9
    // requests must arrive.
    void replyGrowsThenSettles()
    {
        LocalHttpServer server;
        m_histories = { history({ sent() }), history({ sent(), assistant({ "A" }) }),
            history({ sent(), assistant({ "A", "", "B" }), assistant({ "x" }, "tool_call") }) };
        const WorkBuddyClient client = clientFor(server);
        const Outcome outcome = wait(client);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.result, QStringLiteral("A\n\nB"));
        // The first history has no answer and the repeated ones bring nothing new, so two updates
        // remain. The tool_call entry leaves no trace in the text.
        QCOMPARE(outcome.updates, (QStringList { QStringLiteral("A"), QStringLiteral("A\n\nB") }));
        // Unchanged polls continue the wait until the quiet period has passed.
        QVERIFY2(m_historyRequests >= 3 + 120 / 10 / 2, qPrintable(QString::number(m_historyRequests)));

        const LocalHttpServer::Request &request = server.requests()[0];
        QCOMPARE(request.method, QByteArray("GET"));
        // The plus sign must become %2B and the space %20, because a bare plus in a query is often
        // decoded as a space.
        QCOMPARE(
            request.target, QByteArray("/openapi/v2/localassistant/message?message_id=m%2B1%20%26%3D%2F"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer wb-token"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
    }

    void waitEnds_data()
    {
        QTest::addColumn<QList<QByteArray>>("histories");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests"); // -1: not checked
        // Exactly two requests show that the wait ends as soon as the other device appears;
        // sitting out the quiet period would have taken more polls.
        QTest::newRow("another device after text")
            << QList<QByteArray> { history({ sent(), assistant({ "A" }) }),
                   history({ sent(), assistant({ "A" }), entry(QStringLiteral("u2"), "user", { "q" }) }) }
            << QStringLiteral("A") << QString() << 2;
        QTest::newRow("another device without text") << QList<QByteArray> { history({ sent() }),
            history({ sent(), entry(QStringLiteral("u2"), "user", { "q" }) }) }
                                                     << QString() << otherDevice << 2;
        // An empty piece and an image entry are not answer text, so this runs into the deadline.
        // The number of polls until then depends on timing and is not checked.
        QTest::newRow("only the submitted message until the deadline")
            << QList<QByteArray> { history({ sent(), assistant({ "" }), assistant({ "x" }, "image") }) }
            << QString() << timedOut << -1;
        // The messages value is malformed too, yet the refusal is expected: the code has to be
        // judged before the data is decoded.
        QTest::newRow("refusal code 3")
            << QList<QByteArray> { R"({"code":3,"data":{"messages":"not a list"}})" } << QString()
            << QStringLiteral("WorkBuddy 拒绝了请求（代码 3）。请检查授权范围和助理状态。") << 1;
        // Success without data is treated as a refusal that names code 0, not as a format error.
        QTest::newRow("code 0 with null data")
            << QList<QByteArray> { R"({"code":0,"data":null})" } << QString()
            << QStringLiteral("WorkBuddy 拒绝了请求（代码 0）。请检查授权范围和助理状态。") << 1;
        // One incomplete entry makes the whole history unreadable; it is not skipped like an entry
        // of another type.
        QTest::newRow("entry without msg_type") << QList<
            QByteArray> { R"({"code":0,"data":{"messages":[{"message_id":"1","role":"assistant","content":["a"]}]}})" }
                                                << QString()
                                                << QStringLiteral("未能读取数据，因为它的格式不正确。") << 1;
        QTest::newRow("envelope without code")
            << QList<QByteArray> { R"({"data":{"messages":[]}})" } << QString()
            << QStringLiteral("未能读取数据，因为它的格式不正确。") << 1;
    }
    void waitEnds()
    {
        QFETCH(QList<QByteArray>, histories);
        QFETCH(QString, result);
        QFETCH(QString, error);
        QFETCH(int, requests);
        LocalHttpServer server;
        m_histories = histories;
        WorkBuddyClient client = clientFor(server);
        // Keeps the row that waits for the deadline short. The other rows end on their first or
        // second answer, well before it.
        client.timing.deadline = 1s;
        const Outcome outcome = wait(client);
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.result, result);
        if (requests >= 0)
            QCOMPARE(m_historyRequests, requests);
    }

    // A text that changes with each poll restarts the quiet period, so only the deadline can end
    // this wait, and it must return the latest text.
    void deadlineReturnsTextStillGrowing()
    {
        LocalHttpServer server;
        m_histories.clear();
        // The 200 histories outlast the wait: 600 ms at 10 ms a poll allows about 60 requests, so
        // the last history does not start to repeat. The temporary byte array lives until the end
        // of the full expression, which covers the use of its pointer.
        for (int i = 1; i <= 200; ++i)
            m_histories.append(history({ sent(), assistant({ QByteArray(i, 'x').constData() }) }));
        WorkBuddyClient client = clientFor(server);
        client.timing.deadline = 600ms;
        const Outcome outcome = wait(client);
        QCOMPARE(outcome.error, QString());
        QVERIFY(!outcome.result.isEmpty());
        QCOMPARE(outcome.result, outcome.updates.last());
        // Each history is longer than the one before, so each request must have produced exactly
        // one update.
        QCOMPARE(outcome.updates.size(), m_historyRequests);
    }

    void failingStatusStopsPolling()
    {
        LocalHttpServer server;
        WorkBuddyClient client = clientFor(server);
        // The body is a valid history with an answer. An empty update list therefore shows that
        // the status is judged before the body is read.
        server.enqueue(Reply::json(history({ sent(), assistant({ "A" }) }), 401));
        const Outcome outcome = wait(client);
        QCOMPARE(outcome.error, QStringLiteral("WorkBuddy 凭据无效或已过期，请打开配置更新。"));
        QVERIFY(outcome.updates.isEmpty());
        QCOMPARE(server.requestCount(), 1);
    }

    void cancellingWhileWaiting()
    {
        LocalHttpServer server;
        m_histories = { history({ sent() }) };
        WorkBuddyClient client = clientFor(server);
        client.timing.poll = 20ms;
        // Cancelled while the client waits for the answer to its second poll:
        // it has not sent a third, and the wait ends without sending one.
        const Cancellation cancellation = client.cancellation;
        // The captured copy shares its state with the client's own cancellation, so cancelling it
        // ends the running wait.
        connect(&server, &LocalHttpServer::requestReceived, this, [&server, cancellation] {
            if (server.requestCount() == 2)
                cancellation.cancel();
        });
        QVERIFY(wait(client).cancelled);
        QCOMPARE(server.requestCount(), 2);
    }

    // The rows separate three failures: an assistant that is offline, a refusal by code or missing
    // data, and data that lacks the online field.
    void check_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("online") << status(true) << QString();
        QTest::newRow("offline") << status(false) << offline;
        QTest::newRow("code 0 without data") << QByteArray(
            R"({"code":0})") << QStringLiteral("WorkBuddy 拒绝了请求（代码 0）。请检查授权范围和助理状态。");
        // The assistant is reported as online, but the nonzero code decides.
        QTest::newRow("code 3") << envelope({ { QStringLiteral("online"), true } },
            3) << QStringLiteral("WorkBuddy 拒绝了请求（代码 3）。请检查授权范围和助理状态。");
        QTest::newRow("online missing")
            << envelope({}) << QStringLiteral("未能读取数据，因为它的格式不正确。");
    }
    void check()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        LocalHttpServer server;
        server.enqueue(Reply::json(body));
        const WorkBuddyClient client = clientFor(server);
        // Refusals arrive as AppError and format errors as SystemError, which give their text
        // through different methods. If nothing is thrown, the row must be one without an expected
        // error.
        try {
            awaitTask(client.check(QStringLiteral("t")));
            QVERIFY(error.isEmpty());
        } catch (const AppError &failure) {
            QCOMPARE(failure.message(), error);
        } catch (const SystemError &failure) {
            QCOMPARE(failure.description(), error);
        }
        QCOMPARE(server.requests()[0].method, QByteArray("GET"));
        QCOMPARE(server.requests()[0].target, QByteArray("/openapi/v2/localassistant"));
    }

    void submitWhileOfflinePostsNothing()
    {
        LocalHttpServer server;
        server.enqueue(Reply::json(status(false)));
        // This second answer would let a POST succeed, so a client that skips the offline check
        // reaches the failure below and does not stop for want of a reply.
        server.enqueue(Reply::json(envelope({ { QStringLiteral("message_id"), QStringLiteral("never") } })));
        const WorkBuddyClient client = clientFor(server);
        try {
            awaitTask(client.submit(QStringLiteral("任务"), QStringLiteral("t")));
            QFAIL("submitted");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), offline);
        }
        QCOMPARE(server.requestCount(), 1);
    }

    // submit() asks for the status first and posts afterwards, so the answers are queued in that
    // order and the POST is the second recorded request.
    void submitPostsTheTextUnchanged()
    {
        LocalHttpServer server;
        server.enqueue(Reply::json(status(true)));
        server.enqueue(Reply::json(envelope({ { QStringLiteral("message_id"), QStringLiteral("msg-42") } })));
        const WorkBuddyClient client = clientFor(server);
        // Line break, quotes, backslash and tab all need escaping in JSON; parsing the body must
        // give back the same string.
        const QString text = QStringLiteral("第一行\n\"引号\" \\ 与 \t制表");
        QCOMPARE(awaitTask(client.submit(text, QStringLiteral("t"))), QStringLiteral("msg-42"));
        QCOMPARE(server.requestCount(), 2);
        const LocalHttpServer::Request &post = server.requests()[1];
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.target, QByteArray("/openapi/v2/localassistant/message"));
        QCOMPARE(post.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(post.body).object();
        // No field may be sent besides the two checked next.
        QCOMPARE(body.size(), 2);
        QCOMPARE(body.value(QStringLiteral("content")).toString(), text);
        QCOMPARE(body.value(QStringLiteral("msg_type")).toString(), QStringLiteral("text"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(WorkBuddyClientTest)
#include "tst_workbuddyclient.moc"
