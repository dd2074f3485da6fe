#include "platform/Error.h"
#include "services/DeepSeekClient.h"
#include "support/LocalHttpServer.h"
#include "support/AwaitTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;

namespace {

QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

QByteArray chunk(const char *content)
{
    return QByteArray(R"(data: {"id":"x","choices":[{"index":0,"delta":{"content":")") + content
        + R"("},"finish_reason":null}]})";
}

// Outcome of one streamed reply: the result or the error text, and every update.
struct Outcome
{
    QString result;
    QString error;
    bool cancelled = false;
    QStringList updates;
};

Outcome streamReply(const DeepSeekClient &client, QList<Message> conversation = {},
    std::function<void(const QString &)> onUpdate = {})
{
    Outcome outcome;
    try {
        outcome.result = awaitTask(client.reply(conversation, QStringLiteral("deepseek-flash"),
            QStringLiteral("sk-test"), [&](const QString &text) {
                outcome.updates.append(text);
                if (onUpdate)
                    onUpdate(text);
            }));
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (const Error &error) {
        outcome.error = error.description();
    }
    return outcome;
}

} // namespace

class DeepSeekClientTest : public QObject
{
    Q_OBJECT

    DeepSeekClient clientFor(const LocalHttpServer &server, std::chrono::milliseconds updateInterval = 0ms)
    {
        DeepSeekClient client;
        client.baseURL = server.url();
        client.timing.updateInterval = updateInterval;
        client.timing.requestTimeout = 5s;
        return client;
    }

private slots:
    void streams_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("updates");
        const QString decoding = QStringLiteral("未能读取数据，因为它的格式不正确。");
        const QString early = QStringLiteral("DeepSeek 的回复连接提前结束。");
        const QString empty = QStringLiteral("DeepSeek 没有返回文本回复。");

