// Choosing services and models, reference files, folders, deletion and the open panel.
#include "AppModelFixture.h"

// Checks the edits made to tasks, drafts and defaults outside a conversation: each test fills a
// LocalData, builds a Fixture on it, calls the model and compares its state, often with what
// fixture.onDisk() reads back. With a task selected an edit goes to that task, with none to the
// defaults or the new-task draft, so the setSelection() call before an edit decides what it
// changes. AppModelInternals::setRunning() marks a task as running without a provider, which is
// how the refusals during a run are reached. AnsweringPanel stands in for the file dialog, giving
// a preset answer and recording the options it was shown.
class EditingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Credentials::setKeyringServiceForTesting(u"velkin-tests-editing"_s); }

    void chooseServiceInBothModes()
    {
        LocalData data;
        TaskDocument task = makeTask(u"t"_s, 5, Service::deepSeek, { u"hi"_s });
        TaskDocument pending = makeTask(u"p"_s, 6, Service::workBuddy);
        // The waiting reply alone blocks a change of service below; this task is never marked as
        // running.
        pending.pendingWorkBuddyID = u"m1"_s;
        data.tasks = { task, pending };
        data.models.insert(Service::workBuddy, u"wb-model"_s);
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        // Connected after the fixture has loaded its data, so the count covers only the calls
        // below.
        QSignalSpy stored(&model, &AppModel::dataChanged);

        model.chooseService(Service::deepSeek); // already the default: nothing saved
        QCOMPARE(stored.count(), 0);
        model.chooseService(Service::codex);
        // No task is selected yet, so the choice becomes the default service and both tasks stay
        // as they are.
        QCOMPARE(fixture.onDisk().defaultService, Service(Service::codex));

        model.setSelection(task.id);
        model.chooseService(Service::codex); // nothing remembered for Codex
        QCOMPARE(model.task()->service, Service(Service::codex));
        // data.models has no entry for Codex, so the task gets the placeholder for the default
        // model. WorkBuddy has one, and the switch below takes "wb-model" from it.
        QCOMPARE(model.task()->model, u"CLI 默认模型"_s);
        // Changing the service does not count as activity: the time stamp is still the 5 the task
        // was built with.
        QCOMPARE(model.task()->updatedAt, Date { 5 });
        QCOMPARE(model.task()->messages, task.messages);
        model.chooseService(Service::workBuddy);
        QCOMPARE(model.task()->model, u"wb-model"_s);
        QCOMPARE(fixture.onDisk().tasks[0], *model.task());

        model.setSelection(pending.id);
        model.chooseService(Service::deepSeek);
        QCOMPARE(model.notice(), u"请先完成 WorkBuddy 的回复，或在新任务中切换服务。"_s);
        QCOMPARE(*model.task(), pending);

        AppModelInternals::setRunning(model, task.id);
        model.setSelection(task.id);
        model.chooseService(Service::deepSeek);
        // The task was moved to WorkBuddy above, and the running mark keeps it there.
        QCOMPARE(model.task()->service, Service(Service::workBuddy));
    }

    void chooseModelRemembersForNewTasks()
    {
        LocalData data;
        data.tasks = { makeTask(u"t"_s, 1) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        model.setSelection(data.tasks[0].id);
        model.chooseModel(u"deepseek-v4-pro"_s);
        QCOMPARE(model.model(), u"deepseek-v4-pro"_s);
        // One choice is stored in two places: in the selected task and as the model remembered for
        // DeepSeek, which new tasks take.
        QCOMPARE(fixture.onDisk().models.value(Service::deepSeek), u"deepseek-v4-pro"_s);
        QCOMPARE(fixture.onDisk().tasks[0].model, u"deepseek-v4-pro"_s);
        model.setSelection(std::nullopt);
        QCOMPARE(model.model(), u"deepseek-v4-pro"_s);

        model.setSelection(data.tasks[0].id);
        AppModelInternals::setRunning(model, data.tasks[0].id);
        model.chooseModel(u"other"_s);
        QCOMPARE(model.model(), u"deepseek-v4-pro"_s);
        // The refusal during a run covers the remembered model too, not just the task's own.
        QCOMPARE(model.data().models.value(Service::deepSeek), u"deepseek-v4-pro"_s);
    }

    void modelsOffered_data()
    {
        // The service travels as an int, and modelsOffered() turns it back with Service::Case.
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("codexModel");
        QTest::addColumn<QString>("taskModel");
        QTest::addColumn<QStringList>("expected");
        const QStringList deepSeek { u"deepseek-flash"_s, u"deepseek-v4-pro"_s };
        // The selected task uses DeepSeek, so its unlisted model is added at the end of the
        // settings' list; the next row shows that a listed one is not repeated.
        QTest::newRow("DeepSeek, model in use missing")
            << int(Service::deepSeek) << QString() << u"custom"_s << (deepSeek + QStringList { u"custom"_s });
        QTest::newRow("DeepSeek, model in use listed")
            << int(Service::deepSeek) << QString() << u"deepseek-v4-pro"_s << deepSeek;
        // "custom" belongs to the DeepSeek task, so it is not offered for Codex.
        QTest::newRow("Codex, another service in use")
            << int(Service::codex) << QString() << u"custom"_s << QStringList { u"CLI 默认模型"_s };
        QTest::newRow("Codex with a model")
            << int(Service::codex) << u"o4"_s << u"custom"_s << QStringList { u"CLI 默认模型"_s, u"o4"_s };
        QTest::newRow("WorkBuddy") << int(Service::workBuddy) << QString() << u"custom"_s
                                   << QStringList { u"WorkBuddy 默认模型"_s };
    }

    void modelsOffered()
    {
        QFETCH(int, service);
        QFETCH(QString, codexModel);
        QFETCH(QString, taskModel);
        QFETCH(QStringList, expected);
        LocalData data;
        data.settings.codexModel = codexModel;
        TaskDocument task = makeTask(u"t"_s, 1);
        task.model = taskModel;
        data.tasks = { task };
        Fixture fixture(data);
        fixture.model->setSelection(task.id);
        QCOMPARE(fixture.model->models(Service::Case(service)), expected);
    }

    // With Codex as the default service and no task, the model in use is the placeholder itself,
    // which must be listed once and not added again.
    void codexModelsInNewTaskMode()
    {
        LocalData data;
        data.defaultService = Service::codex;
        Fixture fixture(data);
        QCOMPARE(fixture.model->models(Service::codex), QStringList { u"CLI 默认模型"_s });
    }

    void referenceFiles()
    {
        Fixture fixture;
        AppModel &model = *fixture.model;
        const QString limit = u"每条消息最多添加 6 个参考文件。"_s;
        QList<QUrl> eight;
        for (int i = 0; i < 8; ++i)
            eight.append(file(QString::number(i)));

        attach(model, eight);
        // Files beyond the limit are dropped from the end: 0 to 5 stay in their order, 6 and 7 are
        // left out, and the notice says so.
        QCOMPARE(AppModelInternals::newDraft(model).files, eight.first(6));
        QCOMPARE(model.notice(), limit);

        model.removeFile(eight[0]);
        model.removeFile(eight[1]);
        // Files 2 to 5 remain after the removals. Of the five URLs, 2 is already there, the https
        // one is not a local file, 6 counts once and 7 fits, so 4 + 2 = 6. The limit is reached
        // but not exceeded, and the earlier notice goes away.
        attach(model, { eight[2], QUrl(u"https://example.com/a.txt"_s), eight[6], eight[6], eight[7] });
        QCOMPARE(AppModelInternals::newDraft(model).files, eight.sliced(2)); // exactly six: no message
        QCOMPARE(model.notice(), std::nullopt);

        LocalData data;
        data.tasks = { makeTask(u"t"_s, 1) };
        Fixture running(data);
        running.model->setSelection(data.tasks[0].id);
        attach(*running.model, { eight[0], eight[1] });
        AppModelInternals::setRunning(*running.model, data.tasks[0].id);
        // Adding during a run is refused while removing works: {0, 1} without 2 added and with 0
        // removed leaves {1}.
        attach(*running.model, { eight[2] });
        running.model->removeFile(eight[0]); // allowed during a run
        QCOMPARE(AppModelInternals::drafts(*running.model).value(data.tasks[0].id).files,
            QList<QUrl> { eight[1] });
    }

    void folders()
    {
        const QUrl known = QUrl::fromLocalFile(u"/srv/known/"_s);
        const QUrl other = QUrl::fromLocalFile(u"/srv/other/"_s);
        const QUrl fresh = QUrl::fromLocalFile(u"/srv/new/"_s);
        LocalData data;
        data.folders = { other, known };
        data.tasks = { makeTask(u"t"_s, 1) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;

        model.setFolder(known);
        // A folder already in the list keeps its place; only a new one, like /srv/new/ below, goes
        // to the front.
        QCOMPARE(model.data().folders, (QList<QUrl> { other, known }));
        // With no task selected the folder is kept as the default for new tasks.
        QCOMPARE(AppModelInternals::defaultFolder(model), known);
        QCOMPARE(model.folder(), known);

        model.setSelection(data.tasks[0].id);
        model.setFolder(fresh);
        QCOMPARE(model.data().folders, (QList<QUrl> { fresh, other, known }));
        QCOMPARE(model.folder(), fresh);
        // Clearing takes the folder from the task but leaves it in the list of known folders.
        model.setFolder(std::nullopt);
        QCOMPARE(model.folder(), std::nullopt);
        QCOMPARE(model.data().folders, (QList<QUrl> { fresh, other, known }));
        QCOMPARE(fixture.onDisk(), model.data());

        AppModelInternals::setRunning(model, data.tasks[0].id);
        model.setFolder(other);
        // The folder was cleared before the run was marked, so a refused change leaves it empty.
        QCOMPARE(model.folder(), std::nullopt);
    }

    void deletion_data()
    {
        QTest::addColumn<bool>("selectDeleted");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("the selected task") << true << false << true;
        QTest::newRow("another task") << false << false << true;
        QTest::newRow("a task whose run is live") << false << true << false;
    }

    void deletion()
    {
        QFETCH(bool, selectDeleted);
        QFETCH(bool, running);
        QFETCH(bool, deleted);
        LocalData data;
        data.tasks = { makeTask(u"gone"_s, 1), makeTask(u"kept"_s, 2) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        const QUuid target = data.tasks[0].id;
        const QUuid selected = selectDeleted ? target : data.tasks[1].id;
        // A draft belongs to the task selected while typing, so the target is selected first and
        // the row's own selection is made afterwards.
        model.setSelection(target);
        model.setInput(u"draft of the deleted task"_s);
        model.setSelection(selected);
        // Set after the last change of selection, so that a difference at the end can come only
        // from deleteTask().
        model.setNotice(u"notice"_s);
        if (running)
            AppModelInternals::setRunning(model, target);

        model.deleteTask(target);
        QCOMPARE(model.data().tasks.size(), deleted ? 1 : 2);
        QCOMPARE(fixture.onDisk(), model.data());
        QCOMPARE(AppModelInternals::drafts(model).contains(target), !deleted);
        // Selection and notice are cleared only when the open task is the one deleted. Deleting
        // another task keeps both, and so does a refused deletion.
        const bool cleared = deleted && selectDeleted;
        QCOMPARE(model.selection(), cleared ? std::nullopt : std::optional<QUuid>(selected));
        QCOMPARE(model.notice(), cleared ? std::nullopt : std::optional<QString>(u"notice"_s));
    }

    void panels()
    {
        LocalData data;
        data.tasks = { makeTask(u"t"_s, 1) };
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        // Shared with the model, so the test can change the answer and read the recorded options
        // between calls.
        auto panel = std::make_shared<AnsweringPanel>(QList<QUrl> { QUrl::fromLocalFile(u"/srv/picked"_s) });
        model.setOpenPanel(panel);

        model.chooseFolder();
        QCOMPARE(panel->shown.size(), 1);
        const OpenPanel::Options folderOptions = panel->shown[0];
        QCOMPARE(folderOptions.title, u"选择工作文件夹"_s);
        QCOMPARE(folderOptions.prompt, u"选择"_s);
        QVERIFY(!folderOptions.canChooseFiles && folderOptions.canChooseDirectories);
        QVERIFY(!folderOptions.allowsMultipleSelection);
        QCOMPARE(folderOptions.directory, std::nullopt);
        // The panel answered without a trailing slash; the model keeps the folder with one, as in
        // the folder list.
        QCOMPARE(model.folder(), QUrl::fromLocalFile(u"/srv/picked/"_s));

        model.chooseFolder(); // starts in the folder in use
        QCOMPARE(panel->shown[1].directory, QUrl::fromLocalFile(u"/srv/picked/"_s));

        panel->answer = { file(u"b.txt"_s), file(u"a.txt"_s) };
        model.chooseFiles();
        const OpenPanel::Options fileOptions = panel->shown[2];
        QCOMPARE(fileOptions.title, u"添加参考文件"_s);
        QCOMPARE(fileOptions.prompt, u"添加"_s);
        QVERIFY(fileOptions.canChooseFiles && !fileOptions.canChooseDirectories);
        QVERIFY(fileOptions.allowsMultipleSelection);
        QCOMPARE(fileOptions.nameFilters.size(), 2);
        QVERIFY(fileOptions.nameFilters[0].startsWith(u"文本和 PDF (*.txt "_s));
        QVERIFY(fileOptions.nameFilters[0].contains(u" *.pdf"_s));
        QCOMPARE(fileOptions.nameFilters[1], u"所有文件 (*)"_s);
        // The files reach the draft later, unlike the folder, so this waits. They keep the panel's
        // order, b.txt before a.txt.
        QTRY_COMPARE(AppModelInternals::newDraft(model).files, panel->answer);

        // An empty answer leaves the folder and the two attached files as they were.
        panel->answer = {}; // cancelled
        model.chooseFolder();
        model.chooseFiles();
        QCOMPARE(model.folder(), QUrl::fromLocalFile(u"/srv/picked/"_s));
        QCOMPARE(AppModelInternals::newDraft(model).files.size(), 2);
    }

    void upsertReplacesOrAppends()
    {
        LocalData data;
        data.tasks = { makeTask(u"a"_s, 1), makeTask(u"b"_s, 2) };
        Fixture fixture(data);
        // The copy keeps its id, so upsert replaces the task in place. "c" has a new id and goes
        // to the end; its time stamp of 0 does not move it.
        TaskDocument changed = data.tasks[0];
        changed.title = u"a2"_s;
        AppModelInternals::upsert(*fixture.model, changed);
        AppModelInternals::upsert(*fixture.model, makeTask(u"c"_s, 0));
        QCOMPARE(titles(fixture.onDisk().tasks), (QStringList { u"a2"_s, u"b"_s, u"c"_s }));
    }
};

// A core application supplies the event loop the waiting checks need, without a display.
QTEST_GUILESS_MAIN(EditingTest)
#include "tst_editing.moc"
