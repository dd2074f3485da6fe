// Provider configuration end to end: credentials in the real keyring, the Codex
// tool path and model, and what a save does to quotas and connection tests.
#include "ModelTestSupport.h"
#include "platform/Error.h"

#include <QSignalSpy>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

namespace {

// These texts are compared in full, so a change of wording in the model has to be made here as
// well.
const QString spaceRefusal = QStringLiteral("凭据中不能包含空格或换行。");
const QString pathRefusal = QStringLiteral("请选择可运行的 Codex CLI 文件。");

// The error text a save throws; empty when it succeeds.
QString saveOutcome(AppModel &model, Service service, const QString &token, const QString &path = QString(),
    const QString &codexModel = QString())
{
    // Turning the exception into a string lets one comparison cover both success and refusal. An
    // exception of another type is not caught here and still reaches the test.
    try {
        model.saveConfiguration(service, token, path, codexModel);
        return {};
    } catch (const Error &error) {
        return error.description();
    }
}

} // namespace

// Two local servers answer for DeepSeek and WorkBuddy, while Codex is played by a FakeProgram made
// in each test that needs one. The servers live as long as the test object and their request logs
// keep growing, so tests compare a count with one read earlier instead of expecting a fixed
// number.
class ConfigurationTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    LocalHttpServer m_workBuddy;

    // A model whose last connection test of the service passed, and whose
    // quota (for DeepSeek) is known.
    std::unique_ptr<AppModel> testedModel(const Storage &storage, Service service)
    {
        auto model = storage.model();
        model->testConnection(service);
        // QTRY_VERIFY leaves the enclosing function with a plain return on failure, which a
        // function returning a pointer does not allow. The lambda takes that return; the failure
        // is still recorded, but the steps below go on.
        [&] { QTRY_VERIFY(model->feedback().value(service).success); }();
        if (service == Service(Service::deepSeek))
            [&] { QTRY_VERIFY(model->quotas().contains(Service::deepSeek)); }();
        // Waits until no quota request is open. A late reply could otherwise fill in a quota or
        // raise a request count after the test has begun its own checks.
        [&] { QTRY_VERIFY(model->quotaRequests().isEmpty()); }();
        return model;
    }