        QTest::newRow("skips everything but data lines")
            << QByteArray(": keep-alive\n\nevent: message\nid: 7\nretry: 10\n" + chunk("Hel") + "\n\n"
                   + "Data: {\"choices\":[]}\n" + chunk("lo") + "\n\ndata: [DONE]\n\n")
            << "Hello" << QString() << texts({ "Hel", "Hello", "Hello" });
        QTest::newRow("DONE without a space")
            << QByteArray(chunk("a") + "\ndata:[DONE]\n") << "a" << QString() << texts({ "a", "a" });
        QTest::newRow("DONE among tabs and spaces")
            << QByteArray(chunk("a") + "\ndata: \t[DONE] \t\n") << "a" << QString() << texts({ "a", "a" });
        QTest::newRow("DONE followed by more is a payload")
            << QByteArray(chunk("a") + "\ndata: [DONE] x\n") << QString() << decoding << texts({ "a" });
        QTest::newRow("CR line ends") << QByteArray(chunk("a") + "\r" + chunk("b") + "\rdata: [DONE]\r")
                                      << "ab" << QString() << texts({ "a", "ab", "ab" });
        QTest::newRow("no content adds nothing")
            << QByteArray("data: {\"choices\":[]}\ndata: {\"choices\":[{\"delta\":{}}]}\n"
                          "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
                   + chunk("x") + "\ndata: [DONE]\n")
            << "x" << QString() << texts({ "x", "x" });
        QTest::newRow("empty content still updates")
            << QByteArray(chunk("x") + "\n" + chunk("") + "\ndata: [DONE]\n") << "x" << QString()
            << texts({ "x", "x", "x" });
        QTest::newRow("only the first choice counts") << QByteArray(
            "data: {\"choices\":[{\"delta\":{\"content\":\"1\"}},{\"delta\":{\"content\":\"2\"}}]}\n"
            "data: [DONE]\n") << "1" << QString() << texts({ "1", "1" });
        QTest::newRow("a later choice without delta fails") << QByteArray(
            "data: {\"choices\":[{\"delta\":{\"content\":\"1\"}},{\"index\":1}]}\ndata: [DONE]\n")
                                                            << QString() << decoding << QStringList();
        QTest::newRow("content of the wrong type fails")
            << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n") << QString() << decoding
            << QStringList();
        QTest::newRow("malformed payload after text")
            << QByteArray(chunk("a") + "\ndata: {\"choices\":[\n" + chunk("b") + "\ndata: [DONE]\n")
            << QString() << decoding << texts({ "a" });
        QTest::newRow("ends early after text") << QByteArray(chunk("par") + "\n" + chunk("tial")) << QString()
                                               << early << texts({ "par", "partial", "partial" });
        QTest::newRow("ends before anything") << QByteArray() << QString() << early << texts({ "" });
        const QByteArray longText(100000, 'y');
        QTest::newRow("long payload")
            << QByteArray(chunk(longText.constData()) + "\r\ndata: [DONE]\r\n")
            << QString::fromLatin1(longText) << QString()
            << QStringList { QString::fromLatin1(longText), QString::fromLatin1(longText) };
        QTest::newRow("long malformed payload")
            << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"" + longText + "\n") << QString()
            << decoding << QStringList();
        QTest::newRow("DONE without text") << QByteArray(": hi\ndata: [DONE]\n" + chunk("late") + "\n")
                                           << QString() << empty << texts({ "" });
    }
    void streams()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, error);
        QFETCH(QStringList, updates);
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { body } }));
        const Outcome outcome = streamReply(clientFor(server));
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.result, result);
        QCOMPARE(outcome.updates, updates);
    }

    void streamSplitAtEveryByte()
    {
        const QByteArray body
            = ": c\r\n" + chunk("你好") + "\r\n\r\n" + chunk(", 世界") + "\r\ndata:[DONE]\r\n";
        LocalHttpServer server;
        for (qsizetype cut = 1; cut < body.size(); ++cut)
            server.enqueue(Reply::eventStream({ { body.left(cut) }, { body.mid(cut), 3ms } }));
        const DeepSeekClient client = clientFor(server, 10s);
        for (qsizetype cut = 1; cut < body.size(); ++cut) {
            const Outcome outcome = streamReply(client);
            QVERIFY2(outcome.error.isEmpty(), qPrintable(QString::number(cut) + outcome.error));
            QCOMPARE(outcome.result, QStringLiteral("你好, 世界"));
            QCOMPARE(outcome.updates.last(), QStringLiteral("你好, 世界"));
        }
    }

    void updatesAreThrottled()
    {
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { chunk("a") + "\n" }, { chunk("b") + "\n", 20ms },
            { chunk("c") + "\n", 20ms }, { "data: [DONE]\n", 20ms } }));
        // The first piece always updates; later ones wait for the interval; the
        // final update carries everything.
        const Outcome outcome = streamReply(clientFor(server, 10s));
        QCOMPARE(outcome.updates, (texts({ "a", "abc" })));
        QCOMPARE(outcome.result, QStringLiteral("abc"));
    }

    void requestCarriesTheConversation()
    {
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { chunk("ok") + "\ndata: [DONE]\n" } }));
        Message question;
        question.text = QStringLiteral("第一个\n\"问题\"");
        question.files = { AttachedText { QStringLiteral("a.txt"), QStringLiteral("内容") } };
        Message answer;
        answer.role = Message::Role::assistant;
        answer.text = QStringLiteral("回答");
        Message followUp;
        followUp.text = QStringLiteral("再问");
        QCOMPARE(streamReply(clientFor(server), { question, answer, followUp }).result, QStringLiteral("ok"));

        QCOMPARE(server.requestCount(), 1);
        const LocalHttpServer::Request &request = server.requests()[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/chat/completions"));
        QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("deepseek-flash"));
        QCOMPARE(body.value(QStringLiteral("stream")), QJsonValue(true));
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 3);
        const QStringList roles = texts({ "user", "assistant", "user" });
        const QList<Message> sent { question, answer, followUp };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages[i].toObject().value(QStringLiteral("role")).toString(), roles[i]);
            QCOMPARE(
                messages[i].toObject().value(QStringLiteral("content")).toString(), sent[i].promptText());
            QCOMPARE(messages[i].toObject().size(), 2);
        }
    }

    void failingStatusNeverReadsTheBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。");
        QTest::newRow("402") << 402 << QStringLiteral("DeepSeek 账户余额不足。");
        QTest::newRow("403") << 403 << QStringLiteral("DeepSeek 授权不足，请检查凭据的权限。");
        QTest::newRow("429") << 429 << QStringLiteral("DeepSeek 请求过于频繁，请稍后再试。");
        QTest::newRow("400") << 400 << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("404") << 404 << QStringLiteral("DeepSeek 请求失败（HTTP 404）。");
        QTest::newRow("407") << 407 << QStringLiteral("DeepSeek 请求失败（HTTP 407）。");
        QTest::newRow("418") << 418 << QStringLiteral("DeepSeek 请求失败（HTTP 418）。");
        QTest::newRow("500") << 500 << QStringLiteral("DeepSeek 请求失败（HTTP 500）。");
        QTest::newRow("503") << 503 << QStringLiteral("DeepSeek 请求失败（HTTP 503）。");
    }
    void failingStatusNeverReadsTheBody()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        LocalHttpServer server;
        // Bodies that would decode (or fail to) if anything read them.
        Reply stream = Reply::eventStream({ { chunk("secret") + "\ndata: [DONE]\n" } });
        stream.status = status;
        server.enqueue(stream);
        server.enqueue(Reply::json(R"({"data":[{"id":"m"}]})", status));
        server.enqueue(Reply::json("not json", status));
        const DeepSeekClient client = clientFor(server);

        const Outcome outcome = streamReply(client);
        QCOMPARE(outcome.error, message);
        QVERIFY(outcome.updates.isEmpty());
        for (int i = 0; i < 2; ++i) {
            try {
                if (i == 0)
                    awaitTask(client.models(QStringLiteral("k")));
                else
                    awaitTask(client.balance(QStringLiteral("k")));
                QFAIL("no failure");
            } catch (const AppError &error) {
                QCOMPARE(error.message(), message);
            }
        }
    }

    void stalledStreamTimesOut()
    {
        LocalHttpServer server;
        Reply reply = Reply::eventStream({ { chunk("a") + "\n" } });
        reply.end = Reply::End::stall;
        server.enqueue(reply);
        DeepSeekClient client = clientFor(server);
        client.timing.requestTimeout = 500ms;
        const Outcome outcome = streamReply(client);
        QCOMPARE(outcome.error, QStringLiteral("请求超时。"));
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.updates, texts({ "a" }));
    }

    void cancellingMidStream()
    {
        LocalHttpServer server;
        server.enqueue(Reply::eventStream(
            { { chunk("a") + "\n" }, { chunk("b") + "\n", 300ms }, { "data: [DONE]\n" } }));
        DeepSeekClient client = clientFor(server);
        const Cancellation cancellation = client.cancellation;
        const Outcome outcome
            = streamReply(client, {}, [cancellation](const QString &) { cancellation.cancel(); });
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.updates, texts({ "a" }));
        QTRY_COMPARE(server.abandonedCount(), 1);
    }

    void balance()
    {
        LocalHttpServer server;
        server.enqueue(Reply::json(
            R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"110.00","granted_balance":"0.00"}]})"));
        server.enqueue(
            Reply::json(R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":110}]})"));
        DeepSeekClient client = clientFor(server);
        const DeepSeekBalance balance = awaitTask(client.balance(QStringLiteral("k")));
        QVERIFY(balance.isAvailable);
        QCOMPARE(balance.balanceInfos.value(0).displayAmount(), QStringLiteral("¥110.00"));
        QCOMPARE(server.requests()[0].method, QByteArray("GET"));
        QCOMPARE(server.requests()[0].target, QByteArray("/user/balance"));
        QCOMPARE(server.requests()[0].header("accept"), QByteArray("application/json"));
        QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(client.balance(QStringLiteral("k"))));

        // The balance gives up after its own, shorter silence.
        Reply slow = Reply::json("{}");
        slow.headDelay = 10s;
        server.enqueue(slow);
        client.timing.balanceTimeout = 150ms;
        try {
            awaitTask(client.balance(QStringLiteral("k")));
            QFAIL("no timeout");
        } catch (const SystemError &error) {
            QCOMPARE(error.description(), QStringLiteral("请求超时。"));
        }
    }

    void models_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("error");
        QTest::newRow("unique and sorted") << QByteArray(
            R"({"object":"list","data":[{"id":"b","owned_by":"x"},{"id":"a"},{"id":"b"},{"id":"A"}]})")
                                           << texts({ "A", "a", "b" }) << QString();
        QTest::newRow("empty list") << QByteArray(R"({"data":[]})") << QStringList()
                                    << QStringLiteral("DeepSeek 没有返回可用模型。");
        QTest::newRow("no data") << QByteArray(R"({"models":[{"id":"a"}]})") << QStringList()
                                 << QStringLiteral("未能读取数据，因为它的格式不正确。");
        QTest::newRow("id not a string") << QByteArray(R"({"data":[{"id":1}]})") << QStringList()
                                         << QStringLiteral("未能读取数据，因为它的格式不正确。");
    }
    void models()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, error);
        LocalHttpServer server;
        server.enqueue(Reply::json(body));
        try {
            QCOMPARE(awaitTask(clientFor(server).models(QStringLiteral("k"))), ids);
            QVERIFY(error.isEmpty());
        } catch (const Error &failure) {
            QCOMPARE(failure.description(), error);
        }
        QCOMPARE(server.requests()[0].target, QByteArray("/models"));
    }
};

QTEST_GUILESS_MAIN(DeepSeekClientTest)
#include "tst_deepseekclient.moc"
