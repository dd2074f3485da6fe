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

QByteArray reasoningChunk(const char *reasoning)
{
    return QByteArray(R"(data: {"choices":[{"index":0,"delta":{"content":null,"reasoning_content":")")
        + reasoning + R"("},"finish_reason":null}]})";
}

// Everything one call of answer() gave: the answer or the error, every
// update, and every retry notice.
struct Answered
{
    DeepSeekClient::Answer answer;
    QString error;
    bool cancelled = false;
    QList<DeepSeekClient::Progress> updates;
    QList<std::optional<DeepSeekClient::Retry>> notices;
};

Answered streamAnswer(const DeepSeekClient &client, bool thinking = true,
    std::function<void(const std::optional<DeepSeekClient::Retry> &)> onNotice = {})
{
    Answered outcome;
    try {
        outcome.answer = awaitTask(client.answer({}, QStringLiteral("deepseek-flash"), thinking,
            QStringLiteral("sk-test"),
            [&](const DeepSeekClient::Progress &progress) { outcome.updates.append(progress); },
            [&](const std::optional<DeepSeekClient::Retry> &retry) {
                outcome.notices.append(retry);
                if (onNotice)
                    onNotice(retry);
            }));
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (const Error &error) {
        outcome.error = error.description();
    }
    return outcome;
}

QString noticeText(const std::optional<DeepSeekClient::Retry> &retry)
{
    return retry ? QStringLiteral("%1s %2/%3").arg(retry->seconds).arg(retry->number).arg(retry->of)
                 : QStringLiteral("over");
}

QStringList noticeTexts(const QList<std::optional<DeepSeekClient::Retry>> &notices)
{
    QStringList texts;
    for (const auto &retry : notices)
        texts.append(noticeText(retry));
    return texts;
}

Reply refused(int status, QByteArray message = "Server overloaded")
{
    return Reply::json(R"({"error":{"message":")" + message + R"("}})", status);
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
        client.timing.second = 1ms;
        client.timing.jitter = 0;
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

    // The first line is always the application's own text for the status; the
    // service's explanation follows on a line of its own, as plain text.
    // Reasoning, then the answer, then the usage chunk, cut in awkward places.
    void reasoningAnswerAndUsage()
    {
        const QByteArray usage = R"(data: {"choices":[],"usage":{"prompt_tokens":1234,)"
                                 R"("prompt_cache_hit_tokens":1000,"prompt_cache_miss_tokens":234,)"
                                 R"("completion_tokens":567,"total_tokens":1801,)"
                                 R"("completion_tokens_details":{"reasoning_tokens":321}}})";
        const QByteArray stream = ": keep-alive\n\n" + reasoningChunk("先想") + "\n\n" + reasoningChunk("一想")
            + "\n\n" + chunk("答") + "\n\n"
            + R"(data: {"choices":[{"index":0,"delta":{"content":"案"},"finish_reason":"stop"}],"usage":null})"
            + "\n\n" + usage + "\n\ndata: [DONE]\n\n";
        // Cut inside the first reasoning word, inside a key, and inside the
        // usage; the model thinks for a while before it answers.
        const qsizetype first = stream.indexOf("先想") + 1;
        const qsizetype second = stream.indexOf("content\":\"答") + 3;
        const qsizetype third = stream.indexOf("cache_hit") + 4;
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { stream.left(first) }, { stream.mid(first, second - first), 20ms },
            { stream.mid(second, third - second), 150ms }, { stream.mid(third), 20ms } }));
        const Answered outcome = streamAnswer(clientFor(server));

        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.answer.text, QStringLiteral("答案"));
        QCOMPARE(outcome.answer.reasoning, QStringLiteral("先想一想"));
        QVERIFY(!outcome.answer.truncated);
        QVERIFY(outcome.answer.thought);
        QVERIFY2(*outcome.answer.thought >= 100ms, qPrintable(QString::number(outcome.answer.thought->count())));
        const TokenUsage expected { 1234, 1000, 234, 567, 321 };
        QCOMPARE(outcome.answer.usage, std::optional<TokenUsage>(expected));
        QCOMPARE(outcome.answer.usage->summary(),
            QStringLiteral("输入 1,234 · 缓存命中 1,000 · 输出 567 · 思考 321"));

        // Reasoning shows as it grows, without a duration; the answer's first
        // piece carries the duration, and the reasoning never mixes into the text.
        QVERIFY(!outcome.updates.isEmpty());
        QCOMPARE(outcome.updates.first().text, QString());
        QVERIFY(outcome.updates.first().reasoning.startsWith(QStringLiteral("先")));
        QVERIFY(!outcome.updates.first().thought);
        for (const DeepSeekClient::Progress &progress : outcome.updates)
            QCOMPARE(progress.thought.has_value(), !progress.text.isEmpty());
        QCOMPARE(outcome.updates.last().text, QStringLiteral("答案"));
    }

    void replyEndingInsideTheReasoning_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        const QByteArray lengthStop
            = R"(data: {"choices":[{"index":0,"delta":{"content":"半句"},"finish_reason":"length"}]})";
        QTest::newRow("length cut keeps the text")
            << QByteArray(reasoningChunk("想") + "\n" + lengthStop + "\ndata: [DONE]\n") << QString()
            << QStringLiteral("半句");
        QTest::newRow("length cut inside the reasoning")
            << QByteArray(reasoningChunk("想") + "\n"
                   + R"(data: {"choices":[{"index":0,"delta":{"reasoning_content":"很久"},"finish_reason":"length"}]})"
                   + "\ndata: [DONE]\n")
            << QStringLiteral("回复达到长度上限，已截断。") << QString();
        QTest::newRow("done inside the reasoning")
            << QByteArray(reasoningChunk("想") + "\ndata: [DONE]\n") << QStringLiteral("DeepSeek 没有返回文本回复。")
            << QString();
    }
    void replyEndingInsideTheReasoning()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, error);
        QFETCH(QString, text);
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { stream } }));
        const Answered outcome = streamAnswer(clientFor(server));
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.answer.text, text);
        QCOMPARE(outcome.answer.truncated, !text.isEmpty());
        // The reasoning reached the caller either way, with its duration.
        QVERIFY(outcome.updates.last().reasoning.startsWith(QStringLiteral("想")));
        QVERIFY(outcome.updates.last().thought);
    }

    void requestBody_data()
    {
        QTest::addColumn<bool>("thinking");
        QTest::newRow("thinking on") << true;
        QTest::newRow("thinking off") << false;
    }
    void requestBody()
    {
        QFETCH(bool, thinking);
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { chunk("ok") + "\ndata: [DONE]\n" } }));
        Message question;
        question.text = QStringLiteral("问");
        Message answer;
        answer.role = Message::Role::assistant;
        answer.text = QStringLiteral("答");
        answer.reasoning = QStringLiteral("不该再发出去的推理");
        answer.reasoningSeconds = 3;
        DeepSeekClient client = clientFor(server);
        awaitTask(client.answer({ question, answer }, QStringLiteral("deepseek-flash"), thinking,
            QStringLiteral("k"), [](const DeepSeekClient::Progress &) { }));

        const QByteArray sent = server.requests()[0].body;
        QVERIFY(!sent.contains("不该再发出去的推理"));
        const QJsonObject body = QJsonDocument::fromJson(sent).object();
        QCOMPARE(body.value(QStringLiteral("thinking")).toObject(),
            (QJsonObject { { QStringLiteral("type"), thinking ? QStringLiteral("enabled") : QStringLiteral("disabled") } }));
        QCOMPARE(body.value(QStringLiteral("stream_options")).toObject(),
            (QJsonObject { { QStringLiteral("include_usage"), true } }));
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].toObject(),
            (QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                { QStringLiteral("content"), QStringLiteral("答") } }));
    }

    void retries_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<int>("requests");
        const Reply success = Reply::eventStream({ { chunk("好") + "\ndata: [DONE]\n" } });
        // Promises more than it sends, then resets the connection.
        auto cut = [](QByteArray bytes) {
            // The reset waits until the bytes have surely been read.
            Reply reply = Reply::eventStream({ { bytes }, { ":", 100ms } });
            reply.header("Content-Length", "100000");
            reply.end = Reply::End::drop;
            return reply;
        };
        const QString overloaded
            = QStringLiteral("DeepSeek 请求失败（HTTP 503）。\nDeepSeek：Server overloaded");

        QTest::newRow("503 then success") << QList<Reply> { refused(503), success } << QString()
                                          << texts({ "2s 1/2", "over" }) << 2;
        QTest::newRow("429 with Retry-After")
            << QList<Reply> { refused(429, "Rate limit reached").header("Retry-After", "3"), success }
            << QString() << texts({ "3s 1/2", "over" }) << 2;
        QTest::newRow("500, lost connection, then success")
            << QList<Reply> { refused(500), cut(": keep-alive\n\n"), success } << QString()
            << texts({ "2s 1/2", "over", "6s 2/2", "over" }) << 3;
        QTest::newRow("three failures") << QList<Reply> { refused(503), refused(500), refused(503) }
                                        << overloaded << texts({ "2s 1/2", "over", "6s 2/2", "over" })
                                        << 3;
        QTest::newRow("Retry-After too long is not waited for")
            << QList<Reply> { refused(429, "Slow down").header("Retry-After", "3600"), success }
            << QStringLiteral("DeepSeek 请求过于频繁，请稍后再试。\nDeepSeek：Slow down") << QStringList() << 1;
        QTest::newRow("other refusals are final")
            << QList<Reply> { refused(400, "Invalid"), success }
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：Invalid") << QStringList() << 1;
        QTest::newRow("lost after reasoning: never again")
            << QList<Reply> { cut(reasoningChunk("想") + "\n"), success } << QStringLiteral("网络连接已中断。")
            << QStringList() << 1;
        QTest::newRow("lost after text: never again")
            << QList<Reply> { cut(chunk("半") + "\n"), success } << QStringLiteral("网络连接已中断。")
            << QStringList() << 1;
    }
    void retries()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QString, error);
        QFETCH(QStringList, notices);
        QFETCH(int, requests);
        LocalHttpServer server;
        for (const Reply &reply : replies)
            server.enqueue(reply);
        const Answered outcome = streamAnswer(clientFor(server));
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.answer.text, error.isEmpty() ? QStringLiteral("好") : QString());
        QCOMPARE(noticeTexts(outcome.notices), notices);
        QCOMPARE(server.requestCount(), requests);
    }

    void backOffIsJitteredAroundTheUsualWait()
    {
        LocalHttpServer server;
        for (int i = 0; i < 3; ++i)
            server.enqueue(refused(503));
        DeepSeekClient client = clientFor(server);
        client.timing.retrySeconds = { 20, 60 };
        client.timing.jitter = 0.2;
        const Answered outcome = streamAnswer(client);
        QCOMPARE(outcome.notices.size(), 4);
        QVERIFY(outcome.notices[0]->seconds >= 16 && outcome.notices[0]->seconds <= 24);
        QVERIFY(outcome.notices[2]->seconds >= 48 && outcome.notices[2]->seconds <= 72);
    }

    // Stopping during the back-off ends the wait at once: the wait would be
    // far longer than the test's time limit.
    void stopDuringTheBackOff()
    {
        LocalHttpServer server;
        server.enqueue(refused(503));
        server.enqueue(Reply::eventStream({ { chunk("不应发出") + "\ndata: [DONE]\n" } }));
        DeepSeekClient client = clientFor(server);
        client.timing.second = 1h;
        const Cancellation cancellation = client.cancellation;
        const Answered outcome = streamAnswer(client, true, [cancellation](const auto &retry) {
            if (retry)
                cancellation.cancel();
        });
        QVERIFY(outcome.cancelled);
        QCOMPARE(noticeTexts(outcome.notices), texts({ "2s 1/2" }));
        QCOMPARE(server.requestCount(), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        const QString tooLong = QStringLiteral("This model's maximum context length is 131072 tokens.");
        QTest::newRow("400 with the cause")
            << 400 << QByteArray(R"({"error":{"message":")" + tooLong.toUtf8() + R"(","type":"invalid_request_error"}})")
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：") + tooLong;
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"Authentication Fails"}})")
                             << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。\nDeepSeek：Authentication Fails");
        QTest::newRow("402 points at the top-up")
            << 402 << QByteArray(R"({"error":{"message":"Insufficient Balance"}})")
            << QStringLiteral("DeepSeek 账户余额不足。请在左侧「模型配置」中打开 DeepSeek API 平台充值。\n"
                              "DeepSeek：Insufficient Balance");
        QTest::newRow("403 without a body") << 403 << QByteArray()
                                            << QStringLiteral("DeepSeek 授权不足，请检查凭据的权限。");
        QTest::newRow("422 message on several lines")
            << 422 << QByteArray(R"({"error":{"message":"  bad\n\tparameter\u0007 \u202e x "}})")
            << QStringLiteral("DeepSeek 请求失败（HTTP 422）。\nDeepSeek：bad parameter x");
        QTest::newRow("not JSON") << 404 << QByteArray("<html><body>Not Found</body></html>")
                                  << QStringLiteral("DeepSeek 请求失败（HTTP 404）。");
        QTest::newRow("JSON without a message")
            << 400 << QByteArray(R"({"error":"bad"})") << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("message not a string") << 400 << QByteArray(R"({"error":{"message":7}})")
                                              << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("blank message") << 400 << QByteArray(R"({"error":{"message":" \n "}})")
                                       << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("markup stays text")
            << 400 << QByteArray("{\"error\":{\"message\":\"<b>bold</b> **not** [link](https://x)\"}}")
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：<b>bold</b> **not** [link](https://x)");
        const QString huge = QString(299, QLatin1Char('a')) + QStringLiteral("😀") + QString(100000, u'长');
        QTest::newRow("huge message cut at 300")
            << 400 << QByteArray(R"({"error":{"message":")" + huge.toUtf8() + R"("}})")
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：") + QString(299, QLatin1Char('a'))
                + QStringLiteral("…");
        QTest::newRow("huge body that is not JSON") << 400 << QByteArray(3 << 20, '{')
                                                    << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
    }
    void refusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        LocalHttpServer server;
        // The reply, the model list (the connection test) and the balance.
        for (int i = 0; i < 3; ++i)
            server.enqueue(Reply::json(body, status));
        const DeepSeekClient client = clientFor(server);

        const Outcome outcome = streamReply(client);
        QCOMPARE(outcome.error, problem);
        QVERIFY(outcome.updates.isEmpty());
        for (int i = 0; i < 2; ++i) {
            try {
                if (i == 0)
                    awaitTask(client.models(QStringLiteral("k")));
                else
                    awaitTask(client.balance(QStringLiteral("k")));
                QFAIL("no failure");
            } catch (const AppError &error) {
                QCOMPARE(error.message(), problem);
            }
        }
        QCOMPARE(server.requestCount(), 3);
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
