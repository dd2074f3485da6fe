#include "model/AppModel.h"
#include "platform/Error.h"
#include "platform/OpenPanel.h"
#include "store/Credentials.h"
#include "store/TaskFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// The model's internal state, for tests.
struct AppModelInternals
{
    static void setRunning(AppModel &model, const QUuid &id)
    {
        model.m_runs.update([&](auto &runs) { runs.insert(id, AppModel::RunHandle()); });
    }
    static void upsert(AppModel &model, TaskDocument task) { model.upsert(std::move(task)); }
    static QString token(const AppModel &model, Service service) { return model.token(service); }
    static AppModel::Draft newDraft(const AppModel &model) { return model.m_newDraft.get(); }
    static const QHash<QUuid, AppModel::Draft> &drafts(const AppModel &model) { return model.m_drafts.get(); }
    static const std::optional<QUrl> &defaultFolder(const AppModel &model)
    {
        return model.m_defaultFolder.get();
    }
};

Q_DECLARE_METATYPE(std::function<void(AppModel &)>)

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers the open panel as a person would, and remembers what it was shown.
class AnsweringPanel : public OpenPanel
{
public:
    explicit AnsweringPanel(QList<QUrl> answer) : answer(std::move(answer)) { }
    QList<QUrl> run(const Options &options) override
    {
        shown.append(options);
        return answer;
    }
    QList<QUrl> answer;
    QList<Options> shown;
};

TaskDocument makeTask(const QString &title, double updatedAt, Service service = Service::deepSeek,
    const QStringList &texts = {})
{
    TaskDocument task;
    task.title = title;
    task.service = service;
    task.model = service.defaultModel();
    task.updatedAt = Date { updatedAt };
    for (const QString &text : texts) {
        Message message;
        message.text = text;
        task.messages.append(message);
    }
    return task;
}

QUrl file(const QString &name)
{
    return QUrl::fromLocalFile(u"/tmp/refs/"_s + name);
}

// A model over a task file in a private folder, holding the given record.
class Fixture
{
public:
    explicit Fixture(const LocalData &data = LocalData())
    {
        data.save(url());
        model = std::make_unique<AppModel>(url());
    }
    QUrl url() const { return QUrl::fromLocalFile(folder.filePath(u"tasks.json"_s)); }
    LocalData onDisk() const
    {
        QFile file(folder.filePath(u"tasks.json"_s));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("task file missing");
        return TaskFile::decode(file.readAll());
    }

    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

QStringList titles(const QList<TaskDocument> &tasks)
{
    QStringList result;
    for (const TaskDocument &task : tasks)
        result.append(task.title);
    return result;
}

// Search fixture: equal times for Alpha and Gamma; text that must not be
// searched (attachments, problems, models) in Gamma and Delta.
LocalData searchRecord()
{
    LocalData data;
    TaskDocument gamma = makeTask(u"gamma"_s, 100, Service::deepSeek, { u"nothing here"_s });
    gamma.messages[0].files = { { u"a.txt"_s, u"hello"_s } };
    gamma.problem = u"hello"_s;
    TaskDocument delta = makeTask(u"delta"_s, 200);
    delta.model = u"hello-model"_s;
    data.tasks = { makeTask(u"Alpha report"_s, 100, Service::deepSeek, { u"first"_s, u"Say Hello World"_s }),
        makeTask(u"周报"_s, 300, Service::codex, { u"包含 DeepSeek 字样"_s }), gamma, delta };
    return data;
}

} // namespace

class AppModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Credentials::setKeyringServiceForTesting(u"velkin-tests-appmodel"_s); }

    void taskList_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all { u"周报"_s, u"delta"_s, u"Alpha report"_s, u"gamma"_s };
        QTest::newRow("empty: newest first, equal times in file order") << QString() << all;
        QTest::newRow("only blanks") << u"  \n\t "_s << all;
        QTest::newRow("message text, other case") << u"hello"_s << QStringList { u"Alpha report"_s };
        QTest::newRow("upper-case query") << u"WORLD"_s << QStringList { u"Alpha report"_s };
        QTest::newRow("trimmed") << u"  alpha "_s << QStringList { u"Alpha report"_s };
        QTest::newRow("Chinese title") << u"周"_s << QStringList { u"周报"_s };
        QTest::newRow("Chinese message") << u"deepseek 字"_s << QStringList { u"周报"_s };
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
        for (int i = 0; i < 300; ++i)
            data.tasks.append(
                makeTask(u"任务 %1"_s.arg(i), i % 3, Service::deepSeek, { u"text %1"_s.arg(i) }));
        Fixture fixture(data);
        fixture.model->setQuery(query);

        // Newest first, then in file order; matching titles or texts ignoring case.
        QStringList expected;
        for (int time : { 2, 1, 0 })
            for (int i = time; i < 300; i += 3)
                if (query.isEmpty() || u"任务 %1"_s.arg(i).contains(query, Qt::CaseInsensitive)
                    || u"text %1"_s.arg(i).contains(query, Qt::CaseInsensitive))
                    expected.append(u"任务 %1"_s.arg(i));
        QCOMPARE(titles(fixture.model->tasks()), expected);
    }

    void searchFollowsEveryChange()
    {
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
        AppModelInternals::upsert(model, gamma);
        QCOMPARE(titles(model.tasks()), (QStringList { u"Alpha report"_s, u"gamma"_s }));

        TaskDocument delta = model.data().tasks[3];
        delta.title = u"Hello delta"_s;
        AppModelInternals::upsert(model, delta);
        model.deleteTask(model.data().tasks[0].id);
        QCOMPARE(titles(model.tasks()), (QStringList { u"Hello delta"_s, u"gamma"_s }));
    }

    void typingGivesTheSameListAsAFreshSearch()
    {
        Fixture fixture(searchRecord());
        AppModel &model = *fixture.model;
        const QStringList typed { u"h"_s, u"he"_s, u"hel"_s, u"HELLO"_s, u"hello w"_s, u"hell"_s, u"e"_s,
            u"el"_s };
        for (const QString &query : typed) {
            model.setQuery(query);
            AppModel fresh(fixture.url());
            fresh.setQuery(query);
            QCOMPARE(titles(model.tasks()), titles(fresh.tasks()));
            if (query == u"hel"_s) {
                // A change between two keystrokes is seen by the next one.
                TaskDocument delta = model.data().tasks[3];
                delta.title = u"Hello delta"_s;
                AppModelInternals::upsert(model, delta);
            }
        }
    }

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
        model.setSelection(data.tasks[0].id);
        model.setInput(text);
        if (withFiles)
            model.addFiles({ file(u"a.txt"_s) });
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

        model.setSelection(a);
        QCOMPARE(model.input(), QString());
        model.addFiles({ file(u"x.txt"_s) });
        model.setSkillMode(u"off"_s);
        model.setInput(u"for a"_s);
        const AppModel::Draft expected { u"for a"_s, { file(u"x.txt"_s) }, u"off"_s };
        QCOMPARE(AppModelInternals::drafts(model).value(a), expected);

        model.setSelection(data.tasks[1].id);
        QCOMPARE(model.input(), QString());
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
        QCOMPARE(stored.count(), 0);
    }

    void sheetIdentifiers()
    {
        QCOMPARE(AppModel::Sheet::configure(Service::deepSeek).id(), u"configuration-DeepSeek"_s);
        QCOMPARE(AppModel::Sheet::configure(Service::workBuddy).id(), u"configuration-WorkBuddy"_s);
        QCOMPARE(AppModel::Sheet::settings().id(), u"settings"_s);
        QCOMPARE(AppModel::Sheet::workspaces().id(), u"workspaces"_s);
        QVERIFY(AppModel::Sheet::configure(Service::codex) == AppModel::Sheet::configure(Service::codex));
        QVERIFY(
            !(AppModel::Sheet::configure(Service::codex) == AppModel::Sheet::configure(Service::deepSeek)));
        QVERIFY(!(AppModel::Sheet::settings() == AppModel::Sheet::workspaces()));
    }

    void credentials()
    {
        Credentials::remove(Service::deepSeek);
        Credentials::remove(Service::workBuddy);
        Credentials::save(u"wb-token"_s, Service::workBuddy);
        Fixture fixture;
        AppModel &model = *fixture.model;
        QCOMPARE(model.configured(), QSet<Service> { Service::workBuddy });
        QCOMPARE(AppModelInternals::token(model, Service::workBuddy), u"wb-token"_s);
        try {
            AppModelInternals::token(model, Service::deepSeek);
            QFAIL("no credential, no token");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), u"请先在左侧「模型配置」中填写 DeepSeek 的凭据。"_s);
        }
        Credentials::remove(Service::workBuddy);
    }

    void chooseServiceInBothModes()
    {
        LocalData data;
        TaskDocument task = makeTask(u"t"_s, 5, Service::deepSeek, { u"hi"_s });
        TaskDocument pending = makeTask(u"p"_s, 6, Service::workBuddy);
        pending.pendingWorkBuddyID = u"m1"_s;
        data.tasks = { task, pending };
        data.models.insert(Service::workBuddy, u"wb-model"_s);
        Fixture fixture(data);
        AppModel &model = *fixture.model;
        QSignalSpy stored(&model, &AppModel::dataChanged);

        model.chooseService(Service::deepSeek); // already the default: nothing saved
        QCOMPARE(stored.count(), 0);
        model.chooseService(Service::codex);
        QCOMPARE(fixture.onDisk().defaultService, Service(Service::codex));

        model.setSelection(task.id);
        model.chooseService(Service::codex); // nothing remembered for Codex
        QCOMPARE(model.task()->service, Service(Service::codex));
        QCOMPARE(model.task()->model, u"CLI 默认模型"_s);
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
        QCOMPARE(fixture.onDisk().models.value(Service::deepSeek), u"deepseek-v4-pro"_s);
        QCOMPARE(fixture.onDisk().tasks[0].model, u"deepseek-v4-pro"_s);
        model.setSelection(std::nullopt);
        QCOMPARE(model.model(), u"deepseek-v4-pro"_s);

        model.setSelection(data.tasks[0].id);
        AppModelInternals::setRunning(model, data.tasks[0].id);
        model.chooseModel(u"other"_s);
        QCOMPARE(model.model(), u"deepseek-v4-pro"_s);
        QCOMPARE(model.data().models.value(Service::deepSeek), u"deepseek-v4-pro"_s);
    }

    void modelsOffered_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("codexModel");
        QTest::addColumn<QString>("taskModel");
        QTest::addColumn<QStringList>("expected");
        const QStringList deepSeek { u"deepseek-flash"_s, u"deepseek-v4-pro"_s };
        QTest::newRow("DeepSeek, model in use missing")
            << int(Service::deepSeek) << QString() << u"custom"_s << (deepSeek + QStringList { u"custom"_s });
        QTest::newRow("DeepSeek, model in use listed")
            << int(Service::deepSeek) << QString() << u"deepseek-v4-pro"_s << deepSeek;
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

        model.addFiles(eight);
        QCOMPARE(AppModelInternals::newDraft(model).files, eight.first(6));
        QCOMPARE(model.notice(), limit);

        model.removeFile(eight[0]);
        model.removeFile(eight[1]);
        model.addFiles({ eight[2], QUrl(u"https://example.com/a.txt"_s), eight[6], eight[6], eight[7] });
        QCOMPARE(AppModelInternals::newDraft(model).files, eight.sliced(2)); // exactly six: no message
        QCOMPARE(model.notice(), std::nullopt);

        LocalData data;
        data.tasks = { makeTask(u"t"_s, 1) };
        Fixture running(data);
        running.model->setSelection(data.tasks[0].id);
        running.model->addFiles({ eight[0], eight[1] });
        AppModelInternals::setRunning(*running.model, data.tasks[0].id);
        running.model->addFiles({ eight[2] });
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
        QCOMPARE(model.data().folders, (QList<QUrl> { other, known }));
        QCOMPARE(AppModelInternals::defaultFolder(model), known);
        QCOMPARE(model.folder(), known);

        model.setSelection(data.tasks[0].id);
        model.setFolder(fresh);
        QCOMPARE(model.data().folders, (QList<QUrl> { fresh, other, known }));
        QCOMPARE(model.folder(), fresh);
        model.setFolder(std::nullopt);
        QCOMPARE(model.folder(), std::nullopt);
        QCOMPARE(model.data().folders, (QList<QUrl> { fresh, other, known }));
        QCOMPARE(fixture.onDisk(), model.data());

        AppModelInternals::setRunning(model, data.tasks[0].id);
        model.setFolder(other);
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
        model.setSelection(target);
        model.setInput(u"draft of the deleted task"_s);
        model.setSelection(selected);
        model.setNotice(u"notice"_s);
        if (running)
            AppModelInternals::setRunning(model, target);

        model.deleteTask(target);
        QCOMPARE(model.data().tasks.size(), deleted ? 1 : 2);
        QCOMPARE(fixture.onDisk(), model.data());
        QCOMPARE(AppModelInternals::drafts(model).contains(target), !deleted);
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
        QCOMPARE(AppModelInternals::newDraft(model).files, panel->answer);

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
        TaskDocument changed = data.tasks[0];
        changed.title = u"a2"_s;
        AppModelInternals::upsert(*fixture.model, changed);
        AppModelInternals::upsert(*fixture.model, makeTask(u"c"_s, 0));
        QCOMPARE(titles(fixture.onDisk().tasks), (QStringList { u"a2"_s, u"b"_s, u"c"_s }));
    }
};

QTEST_GUILESS_MAIN(AppModelTest)
#include "tst_appmodel.moc"
