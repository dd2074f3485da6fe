/*
 * Drives an AppModel through its setters and checks what comes out: the task list, the draft in
 * use, the signals and the credentials. Tests that need a model build their own Fixture, often
 * from a LocalData record filled first, so tasks and drafts do not pass from one test to the next.
 * State that the public setters cannot produce directly, such as a changed task or a running one,
 * goes in through AppModelInternals. The keyring is the one thing the tests share, and it is
 * switched to a name for tests before anything else runs.
 */
#include "AppModelFixture.h"

// Qt Test calls the private slots in declaration order, after initTestCase. A slot whose name ends
// in _data fills a table, and the slot without that ending then runs once for each row.
class AppModelTest : public QObject
{
    Q_OBJECT

private slots:
    // This has to come before the first model is built. Otherwise the credentials test would
    // remove and save entries under the keyring name used outside the tests.
    void initTestCase() { Credentials::setKeyringServiceForTesting(u"velkin-tests-appmodel"_s); }

    void taskList_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The complete list in its display order. Queries that are blank after trimming must give
        // the same list as no query at all.
        const QStringList all { u"周报"_s, u"delta"_s, u"Alpha report"_s, u"gamma"_s };
        QTest::newRow("empty: newest first, equal times in file order") << QString() << all;
        QTest::newRow("only blanks") << u"  \n\t "_s << all;
        QTest::newRow("message text, other case") << u"hello"_s << QStringList { u"Alpha report"_s };
        QTest::newRow("upper-case query") << u"WORLD"_s << QStringList { u"Alpha report"_s };
        QTest::newRow("trimmed") << u"  alpha "_s << QStringList { u"Alpha report"_s };
        QTest::newRow("Chinese title") << u"周"_s << QStringList { u"周报"_s };
        QTest::newRow("Chinese message") << u"deepseek 字"_s << QStringList { u"周报"_s };
        // The query spans the end of one message and the start of the next. It would be found if
        // the messages were joined into one text before the search.
        QTest::newRow("not across two messages") << u"firstSay"_s << QStringList();
        QTest::newRow("no match") << u"zzz"_s << QStringList();
    }

    void taskList()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Fixture fixture(searchRecord());
        fixture.model->setQuery(query);
        QCOMPARE(titles(fixture.model->tasks()), expected);
    }

    // Long enough for the sort to take its unstable paths (17 and more) and for
    // the search to share the scan among threads (64 and more).
    void longListsKeepFileOrderForEqualTimesAndFindEveryMatch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no query") << QString();
        QTest::newRow("every task") << u"任务"_s;
        QTest::newRow("some tasks") << u"7"_s;
        QTest::newRow("in the text only") << u"TEXT 3"_s;
    }
    void longListsKeepFileOrderForEqualTimesAndFindEveryMatch()
    {
        QFETCH(QString, query);
        LocalData data;
        // Times repeat as 0, 1, 2, so 100 tasks share each time and their order among themselves
        // depends on the file order alone. Title and text carry the same number but different
        // words, which lets a query hit one without the other.
        for (int i = 0; i < 300; ++i)
            data.tasks.append(
                makeTask(u"任务 %1"_s.arg(i), i % 3, Service::deepSeek, { u"text %1"_s.arg(i) }));
        Fixture fixture(data);
        fixture.model->setQuery(query);

        // Newest first, then in file order; matching titles or texts ignoring case.
        QStringList expected;
        // The expected list is built without sorting: time 2 gives tasks 2, 5, 8 and so on, then
        // time 1 gives 1, 4, 7, then time 0 gives 0, 3, 6. For the query "TEXT 3" this leaves
        // eleven tasks: 32, 35, 38, then 31, 34, 37, then 3, 30, 33, 36, 39.
        for (int time : { 2, 1, 0 })
            for (int i = time; i < 300; i += 3)
                if (query.isEmpty() || u"任务 %1"_s.arg(i).contains(query, Qt::CaseInsensitive)
                    || u"text %1"_s.arg(i).contains(query, Qt::CaseInsensitive))
                    expected.append(u"任务 %1"_s.arg(i));
        QCOMPARE(titles(fixture.model->tasks()), expected);
    }

    void searchFollowsEveryChange()
    {
        // The query is set once and stays. The later results can change only because the model
        // searches again after a task is added to, renamed or deleted.
        Fixture fixture(searchRecord());
        AppModel &model = *fixture.model;
        model.setQuery(u"hello"_s);
        QCOMPARE(titles(model.tasks()), QStringList { u"Alpha report"_s });

        // A reply added to one task, a title changed on another, a task removed.
        TaskDocument gamma = model.data().tasks[2];
        Message reply;
        reply.role = Message::Role::assistant;
        reply.text = u"HELLO again"_s;
        gamma.messages.append(reply);
        // The edits so far were made on a local copy. The model learns of them here, under the
        // same task id.
        AppModelInternals::upsert(model, gamma);
        QCOMPARE(titles(model.tasks()), (QStringList { u"Alpha report"_s, u"gamma"_s }));

        TaskDocument delta = model.data().tasks[3];
        delta.title = u"Hello delta"_s;
        AppModelInternals::upsert(model, delta);
        model.deleteTask(model.data().tasks[0].id);
        // Alpha report is gone with the deleted task, and delta now matches by its title. It comes
        // before gamma, as in the full list.
        QCOMPARE(titles(model.tasks()), (QStringList { u"Hello delta"_s, u"gamma"_s }));
    }

    void typingGivesTheSameListAsAFreshSearch()
    {
        Fixture fixture(searchRecord());
        AppModel &model = *fixture.model;
        // The steps cover a query that grows, changes case, grows again, shrinks and then becomes
        // a shorter text that is not a prefix. Results kept from the previous keystroke may serve
        // some of these steps but not others.
        const QStringList typed { u"h"_s, u"he"_s, u"hel"_s, u"HELLO"_s, u"hello w"_s, u"hell"_s, u"e"_s,
            u"el"_s };
        for (const QString &query : typed) {
            model.setQuery(query);
            // The second model reads the same storage, so pending changes must be written first.
            // Without this it could load delta under its old title and the two lists would differ
            // for the wrong reason.
            model.flushSaves();
            AppModel fresh(fixture.url());
            fresh.setQuery(query);
            QCOMPARE(titles(model.tasks()), titles(fresh.tasks()));
            // Delta matches "hello" only through this new title. A search that merely narrowed the
            // hits of "hel" could miss it when "HELLO" follows.
            if (query == u"hel"_s) {
                // A change between two keystrokes is seen by the next one.
                TaskDocument delta = model.data().tasks[3];
                delta.title = u"Hello delta"_s;
                AppModelInternals::upsert(model, delta);
            }
        }
    }

    // The order of preference is the selected task's own model, then the model remembered for the
    // default service, then that service's built-in name. The last row sets both of the first two,
    // so it shows which one wins.
    void modelFallsBack_data()
    {
        QTest::addColumn<int>("defaultService");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<bool>("selectTask");
        QTest::addColumn<QString>("expected");
        QTest::newRow("DeepSeek, nothing remembered")
            << int(Service::deepSeek) << QString() << false << u"deepseek-flash"_s;
        QTest::newRow("WorkBuddy") << int(Service::workBuddy) << QString() << false
                                   << u"WorkBuddy 默认模型"_s;
        QTest::newRow("Codex") << int(Service::codex) << QString() << false << u"CLI 默认模型"_s;
        QTest::newRow("remembered") << int(Service::deepSeek) << u"deepseek-v4-pro"_s << false
                                    << u"deepseek-v4-pro"_s;
        QTest::newRow("selected task keeps its own")
            << int(Service::deepSeek) << u"deepseek-v4-pro"_s << true << u"task-model"_s;
    }

    void modelFallsBack()
    {
        QFETCH(int, defaultService);
        QFETCH(QString, remembered);
        QFETCH(bool, selectTask);
        QFETCH(QString, expected);
        LocalData data;
        data.defaultService = Service::Case(defaultService);
        // An empty string in the table means that no entry exists for the service, which differs
        // from an entry holding an empty name.
        if (!remembered.isEmpty())
            data.models.insert(data.defaultService, remembered);
        TaskDocument task = makeTask(u"t"_s, 1);
        task.model = u"task-model"_s;
        data.tasks = { task };
        Fixture fixture(data);
        if (selectTask)
            fixture.model->setSelection(task.id);
        QCOMPARE(fixture.model->model(), expected);
    }

    void selectionOfAMissingTask()
    {
        // The fixture has no tasks, so a fresh id cannot match one. Folder and text are set before
        // the selection changes, which puts them in the new-task draft; they must not show through
        // under the unknown id.
        Fixture fixture;
        AppModel &model = *fixture.model;
        model.setFolder(QUrl::fromLocalFile(u"/tmp/work/"_s));
        model.setInput(u"draft"_s);
        model.setSelection(QUuid::createUuid());
        QCOMPARE(model.task(), std::nullopt);
        QCOMPARE(model.folder(), std::nullopt);
        QCOMPARE(model.input(), QString());
        QCOMPARE(model.skillMode(), u"auto"_s);
        QVERIFY(!model.canSend());
    }

    void canSend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("expected");
        // Attached files do not make up for missing text, and text made of blanks and line breaks
        // counts as missing.
        QTest::newRow("blank text with files") << u" \n\t \r\n"_s << true << false << false;
        QTest::newRow("empty") << QString() << false << false << false;
        QTest::newRow("text") << u" hi "_s << false << false << true;
        QTest::newRow("text while the task runs") << u"hi"_s << false << true << false;
    }

    void canSend()
    {
        QFETCH(QString, text);
        QFETCH(bool, withFiles);
        QFETCH(bool, running);
        QFETCH(bool, expected);
        LocalData data;
        data.tasks = { makeTask(u"t"_s, 1) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        // The selection comes first because setInput and attach write to the draft of whatever is
        // selected at that moment.
        model.setSelection(data.tasks[0].id);
        model.setInput(text);
        if (withFiles)
            attach(model, { file(u"a.txt"_s) });
        if (running)
            AppModelInternals::setRunning(model, data.tasks[0].id);
        QCOMPARE(model.canSend(), expected);
    }

    void draftsSurviveSwitching()
    {
        LocalData data;
        data.tasks = { makeTask(u"a"_s, 1), makeTask(u"b"_s, 2) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        const QUuid a = data.tasks[0].id;
        model.setInput(u"new task text"_s);

        // Selecting a task with no draft yet shows an empty input, not the text typed for the new
        // task.
        model.setSelection(a);
        QCOMPARE(model.input(), QString());
        attach(model, { file(u"x.txt"_s) });
        model.setSkillMode(u"off"_s);
        model.setInput(u"for a"_s);
        const AppModel::Draft expected { u"for a"_s, { file(u"x.txt"_s) }, u"off"_s };
        // The draft is already stored under the task's id while the task is still selected, so it
        // does not depend on switching away.
        QCOMPARE(AppModelInternals::drafts(model).value(a), expected);

        model.setSelection(data.tasks[1].id);
        QCOMPARE(model.input(), QString());
        // No selection means the new-task draft, which has kept its text through both switches.
        model.setSelection(std::nullopt);
        QCOMPARE(model.input(), u"new task text"_s);
        model.setSelection(a);
        QCOMPARE(model.input(), u"for a"_s);
        QCOMPARE(model.skillMode(), u"off"_s);
        QCOMPARE(AppModelInternals::drafts(model).value(a), expected);
    }

    void equalWritesDoNotNotify_data()
    {
        QTest::addColumn<std::function<void(AppModel &)>>("write");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("expected");
        using Write = std::function<void(AppModel &)>;
        // Created once and captured by value: both writes must use the same id, and the function
        // is called after this slot has returned.
        const QUuid id = QUuid::createUuid();
        QTest::newRow("query") << Write([](AppModel &m) { m.setQuery(u"x"_s); })
                               << QByteArray(SIGNAL(queryChanged())) << 1;
        QTest::newRow("selection") << Write([id](AppModel &m) { m.setSelection(id); })
                                   << QByteArray(SIGNAL(selectionChanged())) << 1;
        QTest::newRow("searchVisible") << Write([](AppModel &m) { m.setSearchVisible(true); })
                                       << QByteArray(SIGNAL(searchVisibleChanged())) << 1;
        QTest::newRow("sheet") << Write(
            [](AppModel &m) { m.setSheet(AppModel::Sheet::configure(Service::codex)); })
                               << QByteArray(SIGNAL(sheetChanged())) << 1;
        QTest::newRow("notice") << Write([](AppModel &m) { m.setNotice(u"n"_s); })
                                << QByteArray(SIGNAL(noticeChanged())) << 1;
        // The drafts have no equality: every write notifies.
        QTest::newRow("input") << Write([](AppModel &m) { m.setInput(u"same"_s); })
                               << QByteArray(SIGNAL(newDraftChanged())) << 2;
    }

    void equalWritesDoNotNotify()
    {
        QFETCH(std::function<void(AppModel &)>, write);
        QFETCH(QByteArray, signal);
        QFETCH(int, expected);
        Fixture fixture;
        // The signal is given by name, so a wrong name shows up only at run time. The spy would
        // then stay at 0 and miss the expected 1 or 2.
        QSignalSpy spy(fixture.model.get(), signal.constData());
        write(*fixture.model);
        write(*fixture.model);
        QCOMPARE(spy.count(), expected);
    }

    void entryChangesNotify()
    {
        LocalData data;
        data.tasks = { makeTask(u"a"_s, 1) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        // With a task selected, input goes to that task's draft and draftsChanged reports it;
        // without one, newDraftChanged would.
        model.setSelection(data.tasks[0].id);
        QSignalSpy drafts(&model, &AppModel::draftsChanged);
        QSignalSpy runs(&model, &AppModel::runsChanged);
        QSignalSpy stored(&model, &AppModel::dataChanged);
        model.setInput(u"x"_s);
        model.removeFile(file(u"none.txt"_s)); // writes the draft back, unchanged
        QCOMPARE(drafts.count(), 2);
        AppModelInternals::setRunning(model, data.tasks[0].id);
        QCOMPARE(runs.count(), 1);
        model.chooseService(Service::deepSeek); // the service in use: nothing happens
        // The spy has listened since before the first write, so this also shows that drafts and
        // running state do not count as changes to the stored data.
        QCOMPARE(stored.count(), 0);
    }

    void sheetIdentifiers()
    {
        QCOMPARE(AppModel::Sheet::configure(Service::deepSeek).id(), u"configuration-DeepSeek"_s);
        QCOMPARE(AppModel::Sheet::configure(Service::workBuddy).id(), u"configuration-WorkBuddy"_s);
        QCOMPARE(AppModel::Sheet::settings().id(), u"settings"_s);
        QCOMPARE(AppModel::Sheet::workspaces().id(), u"workspaces"_s);
        // Two sheets are equal when both the kind and the service match, even if they were created
        // separately.
        QVERIFY(AppModel::Sheet::configure(Service::codex) == AppModel::Sheet::configure(Service::codex));
        QVERIFY(
            !(AppModel::Sheet::configure(Service::codex) == AppModel::Sheet::configure(Service::deepSeek)));
        QVERIFY(!(AppModel::Sheet::settings() == AppModel::Sheet::workspaces()));
    }

    void credentials()
    {
        // A failed check returns before the removal at the end, which can leave an entry behind
        // for the next run. Both services are therefore cleared first, and the token is saved
        // before the model is built.
        Credentials::remove(Service::deepSeek);
        Credentials::remove(Service::workBuddy);
        Credentials::save(u"wb-token"_s, Service::workBuddy);
        Fixture fixture;
        AppModel &model = *fixture.model;
        QCOMPARE(model.configured(), QSet<Service> { Service::workBuddy });
        QCOMPARE(AppModelInternals::token(model, Service::workBuddy), u"wb-token"_s);
        // Asking for a token that was not saved must throw, and the text must name the service,
        // since it tells the user what to fill in.
        try {
            AppModelInternals::token(model, Service::deepSeek);
            QFAIL("no credential, no token");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), u"请先在左侧「模型配置」中填写 DeepSeek 的凭据。"_s);
        }
        Credentials::remove(Service::workBuddy);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(AppModelTest)
#include "tst_appmodel.moc"
