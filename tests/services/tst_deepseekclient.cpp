/*
 * Runs the DeepSeek client against a local HTTP server and checks what comes back through it: the
 * text, the progress updates, the errors and the request that was sent. A test queues its replies
 * on the server, builds a client for that server with clientFor(), then waits for the call through
 * streamReply(), streamAnswer() or awaitTask(). Replies are used in the order they were queued, so
 * a test that makes several calls must queue them in the same order. What the client sent is read
 * from the server afterwards. Tests that end in _data supply the rows for the test of the same
 * name.
 */
#include "DeepSeekTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace DeepSeekTest;

// Qt Test runs the private slots as tests. No state is kept in the class: each test builds its own
// server and client, so tests can be added or reordered freely.
class DeepSeekClientTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a complete response body with the outcome it must give. A row has either a
    // result or an error; the updates are checked in both cases, because text can reach the caller
    // before a failure.
    void streams_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        // Updates hold the whole text so far, not the new piece: "Hel" and "lo" give "Hel", then
        // "Hello".
        QTest::addColumn<QStringList>("updates");
        // The three ways a stream fails here: a payload that cannot be decoded, a connection that
        // closes before [DONE], and a [DONE] with no text before it.
        const QString decoding = QStringLiteral("未能读取数据，因为它的格式不正确。");
        const QString early = QStringLiteral("DeepSeek 的回复连接提前结束。");
        const QString empty = QStringLiteral("DeepSeek 没有返回文本回复。");

        // Two pieces give three updates, since the end of the stream sends the full text once
        // more. Comments, blank lines and the event, id and retry fields add none.
        QTest::newRow("skips everything but data lines")
            << QByteArray(": keep-alive\n\nevent: message\nid: 7\nretry: 10\n" + chunk("Hel") + "\n\n"
                   + "Data: {\"choices\":[]}\n" + chunk("lo") + "\n\ndata: [DONE]\n\n")
            << "Hello" << QString() << texts({ "Hel", "Hello", "Hello" });
        // The space after the colon is optional.
        QTest::newRow("DONE without a space")
            << QByteArray(chunk("a") + "\ndata:[DONE]\n") << "a" << QString() << texts({ "a", "a" });
        QTest::newRow("DONE among tabs and spaces")
            << QByteArray(chunk("a") + "\ndata: \t[DONE] \t\n") << "a" << QString() << texts({ "a", "a" });
        // The marker must be all there is on the line once blanks are trimmed. Anything longer is
        // decoded as JSON, and that failure sends no closing update, so the list stops at "a".
        QTest::newRow("DONE followed by more is a payload")
            << QByteArray(chunk("a") + "\ndata: [DONE] x\n") << QString() << decoding << texts({ "a" });
        // A lone CR ends a line just as LF and CR LF do.
        QTest::newRow("CR line ends") << QByteArray(chunk("a") + "\r" + chunk("b") + "\rdata: [DONE]\r")
                                      << "ab" << QString() << texts({ "a", "ab", "ab" });
        // An empty choices list, a delta without content and a null content are all valid and
        // silent. The two updates are the one for "x" and the closing one.
        QTest::newRow("no content adds nothing")
            << QByteArray("data: {\"choices\":[]}\ndata: {\"choices\":[{\"delta\":{}}]}\n"
                          "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
                   + chunk("x") + "\ndata: [DONE]\n")
            << "x" << QString() << texts({ "x", "x" });
        // An empty string does count as content, unlike null above, so it repeats "x" in an update
        // of its own.
        QTest::newRow("empty content still updates")
            << QByteArray(chunk("x") + "\n" + chunk("") + "\ndata: [DONE]\n") << "x" << QString()
            << texts({ "x", "x", "x" });
        QTest::newRow("only the first choice counts") << QByteArray(
            "data: {\"choices\":[{\"delta\":{\"content\":\"1\"}},{\"delta\":{\"content\":\"2\"}}]}\n"
            "data: [DONE]\n") << "1" << QString() << texts({ "1", "1" });
        // Later choices are ignored for their text but still decoded. The missing delta fails the
        // whole payload, so even the "1" of the first choice is not reported.
        QTest::newRow("a later choice without delta fails") << QByteArray(
            "data: {\"choices\":[{\"delta\":{\"content\":\"1\"}},{\"index\":1}]}\ndata: [DONE]\n")
                                                            << QString() << decoding << QStringList();
        // A number is not converted to text. The body has no [DONE] either, but the decoding error
        // comes first.
        QTest::newRow("content of the wrong type fails")
            << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n") << QString() << decoding
            << QStringList();
        // The stream is given up at the bad line: "b" is well formed and still does not show up.
        QTest::newRow("malformed payload after text")
            << QByteArray(chunk("a") + "\ndata: {\"choices\":[\n" + chunk("b") + "\ndata: [DONE]\n")
            << QString() << decoding << texts({ "a" });
        // The last line has no line end and is read all the same when the connection closes. An
        // early end also sends the closing update before it fails, hence "partial" twice.
        QTest::newRow("ends early after text") << QByteArray(chunk("par") + "\n" + chunk("tial")) << QString()
                                               << early << texts({ "par", "partial", "partial" });
        // The closing update comes even when nothing arrived, so the list holds one empty text.
        // After a decoding error it would be an empty list.
        QTest::newRow("ends before anything") << QByteArray() << QString() << early << texts({ "" });
        // One line of 100,000 characters makes sure that a long payload is put together whole,
        // without a limit on the line length getting in the way.
        const QByteArray longText(100000, 'y');
        QTest::newRow("long payload")
            << QByteArray(chunk(longText.constData()) + "\r\ndata: [DONE]\r\n")
            << QString::fromLatin1(longText) << QString()
            << QStringList { QString::fromLatin1(longText), QString::fromLatin1(longText) };
        // The string and the brackets are never closed, but the line is, so it is decoded and
        // fails instead of waiting for more.
        QTest::newRow("long malformed payload")
            << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"" + longText + "\n") << QString()
            << decoding << QStringList();
        // Nothing after [DONE] is read: "late" would otherwise become the result and hide the
        // error.
        QTest::newRow("DONE without text") << QByteArray(": hi\ndata: [DONE]\n" + chunk("late") + "\n")
                                           << QString() << empty << texts({ "" });
    }
    // Sends the row's body in one piece. The error is compared first because a failed comparison
    // leaves the test, and an unexpected error explains more than a missing text.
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

    // Sends the same stream once for each place it can be cut in two, so the cut also falls inside
    // a UTF-8 character, between CR and LF, inside "data:" and inside [DONE]. The text must come
    // out the same each time.
    void streamSplitAtEveryByte()
    {
        const QByteArray body
            = ": c\r\n" + chunk("你好") + "\r\n\r\n" + chunk(", 世界") + "\r\ndata:[DONE]\r\n";
        LocalHttpServer server;
        // Both loops must run over the same range: the nth call gets the nth reply, and that is
        // what makes cut name the right split in a failure. The 3 ms pause helps the two parts
        // arrive as separate reads.
        for (qsizetype cut = 1; cut < body.size(); ++cut)
            server.enqueue(Reply::eventStream({ { body.left(cut) }, { body.mid(cut), 3ms } }));
        const DeepSeekClient client = clientFor(server, 10s);
        for (qsizetype cut = 1; cut < body.size(); ++cut) {
            const Outcome outcome = streamReply(client);
            // The message begins with the cut, to tell which split went wrong.
            QVERIFY2(outcome.error.isEmpty(), qPrintable(QString::number(cut) + outcome.error));
            QCOMPARE(outcome.result, QStringLiteral("你好, 世界"));
            QCOMPARE(outcome.updates.last(), QStringLiteral("你好, 世界"));
        }
    }

    void updatesAreThrottled()
    {
        LocalHttpServer server;
        // The stream takes about 60 ms, far less than the 10 s interval given to clientFor(), so
        // "b" and "c" cause no update of their own. [DONE] does not wait for the interval.
        server.enqueue(Reply::eventStream({ { chunk("a") + "\n" }, { chunk("b") + "\n", 20ms },
            { chunk("c") + "\n", 20ms }, { "data: [DONE]\n", 20ms } }));
        // The first piece always updates; later ones wait for the interval; the
        // final update carries everything.
        const Outcome outcome = streamReply(clientFor(server, 10s));
        QCOMPARE(outcome.updates, (texts({ "a", "abc" })));
        QCOMPARE(outcome.result, QStringLiteral("abc"));
    }

    // Sends a three-message conversation and checks the request line, the headers and the JSON
    // body that the server received.
    void requestCarriesTheConversation()
    {
        LocalHttpServer server;
        server.enqueue(Reply::eventStream({ { chunk("ok") + "\ndata: [DONE]\n" } }));
        Message question;
        // The line break and the quotes must survive JSON escaping. The role is left at its
        // default, which has to go out as "user".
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
        // The body is parsed before it is compared, so the order of keys and the style of escaping
        // do not matter.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("deepseek-flash"));
        QCOMPARE(body.value(QStringLiteral("stream")), QJsonValue(true));
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 3);
        const QStringList roles = texts({ "user", "assistant", "user" });
        const QList<Message> sent { question, answer, followUp };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages[i].toObject().value(QStringLiteral("role")).toString(), roles[i]);
            // The content is compared with promptText(), not with text, as the first question also
            // has a file attached.
            QCOMPARE(
                messages[i].toObject().value(QStringLiteral("content")).toString(), sent[i].promptText());
            // Role and content are the whole message; a further key would be a change in what is
            // sent.
            QCOMPARE(messages[i].toObject().size(), 2);
        }
    }

    // The first line is always the application's own text for the status; the
    // service's explanation follows on a line of its own, as plain text.
    // Reasoning, then the answer, then the usage chunk, cut in awkward places.
    void reasoningAnswerAndUsage()
    {
        // The numbers agree with each other: 1000 + 234 = 1234 prompt tokens, 1234 + 567 = 1801 in
        // total, and the 321 reasoning tokens are part of the 567. The choices list is empty, so
        // this chunk must be read for its usage without adding text.
        const QByteArray usage = R"(data: {"choices":[],"usage":{"prompt_tokens":1234,)"
                                 R"("prompt_cache_hit_tokens":1000,"prompt_cache_miss_tokens":234,)"
                                 R"("completion_tokens":567,"total_tokens":1801,)"
                                 R"("completion_tokens_details":{"reasoning_tokens":321}}})";
        // The second reasoning piece carries an empty answer beside it, as some
        // services send: the answer has not begun with it.
        const QByteArray stream = ": keep-alive\n\n" + reasoningChunk("先想") + "\n\n"
            + QByteArray(reasoningChunk("一想")).replace("\"content\":null", "\"content\":\"\"") + "\n\n"
            + chunk("答") + "\n\n"
            + R"(data: {"choices":[{"index":0,"delta":{"content":"案"},"finish_reason":"stop"}],"usage":null})"
            + "\n\n" + usage + "\n\ndata: [DONE]\n\n";
        // Cut inside the first reasoning word, inside a key, and inside the
        // usage; the model thinks for a while before it answers.
        const qsizetype first = stream.indexOf("先想") + 1;
        // Searching for the key together with the first answer character skips the
        // reasoning_content keys and the empty content before it. The three offsets must rise,
        // because the pieces are taken from between them.
        const qsizetype second = stream.indexOf("content\":\"答") + 3;
        const qsizetype third = stream.indexOf("cache_hit") + 4;
        LocalHttpServer server;
        // The 150 ms pause sits just before the rest of the first answer chunk. The reasoning has
        // begun by then and the answer has not, so the pause counts as thinking time.
        server.enqueue(Reply::eventStream({ { stream.left(first) }, { stream.mid(first, second - first), 20ms },
            { stream.mid(second, third - second), 150ms }, { stream.mid(third), 20ms } }));
        const Answered outcome = streamAnswer(clientFor(server));

        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.answer.text, QStringLiteral("答案"));
        QCOMPARE(outcome.answer.reasoning, QStringLiteral("先想一想"));
        QVERIFY(!outcome.answer.truncated);
        // Must come before the next check, which dereferences the optional.
        QVERIFY(outcome.answer.thought);
        // The bound is lower than the 150 ms pause to leave room for timer and network delays.
        QVERIFY2(*outcome.answer.thought >= 100ms, qPrintable(QString::number(outcome.answer.thought->count())));
        // The total of 1801 has no place here; the fields are prompt, cache hit, cache miss,
        // completion and reasoning.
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
        // The duration is present exactly when there is answer text. The reasoning piece with the
        // empty answer beside it would break this if it were taken as the start of the answer.
        for (const DeepSeekClient::Progress &progress : outcome.updates)
            QCOMPARE(progress.thought.has_value(), !progress.text.isEmpty());
        QCOMPARE(outcome.updates.last().text, QStringLiteral("答案"));
    }

    // Replies that stop during or just after the reasoning. They differ in whether any answer text
    // arrived, which decides between a shortened answer and an error.
    void replyEndingInsideTheReasoning_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        // Carries text and the length stop in one chunk: the text must be taken in before the stop
        // is acted on.
        const QByteArray lengthStop
            = R"(data: {"choices":[{"index":0,"delta":{"content":"半句"},"finish_reason":"length"}]})";
        QTest::newRow("length cut keeps the text")
            << QByteArray(reasoningChunk("想") + "\n" + lengthStop + "\ndata: [DONE]\n") << QString()
            << QStringLiteral("半句");
        // With no answer text to keep, the length limit becomes an error of its own, not the
        // general one for an empty reply.
        QTest::newRow("length cut inside the reasoning")
            << QByteArray(reasoningChunk("想") + "\n"
                   + R"(data: {"choices":[{"index":0,"delta":{"reasoning_content":"很久"},"finish_reason":"length"}]})"
                   + "\ndata: [DONE]\n")
            << QStringLiteral("回复达到长度上限，已截断。") << QString();
        // Reasoning alone does not count as a reply.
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
        // Just the row with text yields an answer marked as truncated; where the call fails, the
        // flag stays false.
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
    // Checks the parts of the body that depend on the thinking switch, and that an earlier answer
    // goes back without its reasoning.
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
        // Calls answer() directly to choose the thinking flag. The progress is of no interest
        // here, so the callback is empty.
        awaitTask(client.answer({ question, answer }, QStringLiteral("deepseek-flash"), thinking,
            QStringLiteral("k"), [](const DeepSeekClient::Progress &) { }));

        const QByteArray sent = server.requests()[0].body;
        // Searches the raw bytes, so the reasoning is found wherever in the body it might turn up.
        QVERIFY(!sent.contains("不该再发出去的推理"));
        const QJsonObject body = QJsonDocument::fromJson(sent).object();
        // Thinking is switched off by an explicit "disabled", not by leaving the field out.
        QCOMPARE(body.value(QStringLiteral("thinking")).toObject(),
            (QJsonObject { { QStringLiteral("type"), thinking ? QStringLiteral("enabled") : QStringLiteral("disabled") } }));
        // Asks for the usage chunk that reasoningAnswerAndUsage() reads at the end of a stream.
        QCOMPARE(body.value(QStringLiteral("stream_options")).toObject(),
            (QJsonObject { { QStringLiteral("include_usage"), true } }));
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 2);
        // Comparing whole objects also rules out extra keys, such as one for the reasoning or its
        // seconds.
        QCOMPARE(messages[1].toObject(),
            (QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                { QStringLiteral("content"), QStringLiteral("答") } }));
    }

    void stalledStreamTimesOut()
    {
        LocalHttpServer server;
        Reply reply = Reply::eventStream({ { chunk("a") + "\n" } });
        // The server keeps the connection open after "a" and sends nothing more, so the timeout is
        // what ends the call.
        reply.end = Reply::End::stall;
        server.enqueue(reply);
        DeepSeekClient client = clientFor(server);
        client.timing.requestTimeout = 500ms;
        const Outcome outcome = streamReply(client);
        QCOMPARE(outcome.error, QStringLiteral("请求超时。"));
        QVERIFY(!outcome.cancelled);
        // A timeout sends no closing update, unlike a connection that ends early; "a" would be
        // listed twice otherwise.
        QCOMPARE(outcome.updates, texts({ "a" }));
    }

    // Cancels from inside the first update. The second piece is 300 ms away, so it cannot arrive
    // before the cancellation.
    void cancellingMidStream()
    {
        LocalHttpServer server;
        server.enqueue(Reply::eventStream(
            { { chunk("a") + "\n" }, { chunk("b") + "\n", 300ms }, { "data: [DONE]\n" } }));
        DeepSeekClient client = clientFor(server);
        // The callback holds its own copy, and cancelling that copy has to stop the client's
        // request.
        const Cancellation cancellation = client.cancellation;
        const Outcome outcome
            = streamReply(client, {}, [cancellation](const QString &) { cancellation.cancel(); });
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.updates, texts({ "a" }));
        // The server notices the closed connection a little later, so this check is repeated until
        // it holds or times out.
        QTRY_COMPARE(server.abandonedCount(), 1);
    }

    // Three calls on one client: a good balance, one that cannot be decoded, and one that takes
    // too long.
    void balance()
    {
        LocalHttpServer server;
        server.enqueue(Reply::json(
            R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"110.00","granted_balance":"0.00"}]})"));
        // The amount is a number here, where the first reply has a string. That is enough to make
        // the second call fail.
        server.enqueue(
            Reply::json(R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":110}]})"));
        DeepSeekClient client = clientFor(server);
        const DeepSeekBalance balance = awaitTask(client.balance(QStringLiteral("k")));
        QVERIFY(balance.isAvailable);
        // value(0) gives a default entry for an empty list, so a missing balance fails the
        // comparison instead of crashing.
        QCOMPARE(balance.balanceInfos.value(0).displayAmount(), QStringLiteral("¥110.00"));
        QCOMPARE(server.requests()[0].method, QByteArray("GET"));
        QCOMPARE(server.requests()[0].target, QByteArray("/user/balance"));
        QCOMPARE(server.requests()[0].header("accept"), QByteArray("application/json"));
        QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(client.balance(QStringLiteral("k"))));

        // The balance gives up after its own, shorter silence.
        Reply slow = Reply::json("{}");
        // The head of the reply is held back for 10 s, far beyond the 150 ms allowed below.
        slow.headDelay = 10s;
        server.enqueue(slow);
        client.timing.balanceTimeout = 150ms;
        // Written out with try and catch because the text of the error matters here, not just its
        // type.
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
        // The second "b" is dropped. Sorting goes by character code, which puts "A" before "a".
        QTest::newRow("unique and sorted") << QByteArray(
            R"({"object":"list","data":[{"id":"b","owned_by":"x"},{"id":"a"},{"id":"b"},{"id":"A"}]})")
                                           << texts({ "A", "a", "b" }) << QString();
        // A well-formed list without entries is an error with its own text, apart from the
        // decoding error below.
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
        // Either outcome is checked against the row. A success where an error was due fails at the
        // isEmpty() check; an error where a list was due fails because its description is compared
        // with an empty text.
        try {
            QCOMPARE(awaitTask(clientFor(server).models(QStringLiteral("k"))), ids);
            QVERIFY(error.isEmpty());
        } catch (const Error &failure) {
            QCOMPARE(failure.description(), error);
        }
        QCOMPARE(server.requests()[0].target, QByteArray("/models"));
    }
};

// Provides a main() without a GUI. The moc file is included below because the class with Q_OBJECT
// is defined in this source file.
QTEST_GUILESS_MAIN(DeepSeekClientTest)
#include "tst_deepseekclient.moc"
