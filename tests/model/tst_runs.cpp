// Task runs end to end: the real model against local stand-ins of DeepSeek and
// WorkBuddy and a fake codex program.
#include "ModelTestSupport.h"
#include "platform/Error.h"

#include <QSignalSpy>
#include <sys/stat.h>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

namespace {

// Qt turns a body that isn't JSON, or one without a messages array, into an empty array, so a
// malformed request shows up as a wrong size in the comparison that follows.
QJsonArray sentMessages(const Request &request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
}

// Answers chat requests with `chat` and balance requests with a balance.
LocalHttpServer::Handler deepSeekHandler(std::function<Reply()> chat)
{
    // The callback is captured by value because the returned handler outlives the parameter. Paths
    // are matched by their ending, so the handler does not depend on what the base URL puts in
    // front.
    return [chat](const Request &request) {
        const QString path = request.url().path();
        if (path.endsWith(QStringLiteral("/chat/completions")))
            return chat();
        if (path.endsWith(QStringLiteral("/user/balance")))
            return balanceReply();
        // A path outside the two known ones gets a 404, so a stray request ends as an error and
        // does not leave the model waiting.
        return Reply::json("{}", 404);
    };
}

// Plays WorkBuddy from two fields that a test can read or change while a run is going on. The
// handler keeps a pointer to the object, so it must stay in place for as long as requests may
// arrive.
struct WorkBuddyStandIn
{
    QString answer; // the history's answer so far; empty while none
    // Counts POSTs apart from history reads, which lets a test tell a second submission from
    // another poll.
    int submissions = 0;

    LocalHttpServer::Handler handler()
    {
        return [this](const Request &request) {
            const QUrl url = request.url();
            // Submission and history share one path and differ by method. A POST is counted and
            // given the id wb-1; another method reads the history, which returns the current
            // answer under that same id. Because answer is read at request time, changing it
            // affects the next poll.
            if (url.path().endsWith(QStringLiteral("/message"))) {
                if (request.method == "POST") {
                    ++submissions;
                    return envelope(QJsonObject { { QStringLiteral("message_id"), QStringLiteral("wb-1") } });
                }
                return historyReply(QStringLiteral("wb-1"), answer);
            }
            return onlineReply();
        };
    }
};

} // namespace

class RunsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this ahead of the first init(), so the clearing and saving of credentials
    // below already uses the test's own keyring service name.
    void initTestCase() { Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-runs")); }
    // Runs before each test function and each data row. A failed QVERIFY returns early from its
    // test, so a leftover key has to be cleared here and not at the end of that test.
    void init() { clearCredentials(); }
    void cleanupTestCase() { clearCredentials(); }

    // The reply streams into liveReplies, is stored with its service, and the
    // balance is refreshed afterwards.
    void deepSeekReplyStreamsAndIsStored()
    {
        // Declared before the model, so the model is destroyed first, while its server still
        // exists.
        LocalHttpServer server;
        // The pauses keep the pieces apart, so the first one can be seen alone as "你好" before the
        // joined text appears.
        server.setHandler(deepSeekHandler([] {
            return Reply::eventStream({ { chunk(QStringLiteral("你好")) },
                { chunk(QStringLiteral("，世界")), 150ms }, { "data: [DONE]\n\n", 150ms } });
        }));
        useServers(&server, nullptr);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();

        QStringList live;
        // Snapshots are collected on the signal because the map is empty again once the run ends,
        // when nothing would be left to inspect.
        connect(model.get(), &AppModel::liveRepliesChanged, this, [&] {
            for (const QString &text : model->liveReplies())
                live.append(text);
        });
        // The spaces and the line break around the text must be gone in the stored message, which
        // is compared with the bare words below.
        model->setInput(QStringLiteral("  打个招呼\n"));
        model->send();
        QVERIFY(model->selection());
        const QUuid id = *model->selection();
        QVERIFY(model->isRunning(id)); // registered before send returned
        QTRY_VERIFY(!model->isRunning(id));
        QVERIFY(model->liveReplies().isEmpty());
        QVERIFY(AppModelInternals::runningServices(*model).isEmpty());

        QVERIFY(live.contains(QStringLiteral("你好")));
        // If the signal also fires for the emptied map, the loop appends nothing, so last() is
        // still the complete reply.
        QCOMPARE(live.last(), QStringLiteral("你好，世界"));
        // Copied by value, since it is compared again after the model has been destroyed.
        const TaskDocument task = *stored(*model, id);
        QCOMPARE(task.messages.size(), 2);
        QCOMPARE(task.messages[0].text, QStringLiteral("打个招呼"));
        QCOMPARE(task.messages[0].service, std::nullopt);
        QCOMPARE(task.messages[1].role, Message::Role::assistant);
        QCOMPARE(task.messages[1].text, QStringLiteral("你好，世界"));
        QCOMPARE(task.messages[1].service, std::optional<Service>(Service::deepSeek));
        QCOMPARE(task.problem, std::nullopt);

        const Request chat = requestsOf(server, QStringLiteral("/chat/completions")).first();
        QCOMPARE(chat.header("authorization"), QByteArray("Bearer sk-runs"));
        QCOMPARE(QJsonDocument::fromJson(chat.body).object().value(QStringLiteral("model")).toString(),
            QStringLiteral("deepseek-flash"));
        // The balance is fetched after the run has ended, so its arrival needs a wait of its own.
        QTRY_VERIFY(model->quotas().contains(Service::deepSeek));

        // The reply was written to the task file.
        model.reset();
        // The first model is gone by now, so the second one can know these messages only from
        // storage.
        const auto reloaded = storage.model();
        QCOMPARE(stored(*reloaded, id)->messages, task.messages);
    }

    // Each row scripts the pieces and HTTP status of one reply and names what must remain of it.
    // Where both partial and reasoning are empty, no assistant message is expected. The first row
    // sends one text piece with status 200 but no [DONE], so the text is kept and the early end is
    // reported.
    void deepSeekFailureKeepsPartialText_data()
    {
        QTest::addColumn<QList<LocalHttpServer::Piece>>("pieces");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("partial");
        QTest::addColumn<QString>("reasoning");
        QTest::addColumn<QString>("problem");
        QTest::newRow("connection ends early")
            << QList<LocalHttpServer::Piece> { { chunk(QStringLiteral("半句")) } } << 200
            << QStringLiteral("半句") << QString() << QStringLiteral("DeepSeek 的回复连接提前结束。");
        // This stream ends properly with [DONE], yet a reply without text still counts as a
        // failure.
        QTest::newRow("no text") << QList<LocalHttpServer::Piece> { { "data: [DONE]\n\n" } } << 200
                                 << QString() << QString() << QStringLiteral("DeepSeek 没有返回文本回复。");
        // The two reasoning pieces join to "想了很久". They are kept in a message whose text is empty,
        // and the run still fails for want of an answer.
        QTest::newRow("reasoning but no answer")
            << QList<LocalHttpServer::Piece> { { reasoningChunk(QStringLiteral("想了")) },
                   { reasoningChunk(QStringLiteral("很久")) }, { "data: [DONE]\n\n" } }
            << 200 << QString() << QStringLiteral("想了很久") << QStringLiteral("DeepSeek 没有返回文本回复。");
        // The body says nothing useful, so the message must come from status 401 alone.
        QTest::newRow("key refused") << QList<LocalHttpServer::Piece> { { "{}" } } << 401 << QString()
                                     << QString()
                                     << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。");
        // Here the body does name a cause, which is expected on a second line below the general
        // HTTP message.
        QTest::newRow("refused with the cause")
            << QList<LocalHttpServer::Piece> { { R"({"error":{"message":"context too long"}})" } } << 400
            << QString() << QString() << QStringLiteral("DeepSeek 请求失败（HTTP 400）。\nDeepSeek：context too long");
    }

    // A failed run keeps what was shown, records why, requests no quota refresh
    // and leaves updatedAt alone.
    void deepSeekFailureKeepsPartialText()
    {
        QFETCH(QList<LocalHttpServer::Piece>, pieces);
        QFETCH(int, status);
        QFETCH(QString, partial);
        QFETCH(QString, reasoning);
        QFETCH(QString, problem);
        LocalHttpServer server;
        // Capturing by value gives the handler its own copy of the row. The status is set after
        // the stream is built, so the refused rows use the same path with their JSON as the body.
        server.setHandler(deepSeekHandler([=] {
            Reply reply = Reply::eventStream(pieces);
            reply.status = status;
            return reply;
        }));
        useServers(&server, nullptr);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        // A refresh would start in the same step that ends the run.
        QSignalSpy quotaRequests(model.get(), &AppModel::quotaRequestsChanged);
        model->setInput(QStringLiteral("问题"));
        model->send();
        const QUuid id = *model->selection();
        // Read before the event loop has turned, so this is the time of sending. Comparing it
        // after the run shows that the failure did not move the task's date.
        const Date sentAt = stored(*model, id)->updatedAt;
        QTRY_VERIFY(!model->isRunning(id));

        const TaskDocument task = *stored(*model, id);
        QCOMPARE(task.problem, std::optional<QString>(problem));
        QCOMPARE(task.updatedAt, sentAt);
        // Text or reasoning alone is enough for a second message. "半句" without reasoning gives 2
        // messages, and so does reasoning without text; a 401 leaves just the user's message.
        const bool kept = !partial.isEmpty() || !reasoning.isEmpty();
        QCOMPARE(task.messages.size(), kept ? 2 : 1);
        if (kept) {
            QCOMPARE(task.messages[1].text, partial);
            // An absent reasoning and an empty one both compare as an empty string here; the check
            // on the seconds below then requires a duration exactly when there was reasoning.
            QCOMPARE(task.messages[1].reasoning.value_or(QString()), reasoning);
            QCOMPARE(task.messages[1].reasoningSeconds.has_value(), !reasoning.isEmpty());
            QCOMPARE(task.messages[1].service, std::optional<Service>(Service::deepSeek));
        }
        // The spy shows that no refresh was begun, and the server's count confirms that no balance
        // request reached it.
        QCOMPARE(quotaRequests.count(), 0);
        QCOMPARE(requestsTo(server, QStringLiteral("/user/balance")), 0);
    }

    // After one refusal for load the run retries by itself, telling so in its
    // note. The reasoning shows live, then is stored with its duration and the
    // usage; the deep-thinking choice of the task goes into the next request,
    // whose history leaves the reasoning out.
    void deepSeekReasoningUsageAndThinkingChoice()
    {
        // An event with an empty choices list that carries nothing but token counts, so a reader
        // that expects a choice in each event would miss it.
        const QByteArray usage = R"(data: {"choices":[],"usage":{"prompt_tokens":1234,)"
                                 R"("prompt_cache_hit_tokens":1000,"completion_tokens":567,)"
                                 R"("completion_tokens_details":{"reasoning_tokens":321}}})"
                                 "\n\n";
        // The text and the finish reason come in one event, so the text has to be taken before the
        // reason ends the reply.
        const QByteArray lengthStop
            = R"(data: {"choices":[{"index":0,"delta":{"content":"半句"},"finish_reason":"length"}]})"
              "\n\ndata: [DONE]\n\n";
        LocalHttpServer server;
        // Served in order: the 503 for the first attempt, the full reply for its retry, and the
        // cut reply for the second send. The list must hold one entry per chat request, because
        // takeFirst() may not be called on an empty list.
        QList<Reply> chats { Reply::json(R"({"error":{"message":"Server overloaded"}})", 503),
            Reply::eventStream({ { reasoningChunk(QStringLiteral("先想")) },
                { reasoningChunk(QStringLiteral("一想")), 50ms }, { chunk(QStringLiteral("答案")), 150ms },
                { usage + "data: [DONE]\n\n" } }),
            Reply::eventStream({ { lengthStop } }) };
        server.setHandler(deepSeekHandler([&chats] { return chats.takeFirst(); }));
        useServers(&server, nullptr);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        QVERIFY(model->thinking());

        QStringList notes;
        // The retry note is gone when the run is over, so the notes are gathered as they change.
        connect(model.get(), &AppModel::runNotesChanged, this, [&] {
            for (const QString &note : model->runNotes())
                notes.append(note);
        });
        QList<LiveThinking> live;
        connect(model.get(), &AppModel::liveThinkingChanged, this, [&] {
            for (const LiveThinking &thinking : model->liveThinking())
                live.append(thinking);
        });
        model->setInput(QStringLiteral("问"));
        model->send();
        const QUuid id = *model->selection();
        QTRY_VERIFY(!model->isRunning(id));

        // Comparing the whole list also proves that the note was announced once, with no second
        // retry.
        QCOMPARE(notes, QStringList { QStringLiteral("DeepSeek 繁忙，2 秒后重试（第 1/2 次）…") });
        QVERIFY(model->runNotes().isEmpty() && model->liveThinking().isEmpty());
        QVERIFY(!live.isEmpty());
        // The flag marks the end of the reasoning: false in the first snapshot, true in the last,
        // by which time both pieces have been joined.
        QVERIFY(!live.first().thought);
        QCOMPARE(live.last().reasoning, QStringLiteral("先想一想"));
        QVERIFY(live.last().thought);

        TaskDocument task = *stored(*model, id);
        // No choice was made for this task, so the field stays unset although thinking is on and
        // the request says enabled.
        QCOMPARE(task.thinking, std::nullopt);
        QCOMPARE(task.problem, std::nullopt);
        QCOMPARE(task.messages.size(), 2);
        const Message answer = task.messages[1];
        QCOMPARE(answer.text, QStringLiteral("答案"));
        QCOMPARE(answer.reasoning, std::optional<QString>(QStringLiteral("先想一想")));
        // The scripted pauses of 50 ms and 150 ms put about 0.2 s between the first reasoning
        // piece and the answer. Asking for 0.1 s leaves room for timer jitter.
        QVERIFY(answer.reasoningSeconds && *answer.reasoningSeconds >= 0.1);
        // The counts come from the usage event: 1234 prompt tokens, 1000 of them cache hits, 567
        // completion tokens and 321 for reasoning. The third field stays empty because the event
        // gives no value for it.
        QCOMPARE(answer.usage, std::optional<TokenUsage>(TokenUsage { 1234, 1000, std::nullopt, 567, 321 }));

        // Thinking switched off for this task, and for new ones.
        model->setThinking(false);
        // One call writes the choice twice: to the selected task and to the settings that later
        // tasks start from.
        QCOMPARE(stored(*model, id)->thinking, std::optional<bool>(false));
        QCOMPARE(model->data().settings.deepSeekThinking, std::optional<bool>(false));
        model->setInput(QStringLiteral("再问"));
        model->send();
        QVERIFY(model->isRunning(id));
        // Locked while the task runs.
        model->setThinking(true);
        QVERIFY(!model->thinking());
        QTRY_VERIFY(!model->isRunning(id));

        // A reply cut at the length limit keeps its text and says so.
        task = *stored(*model, id);
        QCOMPARE(task.messages.last().text, QStringLiteral("半句"));
        QCOMPARE(task.problem, std::optional<QString>(QStringLiteral("回复达到长度上限，已截断。")));

        // Two sends make three requests, since the first was refused and repeated. Index 1 is
        // therefore the retry and index 2 the second question.
        const QList<Request> sent = requestsOf(server, QStringLiteral("/chat/completions"));
        QCOMPARE(sent.size(), 3);
        auto thinkingOf = [](const Request &request) {
            // A missing key reads as an empty string, so a request without the thinking field
            // fails the comparison.
            return QJsonDocument::fromJson(request.body)[u"thinking"][u"type"].toString();
        };
        QCOMPARE(thinkingOf(sent[1]), QStringLiteral("enabled"));
        QCOMPARE(thinkingOf(sent[2]), QStringLiteral("disabled"));
        // Searches the raw body for the start of the stored reasoning, so it would be found under
        // whatever key it was sent.
        QVERIFY(!sent[2].body.contains("先想"));
        // Index 1 is the earlier answer, between the two questions. The whole object is compared,
        // so one extra key would fail the test.
        QCOMPARE(sentMessages(sent[2])[1].toObject(),
            (QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                { QStringLiteral("content"), QStringLiteral("答案") } }));

        // A new task takes the last choice.
        model->setSelection(std::nullopt);
        QVERIFY(!model->thinking());
    }

    // Stopping the task while it waits to retry ends the wait at once: the
    // back-off here is far longer than the test may take.
    void deepSeekStopDuringTheBackOff()
    {
        LocalHttpServer server;
        // Refuses with 429 each time, so the run cannot succeed and has to be ended by the stop.
        server.setHandler(deepSeekHandler([] { return Reply::json(R"({"error":{"message":"busy"}})", 429); }));
        useServers(&server, nullptr);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        ServiceTimings timings = quickTimings();
        // The back-off is counted in this unit, so making it an hour stretches the wait far beyond
        // the limit of the QTRY macros.
        timings.deepSeek.second = 1h;
        model->setServiceTimings(timings);
        model->setInput(QStringLiteral("问"));
        model->send();
        const QUuid id = *model->selection();
        // The note shows that the back-off has begun; stopping earlier could catch the first
        // request instead of the wait.
        QTRY_VERIFY(model->runNotes().contains(id));

        model->stop();
        QTRY_VERIFY(!model->isRunning(id));
        QCOMPARE(stored(*model, id)->problem, std::optional<QString>(stopped));
        QVERIFY(model->runNotes().isEmpty());
        // The one request is the refused one, so the stop did not set off the pending retry.
        QCOMPARE(requestsTo(server, QStringLiteral("/chat/completions")), 1);
    }

    // Stopping after some text keeps it with the stop message; retry then does
    // nothing because the last message is no longer the user's.
    void deepSeekStopKeepsPartialText()
    {
        LocalHttpServer server;
        // The reply stalls after its one piece with the connection left open, so the run can't
        // finish or fail by itself before the stop.
        server.setHandler(deepSeekHandler([] {
            Reply reply = Reply::eventStream({ { chunk(QStringLiteral("写到一半")) } });
            reply.end = Reply::End::stall;
            return reply;
        }));
        useServers(&server, nullptr);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        model->setInput(QStringLiteral("写一篇文章"));
        model->send();
        const QUuid id = *model->selection();
        // The text must have reached the model before the stop, or there would be nothing to keep.
        QTRY_COMPARE(model->liveReplies().value(id), QStringLiteral("写到一半"));

        model->stop();
        QTRY_VERIFY(!model->isRunning(id));
        TaskDocument task = *stored(*model, id);
        QCOMPARE(task.problem, std::optional<QString>(stopped));
        QCOMPARE(task.messages.size(), 2);
        QCOMPARE(task.messages[1].text, QStringLiteral("写到一半"));
        QCOMPARE(task.messages[1].role, Message::Role::assistant);
        // The server notices the closed connection a little later than the model ends the run,
        // hence the wait. The count shows that stopping really drops the request.
        QTRY_COMPARE(server.abandonedCount(), 1);

        // A run would be registered before retry returns.
        QSignalSpy runs(model.get(), &AppModel::runsChanged);
        model->retry();
        QCOMPARE(runs.count(), 0);
        QVERIFY(!model->isRunning(id));
        QCOMPARE(requestsTo(server, QStringLiteral("/chat/completions")), 1);
        QCOMPARE(stored(*model, id)->problem, std::optional<QString>(stopped));
        QCOMPARE(requestsTo(server, QStringLiteral("/user/balance")), 0);
    }

    // A conversation of 31 messages hands its last 16 to DeepSeek.
    void deepSeekGetsTheLastSixteenMessages()
    {
        LocalHttpServer server;
        server.setHandler(deepSeekHandler([] {
            return Reply::eventStream({ { chunk(QStringLiteral("好")) }, { "data: [DONE]\n\n" } });
        }));
        useServers(&server, nullptr);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Storage storage;
        QList<Message> messages;
        // The texts are the indices 0 to 29, with the user on even and the assistant on odd ones.
        // The list thus ends with an assistant message, and the next prompt continues the
        // alternation.
        for (int i = 0; i < 30; ++i)
            messages.append(
                message(i % 2 ? Message::Role::assistant : Message::Role::user, QString::number(i)));
        LocalData data;
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-v4-pro"), messages));
        storage.write(data);
        auto model = storage.model();
        model->setSelection(data.tasks[0].id);
        model->setInput(QStringLiteral("第三十一条"));
        model->send();
        QTRY_VERIFY(!model->isRunning(data.tasks[0].id));

        const QJsonArray sent = sentMessages(requestsOf(server, QStringLiteral("/chat/completions")).first());
        // The new prompt has index 30, so the last 16 messages are 15 to 30. The first one sent is
        // "15", which is odd and so the assistant's: the window is cut by count and need not open
        // with a user message.
        QCOMPARE(sent.size(), 16);
        QCOMPARE(sent.first().toObject().value(QStringLiteral("content")).toString(), QStringLiteral("15"));
        QCOMPARE(
            sent.first().toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
        QCOMPARE(
            sent.last().toObject().value(QStringLiteral("content")).toString(), QStringLiteral("第三十一条"));
        // The cut applies to the request alone: the task keeps its 30 old messages, the prompt and
        // the reply.
        QCOMPARE(stored(*model, data.tasks[0].id)->messages.size(), 32);
    }

    // WorkBuddy is handed the prompt text of the last message only.
    void workBuddyGetsOnlyTheLastPromptText()
    {
        LocalHttpServer server;
        // The answer is there from the start, so the first history poll can already find it.
        WorkBuddyStandIn standIn { QStringLiteral("收到"), 0 };
        server.setHandler(standIn.handler());
        useServers(nullptr, &server);
        Credentials::save(QStringLiteral("wb-token"), Service::workBuddy);
        Storage storage;
        QList<Message> messages;
        for (int i = 0; i < 30; ++i)
            messages.append(
                message(i % 2 ? Message::Role::assistant : Message::Role::user, QString::number(i)));
        LocalData data;
        data.tasks.append(task(Service::workBuddy, Service(Service::workBuddy).defaultModel(), messages));
        storage.write(data);
        auto model = storage.model();
        model->setSelection(data.tasks[0].id);
        model->setSkillMode(QStringLiteral("off"));
        model->setInput(QStringLiteral("总结一下"));
        model->send();
        QTRY_VERIFY(!model->isRunning(data.tasks[0].id));

        const TaskDocument task = *stored(*model, data.tasks[0].id);
        // The first request to this path is the submission; the history polls that follow use the
        // same path.
        const Request submit = requestsOf(server, QStringLiteral("/message")).first();
        QCOMPARE(submit.method, QByteArray("POST"));
        // The 30 old messages take indices 0 to 29, so index 30 is the prompt just sent. Its
        // promptText() must be the whole content, with none of the older messages in it.
        QCOMPARE(QJsonDocument::fromJson(submit.body).object().value(QStringLiteral("content")).toString(),
            task.messages[30].promptText());
        QCOMPARE(task.messages.last().text, QStringLiteral("收到"));
        QCOMPARE(task.messages.last().service, std::optional<Service>(Service::workBuddy));
        QCOMPARE(task.pendingWorkBuddyID, std::nullopt);
        QCOMPARE(standIn.submissions, 1);
    }

    // A stop after the submission keeps the message id in the task file; after
    // a restart, send is refused and retry collects the reply without a second
    // submission.
    void workBuddyPendingReplySurvivesRestart()
    {
        LocalHttpServer server;
        WorkBuddyStandIn standIn;
        server.setHandler(standIn.handler());
        useServers(nullptr, &server);
        Credentials::save(QStringLiteral("wb-token"), Service::workBuddy);
        Storage storage;
        LocalData data;
        // A new task takes the default service, so this sends the first message to WorkBuddy
        // without choosing it by hand.
        data.defaultService = Service::workBuddy;
        storage.write(data);
        auto model = storage.model();
        ServiceTimings patient = quickTimings();
        patient.workBuddy.quiet = 60s; // the first answer piece never counts as complete
        model->setServiceTimings(patient);

        model->setInput(QStringLiteral("整理周报"));
        model->send();
        const QUuid id = *model->selection();
        // The id is stored once the submission has been answered. Waiting for it makes sure that
        // the stop below comes after WorkBuddy has accepted the message.
        QTRY_COMPARE(stored(*model, id)->pendingWorkBuddyID, std::optional<QString>(QStringLiteral("wb-1")));
        standIn.answer = QStringLiteral("正在整理");
        QTRY_COMPARE(model->liveReplies().value(id), QStringLiteral("正在整理"));
        model->stop();
        QTRY_VERIFY(!model->isRunning(id));
        TaskDocument task = *stored(*model, id);
        QCOMPARE(task.problem, std::optional<QString>(stoppedWaiting));
        QCOMPARE(task.messages.size(), 1); // WorkBuddy's partial text is collected again, not kept
        QCOMPARE(task.pendingWorkBuddyID, std::optional<QString>(QStringLiteral("wb-1")));

        model.reset();
        // The patient timings are not set on this model, so the retry below can accept the answer
        // as complete within the test's wait.
        model = storage.model();
        model->setSelection(id);
        QCOMPARE(stored(*model, id)->pendingWorkBuddyID, std::optional<QString>(QStringLiteral("wb-1")));
        model->setInput(QStringLiteral("再发一条"));
        model->send();
        QCOMPARE(model->notice(),
            std::optional<QString>(
                QStringLiteral("上一条消息已发给 WorkBuddy。请先继续等待本次回复，或新建任务。")));
        QVERIFY(!model->isRunning(id));
        // A refused send must leave the typed text in place, or the user would lose it.
        QCOMPARE(model->input(), QStringLiteral("再发一条"));

        standIn.answer = QStringLiteral("周报已整理完毕。");
        model->retry();
        QVERIFY(model->isRunning(id));
        QCOMPARE(model->notice(), std::nullopt);
        QTRY_VERIFY(!model->isRunning(id));
        task = *stored(*model, id);
        QCOMPARE(task.messages.size(), 2);
        QCOMPARE(task.messages[1].text, QStringLiteral("周报已整理完毕。"));
        QCOMPARE(task.pendingWorkBuddyID, std::nullopt);
        QCOMPARE(task.problem, std::nullopt);
        // Still the one submission from before the restart, so retry fetched the reply by the
        // stored id.
        QCOMPARE(standIn.submissions, 1);
        QVERIFY(model->quotaRequests().isEmpty()); // WorkBuddy offers no figure
    }

    // The mode is handed to the fake program; an empty one lets it reply normally. An empty reply
    // or problem means that none is expected.
    void codexRun_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("problem");
        QTest::newRow("reply") << QByteArray() << QStringLiteral("完成了。") << QString();
        QTest::newRow("stopped") << QByteArray("hang") << QString() << stopped;
        QTest::newRow("tool fails")
            << QByteArray("fail") << QString()
            << QStringLiteral("Codex CLI 执行失败（退出码 2）。请检查登录、网络、模型和工作文件夹。");
    }

    // A Codex run works in the task's folder with a scratch folder that is gone
    // afterwards whatever the outcome; only a reply refreshes the quota.
    void codexRun()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, reply);
        QFETCH(QString, problem);
        FakeProgram codex(codexScript());
        // Written before send(), so the program finds its mode when it starts.
        writeNote(codex, QStringLiteral("exec-mode"), mode);
        useServers(nullptr, nullptr);
        Storage storage;
        QTemporaryDir work;
        LocalData data;
        data.defaultService = Service::codex;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();
        QSignalSpy quotaRequests(model.get(), &AppModel::quotaRequestsChanged);
        // The folder is given with a trailing slash, while the folder the program notes is
        // compared without one.
        model->setFolder(QUrl::fromLocalFile(work.path() + QLatin1Char('/')));
        model->setInput(QStringLiteral("整理目录"));
        model->send();
        QVERIFY(model->selection());
        const QUuid id = *model->selection();
        QVERIFY(model->isRunning(id));
        // Waits until the program reports that it is running, so the stop has to end a live child
        // and not a start in progress.
        if (mode == "hang") {
            QTRY_VERIFY(codex.hasNote(QStringLiteral("exec-ready")));
            model->stop();
        }
        // Starting and ending a real process can take longer than a local request, so this wait
        // gets 10 seconds instead of the macro's default.
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRunning(id), 10000);

        const TaskDocument task = *stored(*model, id);
        QCOMPARE(task.problem, problem.isEmpty() ? std::nullopt : std::optional<QString>(problem));
        QCOMPARE(task.messages.size(), reply.isEmpty() ? 1 : 2);
        if (!reply.isEmpty()) {
            QCOMPARE(task.messages[1].text, reply);
            QCOMPARE(task.messages[1].service, std::optional<Service>(Service::codex));
        }
        QCOMPARE(codex.note(QStringLiteral("exec-work")).trimmed(), QFile::encodeName(work.path()));
        QVERIFY(codex.note(QStringLiteral("exec-stdin")).contains("整理目录"));
        // The folder is already gone at this point, so its path comes from the note the program
        // left.
        const QString scratch = notedScratch(codex, QStringLiteral("exec-scratch"));
        QVERIFY(QFileInfo(scratch).fileName().startsWith(QStringLiteral("Velkin-")));
        QVERIFY(!QFileInfo::exists(scratch));
        // The run may be reported as over shortly before the process has disappeared, so this
        // check is allowed to wait.
        if (mode == "hang")
            QTRY_VERIFY(
                !FakeProgram::isProcessAlive(codex.note(QStringLiteral("exec-pid")).trimmed().toLongLong()));

        // Only a reply asks for the rate limits.
        if (reply.isEmpty()) {
            // It would have started in the step that ended the run.
            QCOMPARE(quotaRequests.count(), 0);
            QCOMPARE(startsOf(codex, "app-server"), 0);
        } else {
            // For Codex the rate limits come from a separate start of the program as app-server,
            // which follows the reply.
            QTRY_VERIFY(model->quotas().contains(Service::codex));
        }
    }

    // A model that goes away with live work cancels it, and its destructor
    // returns only once that work has ended: a DeepSeek stream, a WorkBuddy
    // poll, a Codex child, a rate-limit query and a connection test. Nothing
    // is touched afterwards, and (under the leak check) nothing is left.
    void destroyingTheModelEndsLiveWork()
    {
        LocalHttpServer server;
        server.setHandler(deepSeekHandler([] {
            Reply reply = Reply::eventStream({ { chunk(QStringLiteral("开始")) } });
            reply.end = Reply::End::stall;
            return reply;
        }));
        WorkBuddyStandIn workBuddy; // never answers
        // A second server keeps the WorkBuddy requests out of the DeepSeek counts that are
        // compared at the end.
        LocalHttpServer workBuddyServer;
        workBuddyServer.setHandler(workBuddy.handler());
        useServers(&server, &workBuddyServer);
        Credentials::save(QStringLiteral("sk-runs"), Service::deepSeek);
        Credentials::save(QStringLiteral("wb-runs"), Service::workBuddy);
        FakeProgram codex(codexScript());
        // Both the task run and the rate-limit query hang, so two child processes are alive when
        // the model is destroyed.
        writeNote(codex, QStringLiteral("exec-mode"), "hang");
        writeNote(codex, QStringLiteral("limits-mode"), "hang");
        Storage storage;
        LocalData data;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();

        model->setInput(QStringLiteral("第一项"));
        model->send();
        const QUuid first = *model->selection();
        QTRY_COMPARE(model->liveReplies().value(first), QStringLiteral("开始"));
        // Clearing the selection makes the next send open a new task; otherwise it would go to the
        // one that is still running.
        model->setSelection(std::nullopt);
        model->chooseService(Service::workBuddy);
        model->setInput(QStringLiteral("第二项"));
        model->send();
        QTRY_VERIFY(requestsTo(workBuddyServer, QStringLiteral("/message")) >= 2); // submitted, then polled
        model->setSelection(std::nullopt);
        model->chooseService(Service::codex);
        model->setInput(QStringLiteral("第三项"));
        model->send();
        model->refreshQuotas();
        model->testConnection(Service::deepSeek);
        QTRY_VERIFY(codex.hasNote(QStringLiteral("exec-ready")));
        QTRY_VERIFY(codex.hasNote(QStringLiteral("appserver-ready")));
        // Waits for DeepSeek's balance query to finish, which leaves the stalled chat requests as
        // its open connections.
        QTRY_VERIFY(model->feedback().contains(Service::deepSeek)
            && !model->quotaRequests().contains(Service::deepSeek));
        // The three tasks count as runs; the quota refresh and the connection test are tracked
        // elsewhere.
        QCOMPARE(model->runs().size(), 3);

        model.reset();
        // Over by the time the model is gone, without waiting here.
        QVERIFY(!FakeProgram::isProcessAlive(codex.note(QStringLiteral("exec-pid")).trimmed().toLongLong()));
        QVERIFY(
            !FakeProgram::isProcessAlive(codex.note(QStringLiteral("appserver-pid")).trimmed().toLongLong()));
        QVERIFY(!QFileInfo::exists(notedScratch(codex, QStringLiteral("exec-scratch"))));
        QVERIFY(!QFileInfo::exists(notedScratch(codex, QStringLiteral("appserver-scratch"))));
        // Each chat request stalls in this test, so as many must be abandoned as were received.
        // The server sees the closing with a delay, hence the wait.
        QTRY_COMPARE(server.abandonedCount(), requestsTo(server, QStringLiteral("/chat/completions")));
        // What was sent stays in the task file.
        const auto reloaded = storage.model();
        // Just the prompt is left. Unlike a stop by the user, destroying the model does not store
        // the partial "开始" as a reply.
        QCOMPARE(stored(*reloaded, first)->messages.size(), 1);
    }
};

// Supplies a main() with a QCoreApplication, which gives the event loop that the runs need without
// requiring a display. The moc include below is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(RunsTest)
#include "tst_runs.moc"
