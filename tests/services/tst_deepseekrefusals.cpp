// DeepSeek refusing a request: its own explanation shown, and the automatic
// retries of a brief overload, never once any of the reply has arrived.
#include "DeepSeekTestSupport.h"

#include <QTest>

using namespace DeepSeekTest;

// The tests queue more replies than should be used where a retry would be wrong; the number of
// requests then shows whether one was made.
class DeepSeekRefusalsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row lists the server's replies in order, the final error if there is one, the retry
    // notices and the number of requests.
    void retries_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<QString>("error");
        // "2s 1/2" is a wait of 2 seconds before the first of two retries; "over" is the empty
        // notice that ends the wait.
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<int>("requests");
        const Reply success = Reply::eventStream({ { chunk("好") + "\ndata: [DONE]\n" } });
        // Promises more than it sends, then resets the connection.
        auto cut = [](QByteArray bytes) {
            // The reset waits until the bytes have surely been read.
            Reply reply = Reply::eventStream({ { bytes }, { ":", 100ms } });
            // With a length promised, the missing bytes mark the reply as cut off, not as
            // complete.
            reply.header("Content-Length", "100000");
            reply.end = Reply::End::drop;
            return reply;
        };
        const QString overloaded
            = QStringLiteral("DeepSeek 请求失败（HTTP 503）。\nDeepSeek：Server overloaded");

        QTest::newRow("503 then success")
            << QList<Reply> { refused(503), success } << QString() << texts({ "2s 1/2", "over" }) << 2;
        // The server's 3 seconds take the place of the usual 2.
        QTest::newRow("429 with Retry-After")
            << QList<Reply> { refused(429, "Rate limit reached").header("Retry-After", "3"), success }
            << QString() << texts({ "3s 1/2", "over" }) << 2;
        // A keep-alive comment is not part of the reply, so losing the connection after it still
        // allows a retry. Both kinds of failure count towards the same limit: the second wait is 6
        // seconds and marked 2/2.
        QTest::newRow("500, lost connection, then success")
            << QList<Reply> { refused(500), cut(": keep-alive\n\n"), success } << QString()
            << texts({ "2s 1/2", "over", "6s 2/2", "over" }) << 3;
        // Two retries make three requests, and then the last refusal is reported. The 500 in
        // between leaves no trace in the error.
        QTest::newRow("three failures") << QList<Reply> { refused(503), refused(500), refused(503) }
                                        << overloaded << texts({ "2s 1/2", "over", "6s 2/2", "over" }) << 3;
        // An hour is not shortened to the usual wait: the refusal is reported at once, without a
        // notice.
        QTest::newRow("Retry-After too long is not waited for")
            << QList<Reply> { refused(429, "Slow down").header("Retry-After", "3600"), success }
            << QStringLiteral("DeepSeek 请求过于频繁，请稍后再试。\nDeepSeek：Slow down") << QStringList()
            << 1;
        QTest::newRow("other refusals are final")
            << QList<Reply> { refused(400, "Invalid"), success }
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：Invalid") << QStringList() << 1;
        // Reasoning already counts as part of the reply. A new request would start over after the
        // caller has been shown some of it.
        QTest::newRow("lost after reasoning: never again")
            << QList<Reply> { cut(reasoningChunk("想") + "\n"), success }
            << QStringLiteral("网络连接已中断。") << QStringList() << 1;
        QTest::newRow("lost after text: never again")
            << QList<Reply> { cut(chunk("半") + "\n"), success } << QStringLiteral("网络连接已中断。")
            << QStringList() << 1;
    }
    // Replies left in the queue are no failure in themselves; the request count at the end catches
    // a retry too many or too few.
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

    // Three refusals use up both retries, which gives two waits, each followed by its closing
    // notice.
    void backOffIsJitteredAroundTheUsualWait()
    {
        LocalHttpServer server;
        for (int i = 0; i < 3; ++i)
            server.enqueue(refused(503));
        DeepSeekClient client = clientFor(server);
        // With a jitter of 0.2, 20 seconds may become 16 to 24, and 60 seconds 48 to 72.
        client.timing.retrySeconds = { 20, 60 };
        client.timing.jitter = 0.2;
        const Answered outcome = streamAnswer(client);
        // Must hold before the notices are indexed. Entries 0 and 2 are the waits; 1 and 3 are
        // empty and have no seconds to read.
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
        // Ready in case the client does ask again, so that a wrong retry would succeed and be
        // counted.
        server.enqueue(Reply::eventStream({ { chunk("不应发出") + "\ndata: [DONE]\n" } }));
        DeepSeekClient client = clientFor(server);
        // Stretches one second of the back-off to an hour. The notice still says 2 seconds, but
        // the wait would last two hours.
        client.timing.second = 1h;
        const Cancellation cancellation = client.cancellation;
        // The callback is also given empty notices, so it cancels just for one that announces a
        // wait.
        const Answered outcome = streamAnswer(client, true, [cancellation](const auto &retry) {
            if (retry)
                cancellation.cancel();
        });
        QVERIFY(outcome.cancelled);
        // No "over" follows: a cancelled wait ends without its closing notice.
        QCOMPARE(noticeTexts(outcome.notices), texts({ "2s 1/2" }));
        QCOMPARE(server.requestCount(), 1);
    }

    // Refusals that are not retried, with the text the user gets: the application's line for the
    // status, then the service's message if a usable one was sent.
    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        const QString tooLong = QStringLiteral("This model's maximum context length is 131072 tokens.");
        QTest::newRow("400 with the cause")
            << 400
            << QByteArray(
                   R"({"error":{"message":")" + tooLong.toUtf8() + R"(","type":"invalid_request_error"}})")
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：") + tooLong;
        QTest::newRow("401")
            << 401 << QByteArray(R"({"error":{"message":"Authentication Fails"}})")
            << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。\nDeepSeek：Authentication Fails");
        // This text also says where to top up, which the plain 402 text of
        // HttpConventions::validate() does not.
        QTest::newRow("402 points at the top-up")
            << 402 << QByteArray(R"({"error":{"message":"Insufficient Balance"}})")
            << QStringLiteral("DeepSeek 账户余额不足。请在左侧「模型配置」中打开 DeepSeek API 平台充值。\n"
                              "DeepSeek：Insufficient Balance");
        // Without an explanation there is no second line, not even an empty one.
        QTest::newRow("403 without a body")
            << 403 << QByteArray() << QStringLiteral("DeepSeek 授权不足，请检查凭据的权限。");
        // The raw string leaves the escapes to the JSON parser. Each run of blanks and line breaks
        // becomes one space, the control character and the direction mark vanish, and the ends are
        // trimmed.
        QTest::newRow("422 message on several lines")
            << 422 << QByteArray(R"({"error":{"message":"  bad\n\tparameter\u0007 \u202e x "}})")
            << QStringLiteral("DeepSeek 请求失败（HTTP 422）。\nDeepSeek：bad parameter x");
        QTest::newRow("not JSON") << 404 << QByteArray("<html><body>Not Found</body></html>")
                                  << QStringLiteral("DeepSeek 请求失败（HTTP 404）。");
        // Here error is a string, not an object. As with the next two rows, an unusable message is
        // left out and does not replace the status text.
        QTest::newRow("JSON without a message")
            << 400 << QByteArray(R"({"error":"bad"})") << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("message not a string") << 400 << QByteArray(R"({"error":{"message":7}})")
                                              << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("blank message") << 400 << QByteArray(R"({"error":{"message":" \n "}})")
                                       << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
        QTest::newRow("markup stays text")
            << 400 << QByteArray("{\"error\":{\"message\":\"<b>bold</b> **not** [link](https://x)\"}}")
            << QStringLiteral(
                   "DeepSeek 请求失败（HTTP 400）。\nDeepSeek：<b>bold</b> **not** [link](https://x)");
        // The emoji takes two UTF-16 units, at positions 299 and 300. A plain cut after 300 units
        // would keep half of it, so the text ends after the 299 letters and the ellipsis follows.
        const QString huge = QString(299, QLatin1Char('a')) + QStringLiteral("😀") + QString(100000, u'长');
        QTest::newRow("huge message cut at 300")
            << 400 << QByteArray(R"({"error":{"message":")" + huge.toUtf8() + R"("}})")
            << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：") + QString(299, QLatin1Char('a'))
                + QStringLiteral("…");
        // About three million opening braces: deeply nested and never closed. The parser has to
        // give up on it and leave the status line.
        QTest::newRow("huge body that is not JSON")
            << 400 << QByteArray(3 << 20, '{') << QStringLiteral("DeepSeek 请求失败（HTTP 400）。");
    }
    // Puts the same refusal to a reply, the model list and the balance, which must all report it
    // in the same words. A status that is retried would not fit here, as the first call would use
    // up the replies meant for the others.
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
        // A refusal sends no update at all, not even the empty one of a stream that ends early.
        QVERIFY(outcome.updates.isEmpty());
        for (int i = 0; i < 2; ++i) {
            try {
                if (i == 0)
                    awaitTask(client.models(QStringLiteral("k")));
                else
                    awaitTask(client.balance(QStringLiteral("k")));
                // Reached if the call returns normally, which would otherwise go unnoticed.
                QFAIL("no failure");
            } catch (const AppError &error) {
                QCOMPARE(error.message(), problem);
            }
        }
        QCOMPARE(server.requestCount(), 3);
    }
};

QTEST_GUILESS_MAIN(DeepSeekRefusalsTest)
#include "tst_deepseekrefusals.moc"