private slots:
    void initTestCase()
    {
        // The keyring is real, so the name differs from the one in tst_appmodel.cpp and the two
        // programs do not touch each other's entries.
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-configuration"));
        m_deepSeek.setHandler([](const Request &request) {
            // Paths ending in /models get the model list and anything else gets the balance, so
            // one handler serves both the connection test and the quota request.
            if (request.url().path().endsWith(QStringLiteral("/models")))
                return modelsReply({ QStringLiteral("deepseek-flash") });
            return balanceReply();
        });
        m_workBuddy.setHandler([](const Request &) { return onlineReply(); });
        useServers(&m_deepSeek, &m_workBuddy);
    }
    // Runs before each test and also before each row of a table, so a credential left by one row
    // cannot make the next one pass.
    void init() { clearCredentials(); }
    // Leaves no test credential in the user's keyring after the last test.
    void cleanupTestCase() { clearCredentials(); }

    void credential_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");
        QTest::newRow("DeepSeek trimmed") << QStringLiteral("DeepSeek") << QStringLiteral("  sk-new \n")
                                          << QString() << QStringLiteral("sk-new");
        QTest::newRow("WorkBuddy trimmed") << QStringLiteral("WorkBuddy") << QStringLiteral("\twb-new\r\n")
                                           << QString() << QStringLiteral("wb-new");
        // Trimming comes before the check: " sk new " becomes "sk new", whose inner space is still
        // refused. The stored value then stays "old".
        QTest::newRow("inner space") << QStringLiteral("DeepSeek") << QStringLiteral(" sk new ")
                                     << spaceRefusal << QStringLiteral("old");
        QTest::newRow("inner line break") << QStringLiteral("WorkBuddy") << QStringLiteral("wb\nnew")
                                          << spaceRefusal << QStringLiteral("old");
        // U+3000 is a space in Unicode but not in ASCII, so a check for ASCII blanks alone would
        // let this one through.
        QTest::newRow("inner ideographic space")
            << QStringLiteral("DeepSeek") << QStringLiteral("sk\u3000new") << spaceRefusal
            << QStringLiteral("old");
        QTest::newRow("inner tab") << QStringLiteral("DeepSeek") << QStringLiteral("sk\tnew") << spaceRefusal
                                   << QStringLiteral("old");
    }

    // A new credential is stored trimmed, refreshes the quota from scratch and
    // drops the last test result; a refused one changes nothing at all.
    void credential()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        // The lookup gives an optional that is dereferenced at once, so the names in the table
        // must be exact raw values of a service.
        const Service service = *Service::fromRawValue(serviceName);
        Credentials::save(QStringLiteral("old"), service);
        Storage storage;
        auto model = testedModel(storage, service);
        // Read after testedModel has waited for its own requests, so any increase from here on
        // comes from the save.
        const int balances = requestsTo(m_deepSeek, QStringLiteral("/user/balance"));

        // A path and a model are passed although neither service uses them. The checks below show
        // that they do not end up in the Codex settings.
        QCOMPARE(saveOutcome(*model, service, typed, QStringLiteral("/ignored"), QStringLiteral("ignored")),
            error);
        QCOMPARE(Credentials::read(service), std::optional<QString>(stored));
        QVERIFY(model->configured().contains(service));
        QCOMPARE(model->data().settings.codexPath, QString()); // path and model are ignored
        QCOMPARE(model->data().settings.codexModel, QString());
        // After a refusal the earlier test result is still there, the quota is still known if the
        // service is DeepSeek, and no request has started.
        if (!error.isEmpty()) {
            QVERIFY(model->feedback().contains(service));
            QCOMPARE(model->quotas().contains(Service::deepSeek), service == Service(Service::deepSeek));
            QVERIFY(model->quotaRequests().isEmpty());
            return;
        }
        QVERIFY(!model->feedback().contains(service));
        if (service == Service(Service::deepSeek)) {
            // No events are handled between the save and these two checks, so the reply cannot
            // have arrived yet. They see the moment when the old quota is gone and the new request
            // is open.
            QVERIFY(!model->quotas().contains(Service::deepSeek)); // cleared before the refresh
            QVERIFY(model->quotaRequests().contains(Service::deepSeek));
            QTRY_VERIFY(model->quotas().contains(Service::deepSeek));
            QCOMPARE(requestsTo(m_deepSeek, QStringLiteral("/user/balance")), balances + 1);
            // Proves that the refresh used the new, trimmed token and not the one the model
            // started with.
            QCOMPARE(requestsOf(m_deepSeek, QStringLiteral("/user/balance")).last().header("authorization"),
                QByteArray("Bearer sk-new"));
        } else {
            // WorkBuddy has no quota to fetch, so saving its credential opens no request.
            QVERIFY(model->quotaRequests().isEmpty());
        }
    }

    // An empty field keeps the stored credential and the quota, and still
    // drops the last test result.
    void emptyTokenKeepsTheCredential()
    {
        // Both services share one test, so init() does not run between the rounds and WorkBuddy's
        // credential is still stored during the second.
        for (Service service : { Service::workBuddy, Service::deepSeek }) {
            Credentials::save(QStringLiteral("kept"), service);
            Storage storage;
            auto model = testedModel(storage, service);
            const int balances = requestsTo(m_deepSeek, QStringLiteral("/user/balance"));
            QCOMPARE(saveOutcome(*model, service, QStringLiteral(" \n ")), QString());
            QCOMPARE(Credentials::read(service), std::optional<QString>(QStringLiteral("kept")));
            QVERIFY(model->configured().contains(service));
            QVERIFY(!model->feedback().contains(service));
            QCOMPARE(model->quotas().contains(Service::deepSeek), service == Service(Service::deepSeek));
            QVERIFY(model->quotaRequests().isEmpty());
            // The open requests were checked above; the server's count also rules out a request
            // that had already been sent and finished.
            QCOMPARE(requestsTo(m_deepSeek, QStringLiteral("/user/balance")), balances);
        }
    }

    // Clearing a credential, stored or not, takes the service out of
    // configured and drops its quota and test state without a refresh.
    void clearCredential()
    {
        Storage storage;
        auto model = storage.model();
        QCOMPARE(model->configured(), QSet<Service>());
        // Removing an entry that does not exist must pass quietly and not throw.
        model->clearCredential(Service::workBuddy); // never stored
        QCOMPARE(model->configured(), QSet<Service>());

        // This goes straight to the keyring, past the model that already exists, so a new model is
        // built to pick the credential up.
        Credentials::save(QStringLiteral("sk-clear"), Service::deepSeek);
        model = testedModel(storage, Service::deepSeek);
        QVERIFY(model->configured().contains(Service::deepSeek));
        // A refresh marks its request at once, before anything is sent.
        QSignalSpy requests(model.get(), &AppModel::quotaRequestsChanged);
        model->clearCredential(Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
        QCOMPARE(model->configured(), QSet<Service>());
        QVERIFY(model->quotas().isEmpty());
        QVERIFY(model->feedback().isEmpty());
        // Zero is enough proof without waiting, because the spy was attached after testedModel had
        // settled and sees a request as soon as it is marked.
        QCOMPARE(requests.count(), 0);
    }

    void codexPath_data()
    {
        // The real paths exist only once the test has created its files, so the table uses markers
        // that the test replaces.
        QTest::addColumn<QString>("typed"); // "<tool>" stands for the fake program
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");
        // Blank input is a valid choice and not an error: it is stored as an empty path and
        // replaces /old/codex.
        QTest::newRow("empty: automatic lookup") << QStringLiteral("  ") << QString() << QString();
        QTest::newRow("trimmed") << QStringLiteral(" <tool>\n") << QString() << QStringLiteral("<tool>");
        QTest::newRow("not executable")
            << QStringLiteral("<plain>") << pathRefusal << QStringLiteral("/old/codex");
        // A folder normally carries the execute permission too, so checking that permission alone
        // would accept it.
        QTest::newRow("a folder") << QStringLiteral("<folder>") << pathRefusal
                                  << QStringLiteral("/old/codex");
        QTest::newRow("missing") << QStringLiteral("/no/such/codex") << pathRefusal
                                 << QStringLiteral("/old/codex");
    }

    void codexPath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        FakeProgram codex(codexScript());
        QTemporaryDir other;
        // Has the expected name and a script's first line but no execute permission, which leaves
        // that permission as the reason for the refusal.
        QFile plain(other.filePath(QStringLiteral("codex")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\n");
        plain.close();
        // The text is taken by value, so the table's string is not altered. Expected paths go
        // through the same function; /old/codex contains no marker and comes back unchanged.
        auto substitute = [&](QString text) {
            return text.replace(QStringLiteral("<tool>"), codex.path())
                .replace(QStringLiteral("<plain>"), plain.fileName())
                .replace(QStringLiteral("<folder>"), other.path());
        };
        Storage storage;
        LocalData data;
        data.settings.codexPath = QStringLiteral("/old/codex");
        data.settings.codexModel = QStringLiteral("gpt-old");
        // Written before the model is created, so the model starts with the old path and model and
        // a refused save has something to preserve.
        storage.write(data);
        auto model = storage.model();

        QCOMPARE(saveOutcome(*model, Service::codex, QStringLiteral("ignored"), substitute(typed),
                     QStringLiteral(" gpt-new ")),
            error);
        QCOMPARE(model->data().settings.codexPath, substitute(stored));
        // A refused path holds back the model name as well, although " gpt-new " would be valid by
        // itself. The save takes effect as a whole or not at all.
        QCOMPARE(model->data().settings.codexModel,
            error.isEmpty() ? QStringLiteral("gpt-new") : QStringLiteral("gpt-old"));
        // A second model loaded from the same storage must show the same settings, which proves
        // that they were written and not just held in memory.
        QCOMPARE(storage.model()->data().settings, model->data().settings); // saved
        QCOMPARE(model->quotaRequests().contains(Service::codex), error.isEmpty());
        // Lets the refresh end before the model and the fake program go out of scope.
        QTRY_VERIFY(model->quotaRequests().isEmpty());
    }

    void codexModelFollows_data()
    {
        QTest::addColumn<QString>("selected"); // "none", or the service of the selected task
        QTest::addColumn<QString>("taskModel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expectedTask");
        QTest::addColumn<QString>("expectedDefault"); // data.models for Codex
        // The name a task or the remembered model carries when no Codex model is set. Clearing the
        // setting has to bring this name back, not leave an empty one.
        const QString cli = QStringLiteral("CLI 默认模型");
        QTest::newRow("task on the tool's default")
            << QStringLiteral("Codex") << cli << QStringLiteral(" gpt-new ") << QStringLiteral("gpt-new")
            << QStringLiteral("gpt-new");
        QTest::newRow("task on the old setting")
            << QStringLiteral("Codex") << QStringLiteral("gpt-old") << QStringLiteral("gpt-new")
            << QStringLiteral("gpt-new") << QStringLiteral("gpt-new");
        QTest::newRow("setting cleared")
            << QStringLiteral("Codex") << QStringLiteral("gpt-old") << QString() << cli << cli;
        // "o-special" is neither the tool's default nor the previous "gpt-old", so the task keeps
        // it. The model remembered for Codex moves to "gpt-new" all the same.
        QTest::newRow("task on another model")
            << QStringLiteral("Codex") << QStringLiteral("o-special") << QStringLiteral("gpt-new")
            << QStringLiteral("o-special") << QStringLiteral("gpt-new");
        QTest::newRow("DeepSeek task")
            << QStringLiteral("DeepSeek") << QStringLiteral("deepseek-flash") << QStringLiteral("gpt-new")
            << QStringLiteral("deepseek-flash") << QStringLiteral("gpt-new");
        // With no task to follow the setting, the remembered model must still change.
        QTest::newRow("no task selected") << QStringLiteral("none") << QString() << QStringLiteral("gpt-new")
                                          << QString() << QStringLiteral("gpt-new");
    }

    // The selected Codex task follows the setting when it used the tool's
    // default or the previous setting; a task given another model keeps it.
    void codexModelFollows()
    {
        QFETCH(QString, selected);
        QFETCH(QString, taskModel);
        QFETCH(QString, typed);
        QFETCH(QString, expectedTask);
        QFETCH(QString, expectedDefault);
        Storage storage;
        LocalData data;
        data.settings.codexModel = QStringLiteral("gpt-old");
        data.defaultService = Service::codex;
        data.models.insert(Service::codex, QStringLiteral("gpt-old"));
        if (selected != QStringLiteral("none"))
            data.tasks.append(task(*Service::fromRawValue(selected), taskModel));
        storage.write(data);
        auto model = storage.model();
        // The task has to be selected before the save, because the rule tested here concerns the
        // selected task.
        if (!data.tasks.isEmpty())
            model->setSelection(data.tasks[0].id);

        QCOMPARE(saveOutcome(*model, Service::codex, QString(), QString(), typed), QString());
        const auto reloaded = storage.model();
        QCOMPARE(reloaded->data().models.value(Service::codex), expectedDefault);
        if (!data.tasks.isEmpty())
            QCOMPARE(stored(*reloaded, data.tasks[0].id)->model, expectedTask);
        // Only the end of the refresh matters here. The path is empty, so the result depends on
        // whether the automatic lookup finds a tool.
        QTRY_VERIFY(model->quotaRequests().isEmpty());
    }

    // A running Codex task keeps its model while the setting changes.
    void runningCodexTaskKeepsItsModel()
    {
        FakeProgram codex(codexScript());
        // Keeps the fake tool from finishing, so the task is still running when the configuration
        // is saved.
        writeNote(codex, QStringLiteral("exec-mode"), "hang");
        Storage storage;
        LocalData data;
        data.defaultService = Service::codex;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();
        model->setInput(QStringLiteral("长任务"));
        model->send();
        // Sending from the new-task draft creates a task and selects it, which is how the test
        // learns its id.
        const QUuid id = *model->selection();
        QVERIFY(model->isRunning(id));
        QCOMPARE(saveOutcome(*model, Service::codex, QString(), codex.path(), QStringLiteral("gpt-new")),
            QString());
        // An idle task on this default would have moved to "gpt-new", as the first row of
        // codexModelFollows shows. Here the run alone makes the difference.
        QCOMPARE(stored(*model, id)->model, QStringLiteral("CLI 默认模型"));
        QCOMPARE(model->data().models.value(Service::codex), QStringLiteral("gpt-new"));
        // The tool would not end by itself. Stopping takes effect later, so the test waits for the
        // task and then for the quota refresh.
        model->stop();
        QTRY_VERIFY(!model->isRunning(id));
        QTRY_VERIFY(model->quotaRequests().isEmpty());
    }

    // Saving the same path refreshes the Codex quota over the old figures; a
    // new path clears them first. Either way the last test result goes.
    void codexSaveRefreshesTheQuota()
    {
        // Two programs keep separate start counts, so the test can tell which one a refresh has
        // used.
        FakeProgram first(codexScript());
        FakeProgram second(codexScript());
        Storage storage;
        LocalData data;
        data.settings.codexPath = first.path();
        storage.write(data);
        auto model = storage.model();
        model->testConnection(Service::codex);
        QTRY_VERIFY(model->feedback().value(Service::codex).success);
        QTRY_VERIFY(model->quotas().contains(Service::codex)); // a passed test refreshes
        QTRY_VERIFY(model->quotaRequests().isEmpty());

        QCOMPARE(saveOutcome(*model, Service::codex, QString(), first.path(), QString()), QString());
        // These three checks run before any reply can be handled. The old figures are still shown
        // while their replacement is on its way.
        QVERIFY(model->quotas().contains(Service::codex));
        QVERIFY(model->quotaRequests().contains(Service::codex));
        QVERIFY(!model->feedback().contains(Service::codex));
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        // One start belongs to the refresh after the passed test and one to this save.
        QCOMPARE(startsOf(first, "app-server"), 2);

        QCOMPARE(saveOutcome(*model, Service::codex, QString(), second.path(), QString()), QString());
        // The figures came from the first program, so they must not be shown for the second while
        // its answer is awaited.
        QVERIFY(!model->quotas().contains(Service::codex));
        QVERIFY(model->quotaRequests().contains(Service::codex));
        QTRY_VERIFY(model->quotas().contains(Service::codex));
        // The new figures took a single start of the second program.
        QCOMPARE(startsOf(second, "app-server"), 1);
    }
};

// Keyring, local servers and child processes need an event loop but no window, so an application
// without a GUI is enough.
QTEST_GUILESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
