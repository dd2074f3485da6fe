// Connection tests end to end: local stand-ins of WorkBuddy and DeepSeek and a
// fake codex program, the stale-test rule and the DeepSeek model choice.
#include "ModelTestSupport.h"

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// Drives AppModel::testConnection against two local HTTP servers and a scripted codex program,
// then compares the feedback, the testing slot, the quota requests and the stored data. The server
// handlers look at the members below on each request, so a test steers the answers by setting them
// before it calls the model. init() resets those members and clears the credentials before every
// test function and data row, so a case must save the keys it needs. Outcomes arrive through the
// event loop, which is why the checks after a start wait with QTRY macros.
class ConnectionTestTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    LocalHttpServer m_workBuddy;
    QStringList m_models;
    // Any value other than 200 makes /models answer with an empty JSON object under that status,
    // and m_models is then ignored.
    int m_modelsStatus = 200;
    // Holds back the head of every reply from both servers, so that a connection test can be
    // overtaken while it waits.
    std::chrono::milliseconds m_delay { 0 };
    bool m_online = true;

private slots:
    void initTestCase()
    {
        // Has to be set before init() first clears the credentials, or clearing and saving would
        // act on the default keyring service.
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-connection"));
        // Paths are matched by their ending, so a prefix before them does not matter. A request
        // for neither /models nor /chat/completions gets the balance reply, /user/balance
        // included.
        m_deepSeek.setHandler([this](const Request &request) {
            const QString path = request.url().path();
            Reply reply = balanceReply();
            if (path.endsWith(QStringLiteral("/models")))
                reply = m_modelsStatus == 200 ? modelsReply(m_models) : Reply::json("{}", m_modelsStatus);
            else if (path.endsWith(QStringLiteral("/chat/completions"))) {
                reply = Reply::eventStream({ { chunk(QStringLiteral("…")) } });
                // The stream sends one chunk and then hangs, which keeps a run started by retry()
                // alive until the test stops it.
                reply.end = Reply::End::stall;
            }
            reply.headDelay = m_delay;
            return reply;
        });
        m_workBuddy.setHandler([this](const Request &) {
            Reply reply = onlineReply(m_online);
            reply.headDelay = m_delay;
            return reply;
        });
        useServers(&m_deepSeek, &m_workBuddy);
    }
    void init()
    {
        // Keys left from the previous row would give the "no credential" rows a key after all.
        clearCredentials();
        m_models = QStringList { QStringLiteral("deepseek-flash") };
        m_modelsStatus = 200;
        m_delay = 0ms;
        m_online = true;
    }
    // init() clears only before a test, so the keys of the last one are removed here.
    void cleanupTestCase() { clearCredentials(); }

    void outcome_data()
    {
        QTest::addColumn<QString>("serviceName");
        // outcome() compares these words literally; a row that matches none of them runs with both
        // keys, WorkBuddy online, status 200 and codex logged in.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("success");
        QTest::newRow("WorkBuddy online")
            << QStringLiteral("WorkBuddy") << QString() << QStringLiteral("WorkBuddy 本地助理在线。") << true;
        QTest::newRow("WorkBuddy offline")
            << QStringLiteral("WorkBuddy") << QStringLiteral("offline")
            << QStringLiteral("WorkBuddy 本地助理离线。请打开 WorkBuddy 并检查助理连接。") << false;
        QTest::newRow("WorkBuddy without a token")
            << QStringLiteral("WorkBuddy") << QStringLiteral("no credential") << fillIn(Service::workBuddy)
            << false;
        QTest::newRow("DeepSeek models") << QStringLiteral("DeepSeek") << QString()
                                         << QStringLiteral("连接成功，已获取 1 个模型。") << true;
        QTest::newRow("DeepSeek key refused")
            << QStringLiteral("DeepSeek") << QStringLiteral("401")
            << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。") << false;
        QTest::newRow("DeepSeek without a key")
            << QStringLiteral("DeepSeek") << QStringLiteral("no credential") << fillIn(Service::deepSeek)
            << false;
        QTest::newRow("Codex logged in")
            << QStringLiteral("Codex") << QString() << QStringLiteral("检测到 Codex CLI 已登录。") << true;
        QTest::newRow("Codex logged out")
            << QStringLiteral("Codex") << QStringLiteral("logged out")
            << QStringLiteral("Codex CLI 尚未登录。请在终端运行 codex login，再测试连接。") << false;
        QTest::newRow("Codex not found")
            << QStringLiteral("Codex") << QStringLiteral("no tool") << codexMissing << false;
    }

    // The outcome becomes the service's feedback line; a passed test refreshes
    // the service's quota, a failed one does not.
    void outcome()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, setup);
        QFETCH(QString, text);
        QFETCH(bool, success);
        const Service service = *Service::fromRawValue(serviceName);
        // Both keys are saved whichever service is tested, so a missing key is the only thing that
        // sets the "no credential" rows apart.
        if (setup != QStringLiteral("no credential")) {
            Credentials::save(QStringLiteral("secret"), Service::workBuddy);
            Credentials::save(QStringLiteral("secret"), Service::deepSeek);
        }
        m_online = setup != QStringLiteral("offline");
        m_modelsStatus = setup == QStringLiteral("401") ? 401 : 200;
        FakeProgram codex(codexScript());
        writeNote(codex, QStringLiteral("login"), setup == QStringLiteral("logged out") ? "1" : "0");
        // Without a configured path the client looks for a codex program itself, and an installed
        // one would keep the expected codexMissing text from appearing.
        if (setup == QStringLiteral("no tool") && CodexClient::executable(QString()))
            QSKIP("a codex program is installed on this machine");
        Storage storage;
        LocalData data;
        data.settings.codexPath = setup == QStringLiteral("no tool") ? QString() : codex.path();
        storage.write(data);
        auto model = storage.model();
        // A baseline, because the server outlives the rows and has already counted the balance
        // requests of earlier ones.
        const int balances = requestsTo(m_deepSeek, QStringLiteral("/user/balance"));

        model->testConnection(service);
        // Both checks run before the event loop turns: the slot is taken within the call, and no
        // outcome can be there yet.
        QCOMPARE(model->testing(), std::optional<Service>(service));
        QVERIFY(!model->feedback().contains(service));
        QTRY_COMPARE(model->testing(), std::nullopt);
        QCOMPARE(model->feedback().value(service), (AppModel::Feedback { text, success }));
        // The refresh may be under way or already finished, so a pending request and a stored
        // quota both count. WorkBuddy has no refresh: its online row passes, yet false is expected
        // here.
        QCOMPARE(model->quotaRequests().contains(service) || model->quotas().contains(service),
            success && service != Service(Service::workBuddy));
        // The count below is final only once the refresh has ended: from a baseline of 4, a pass
        // gives 5 and a refused key leaves 4.
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        if (service == Service(Service::deepSeek))
            QCOMPARE(requestsTo(m_deepSeek, QStringLiteral("/user/balance")), balances + (success ? 1 : 0));
        // The login check runs in a scratch folder whose path the fake program notes. It must
        // carry the prefix and be gone once the test is over. The "no tool" row starts no program,
        // so it has no note to read.
        if (service == Service(Service::codex) && setup != QStringLiteral("no tool")) {
            const QString scratch = notedScratch(codex, QStringLiteral("login-scratch"));
            QVERIFY(QFileInfo(scratch).fileName().startsWith(QStringLiteral("Velkin-")));
            QVERIFY(!QFileInfo::exists(scratch));
        }
    }

    void deepSeekModelChoice_data()
    {
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QString>("selected"); // "none", "DeepSeek", "running DeepSeek" or "WorkBuddy"
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        // Four ids with one repeated, so three are stored. Sorted, deepseek-coder comes first,
        // which shows that deepseek-flash is chosen by preference and not by position.
        const QStringList withFlash { QStringLiteral("deepseek-v4-pro"), QStringLiteral("deepseek-flash"),
            QStringLiteral("deepseek-v4-pro"), QStringLiteral("deepseek-coder") };
        // "First" means first after sorting: zeta leads the list as fetched, but alpha is the
        // expected choice.
        const QStringList withoutFlash { QStringLiteral("zeta"), QStringLiteral("alpha"),
            QStringLiteral("mid") };
        QTest::newRow("gone model, flash offered")
            << withFlash << QStringLiteral("none") << QStringLiteral("retired")
            << QStringLiteral("deepseek-flash");
        QTest::newRow("gone model, first id")
            << withoutFlash << QStringLiteral("none") << QStringLiteral("retired") << QStringLiteral("alpha");
        QTest::newRow("model still offered")
            << withFlash << QStringLiteral("none") << QStringLiteral("deepseek-coder")
            << QStringLiteral("deepseek-coder");
        QTest::newRow("selected task follows") << withoutFlash << QStringLiteral("DeepSeek")
                                               << QStringLiteral("retired") << QStringLiteral("alpha");
        QTest::newRow("running task keeps its model")
            << withFlash << QStringLiteral("running DeepSeek") << QStringLiteral("retired")
            << QStringLiteral("retired");
        // A model missing from the list is not reason enough to replace it: with a WorkBuddy task
        // selected, the remembered DeepSeek model stays "retired".
        QTest::newRow("another service in use") << withFlash << QStringLiteral("WorkBuddy")
                                                << QStringLiteral("retired") << QStringLiteral("retired");
    }

    // A passed DeepSeek test stores the account's model list; the model in use
    // is replaced only when the list lacks it and no run is using it.
    void deepSeekModelChoice()
    {
        QFETCH(QStringList, fetched);
        QFETCH(QString, selected);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        Credentials::save(QStringLiteral("secret"), Service::deepSeek);
        Credentials::save(QStringLiteral("secret"), Service::workBuddy);
        m_models = fetched;
        Storage storage;
        LocalData data;
        data.models.insert(Service::deepSeek, current);
        // The ending matches both "DeepSeek" and "running DeepSeek". The user message gives
        // retry() something to answer in the running row.
        if (selected.endsWith(QStringLiteral("DeepSeek")))
            data.tasks.append(
                task(Service::deepSeek, current, { message(Message::Role::user, QStringLiteral("问")) }));
        if (selected == QStringLiteral("WorkBuddy"))
            data.tasks.append(task(Service::workBuddy, Service(Service::workBuddy).defaultModel()));
        storage.write(data);
        auto model = storage.model();
        // Only "none" and no other value leaves the task list empty; the model in use is then the
        // one remembered for new tasks.
        if (!data.tasks.isEmpty())
            model->setSelection(data.tasks[0].id);
        if (selected.startsWith(QStringLiteral("running"))) {
            model->retry();
            // The run must be live before the connection test starts, or this row would repeat the
            // idle case.
            QVERIFY(model->isRunning(data.tasks[0].id));
        }

        model->testConnection(Service::deepSeek);
        QTRY_VERIFY(model->feedback().contains(Service::deepSeek));
        QVERIFY(model->feedback().value(Service::deepSeek).success);
        QStringList sorted = fetched;
        sorted.sort();
        sorted.removeDuplicates();
        // A second model built from the same storage shows what was saved, not just what the first
        // one holds in memory.
        const auto reloaded = storage.model();
        QCOMPARE(reloaded->data().settings.deepSeekModels, sorted);
        QCOMPARE(reloaded->data().models.value(Service::deepSeek), expected);
        if (selected.endsWith(QStringLiteral("DeepSeek")))
            QCOMPARE(stored(*reloaded, data.tasks[0].id)->model, expected);
        // The stalled chat would not end by itself. Stopping it and waiting keeps runs and quota
        // requests from outliving this test.
        model->stop();
        QTRY_VERIFY(model->runs().isEmpty());
        QTRY_VERIFY(model->quotaRequests().isEmpty());
    }

    // Testing another service while a test runs takes the slot over: the
    // earlier test's outcome is dropped, as it is after invalidation.
    void staleTestsReportNothing()
    {
        Credentials::save(QStringLiteral("secret"), Service::deepSeek);
        Credentials::save(QStringLiteral("secret"), Service::workBuddy);
        m_models = QStringList { QStringLiteral("alpha") };
        // Delays the DeepSeek answer while codex, which uses neither server, can report first.
        m_delay = 300ms;
        FakeProgram codex(codexScript());
        Storage storage;
        LocalData data;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();
        const int modelRequests = requestsTo(m_deepSeek, QStringLiteral("/models"));
        // Created before the first test starts, so the count begins with its exchange: 1 after
        // DeepSeek, 2 after WorkBuddy.
        const EndedExchanges ended;

        model->testConnection(Service::deepSeek);
        model->testConnection(Service::codex);
        QCOMPARE(model->testing(), std::optional<Service>(Service::codex));
        QTRY_VERIFY(model->feedback().contains(Service::codex));
        // Shows that the overtaken test did send its request, so the missing feedback below is a
        // dropped outcome and not a test that never ran.
        QTRY_COMPARE(requestsTo(m_deepSeek, QStringLiteral("/models")), modelRequests + 1);
        QTRY_COMPARE(ended.count(), 1); // the stale test has seen its answer
        QVERIFY(!model->feedback().contains(Service::deepSeek));
        QCOMPARE(model->testing(), std::nullopt);
        // The dropped answer offered "alpha"; the list must still equal the one in fresh settings.
        QCOMPARE(model->data().settings.deepSeekModels, ProviderSettings().deepSeekModels);

        // Invalidation while the test runs frees the slot and drops the outcome.
        model->testConnection(Service::workBuddy);
        AppModelInternals::invalidateTest(*model, Service::workBuddy);
        QCOMPARE(model->testing(), std::nullopt);
        QTRY_COMPARE(ended.count(), 2); // the invalidated test has seen its answer
        QVERIFY(!model->feedback().contains(Service::workBuddy));
        // Invalidation concerns one service, so the Codex outcome from before stays.
        QVERIFY(model->feedback().contains(Service::codex));
        QTRY_VERIFY(model->quotaRequests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ConnectionTestTest)
#include "tst_connectiontest.moc"
