// Sending end to end: preconditions, the new task, the message, the Codex work
// folder and the refusals that must leave everything as it was.
#include "ModelTestSupport.h"
#include "platform/Error.h"
#include "services/CodexClient.h"
#include "store/TaskSkill.h"

#include <sys/stat.h>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

namespace {

// A DeepSeek stand-in whose replies never end, so runs stay live.
LocalHttpServer::Handler stallingDeepSeek()
{
    // A path ending in /user/balance gets a finished answer; any other path is taken for a chat
    // request and is held open after a single chunk.
    return [](const Request &request) {
        if (request.url().path().endsWith(QStringLiteral("/user/balance")))
            return balanceReply();
        Reply reply = Reply::eventStream({ { chunk(QStringLiteral("…")) } });
        reply.end = Reply::End::stall;
        return reply;
    };
}

// A WorkBuddy stand-in that accepts messages and never answers them.
LocalHttpServer::Handler silentWorkBuddy()
{
    return [](const Request &request) {
        // POST hands out the id wb-9, and any other method on the same path returns the history
        // for that same id. Other paths get the online reply.
        if (request.url().path().endsWith(QStringLiteral("/message"))) {
            if (request.method == "POST")
                return envelope(QJsonObject { { QStringLiteral("message_id"), QStringLiteral("wb-9") } });
            return historyReply(QStringLiteral("wb-9"));
        }
        return onlineReply();
    };
}

// The QFile closes when the function returns, which flushes the content, so the caller can use the
// path at once. A file that cannot be opened gives an empty path instead of a failed test.
QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &content)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one compare equal
// here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Both servers live as long as the test object, while each test makes its own Storage and model.
// Request counts on the servers therefore carry over from one test to the next.
class SendingTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    LocalHttpServer m_workBuddy;

private slots:
    void initTestCase()
    {
        // The keyring name has to be set before init first runs, because init clears and saves
        // credentials.
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-sending"));
        m_deepSeek.setHandler(stallingDeepSeek());
        m_workBuddy.setHandler(silentWorkBuddy());
        useServers(&m_deepSeek, &m_workBuddy);
    }
    // Runs before every test and every data row. Each one starts with a DeepSeek key and nothing
    // else saved, so a test that needs a WorkBuddy token saves it itself and a removed key is back
    // for the next row.
    void init()
    {
        clearCredentials();
        Credentials::save(QStringLiteral("sk-sending"), Service::deepSeek);
    }
    void cleanupTestCase() { clearCredentials(); }

    void newTaskTitle_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("title");
        // Ten characters repeated four times make 40. Each is one UTF-16 unit, so first(32) is
        // also the first 32 user-perceived characters: three full tens and then 一二.
        const QString forty = QStringLiteral("一二三四五六七八九十").repeated(4);
        QTest::newRow("three lines, first of 40")
            << forty + QStringLiteral("\n第二行\n第三行") << forty.first(32);
        // Trimming works on the whole text, not on the title: it removes the outer blank lines and
        // the spaces before 标题, but the two spaces after it stand before a line break inside the
        // text and stay.
        QTest::newRow("surrounding blank lines")
            << QStringLiteral("\n\n  标题  \n正文\n") << QStringLiteral("标题  ");
        // The limit itself is allowed: 32 characters come through whole, with nothing cut or
        // added.
        QTest::newRow("exactly 32") << QStringLiteral("a").repeated(32) << QStringLiteral("a").repeated(32);
        // One user-perceived character each: a family emoji, a flag, e with an accent.
        const QString family = QStringLiteral("👨‍👩‍👧");
        // One family is three emoji of two UTF-16 units each plus two joiners, so 8 units. The
        // title keeps 32 of them, or 256 units; a cut at 32 units would leave only four families.
        QTest::newRow("graphemes") << family.repeated(33) << family.repeated(32);
        // Each é here is two code units, a letter and a combining accent. The title holds 32
        // pairs, or 64 units, where counting units would stop after 16 letters.
        QTest::newRow("combining") << QStringLiteral("e\u0301").repeated(40)
                                   << QStringLiteral("e\u0301").repeated(32);
        // From here to the paragraph separator, each row puts a different line-ending character
        // between 甲 and 乙, and the title must stop before it. Splitting at \n alone would fail all
        // of them.
        QTest::newRow("carriage return") << QStringLiteral("甲\r乙") << QStringLiteral("甲");
        QTest::newRow("vertical tab") << QStringLiteral("甲\v乙") << QStringLiteral("甲");
        QTest::newRow("form feed") << QStringLiteral("甲\f乙") << QStringLiteral("甲");
        QTest::newRow("next line") << QStringLiteral("甲\u0085乙") << QStringLiteral("甲");
        QTest::newRow("line separator") << QStringLiteral("甲\u2028乙") << QStringLiteral("甲");
        QTest::newRow("paragraph separator") << QStringLiteral("甲\u2029乙") << QStringLiteral("甲");
        // The counterexample: a tab is white space, but it does not end the line, and trimming
        // leaves it because it is not at an edge.
        QTest::newRow("tab is not a line break") << QStringLiteral("甲\t乙") << QStringLiteral("甲\t乙");
    }

    // The new task takes the first line of the trimmed text, cut to 32
    // user-perceived characters, and the defaults of new-task mode.
    void newTaskTitle()
    {
        QFETCH(QString, input);
        QFETCH(QString, title);
        Storage storage;
        auto model = storage.model();
        // Nothing is selected yet, so the model and the folder chosen here are settings for the
        // next new task, not changes to an existing one.
        model->chooseModel(QStringLiteral("deepseek-v4-pro"));
        QTemporaryDir work;
        // The URL ends in a slash, and the comparisons below expect exactly this form back, both
        // from the stored task and from the composer.
        const QUrl folder = QUrl::fromLocalFile(work.path() + QLatin1Char('/'));
        model->setFolder(folder);
        model->setInput(input);
        model->send();
        // In new-task mode a successful send creates the task and selects it. The check comes
        // first because the next line dereferences the selection.
        QVERIFY(model->selection());
        const TaskDocument task = *stored(*model, *model->selection());
        QCOMPARE(task.title, title);
        QCOMPARE(task.service, Service(Service::deepSeek));
        QCOMPARE(task.model, QStringLiteral("deepseek-v4-pro"));
        QCOMPARE(task.folder, std::optional<QUrl>(folder));
        // Only the title is shortened. The message keeps all lines of the trimmed text, however
        // long it is.
        QCOMPARE(task.messages.first().text, input.trimmed());
        // The composer is empty for the next task, whose folder stays chosen.
        model->setSelection(std::nullopt);
        QCOMPARE(model->input(), QString());
        QCOMPARE(model->folder(), std::optional<QUrl>(folder));
    }

    // The user message carries the trimmed text, the attachments, the skill and
    // no service; the task file holds it at once, and the draft is emptied.
    void userMessage()
    {
        QTemporaryDir files;
        const QString note = writeFile(files, QStringLiteral("说明.txt"), "附件内容");
        Storage storage;
        LocalData data;
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-flash"),
            { message(Message::Role::user, QStringLiteral("旧问题")),
                message(Message::Role::assistant, QStringLiteral("旧回答")) }));
        // A leftover problem from an earlier run, which the send has to clear.
        data.tasks[0].problem = QStringLiteral("上次的问题");
        // The data must be on disk before model() is called, since the model takes its tasks from
        // this storage.
        storage.write(data);
        auto model = storage.model();
        const QUuid id = data.tasks[0].id;
        model->setSelection(id);
        // The skill catalog may be empty. The test then uses "off", which the sent message must
        // record as no skill at all rather than as the word.
        const QString skill
            = TaskSkill::catalog().isEmpty() ? QStringLiteral("off") : TaskSkill::catalog().first().id;
        model->setSkillMode(skill);
        model->addFiles({ QUrl::fromLocalFile(note) });
        // Attaching finishes later, in the event loop. Sending before the file is listed would
        // produce a message without it.
        QTRY_COMPARE(model->files().size(), 1);
        model->setInput(QStringLiteral("\n  新问题  \n"));
        // A successful send must also remove a notice that was already showing.
        model->setNotice(QStringLiteral("旧提示"));
        model->send();

        QCOMPARE(model->notice(), std::nullopt);
        QVERIFY(model->isRunning(id));
        // A second model on the same storage sees only what has reached the disk, so it proves the
        // save where the first model would show its memory.
        const auto reloaded = storage.model(); // written before the run began
        const TaskDocument task = *stored(*reloaded, id);
        // Two old messages and the new one. The reply that is still streaming is not stored as a
        // fourth.
        QCOMPARE(task.messages.size(), 3);
        const Message &sent = task.messages.last();
        QCOMPARE(sent.role, Message::Role::user);
        QCOMPARE(sent.text, QStringLiteral("新问题"));
        QCOMPARE(sent.service, std::nullopt);
        QCOMPARE(
            sent.files, (QList<AttachedText> { { QStringLiteral("说明.txt"), QStringLiteral("附件内容") } }));
        QCOMPARE(sent.skillID, skill == QStringLiteral("off") ? std::nullopt : std::optional<QString>(skill));
        QCOMPARE(task.problem, std::nullopt);
        QVERIFY(task.updatedAt > data.tasks[0].updatedAt);
        QCOMPARE(AppModelInternals::currentDraft(*model), AppModel::Draft());
        // The reply never ends by itself, so the run is stopped and waited for before the model
        // and the storage go out of scope.
        model->stop();
        QTRY_VERIFY(!model->isRunning(id));
    }

    // The setup column is a keyword that the test compares as a string, so a new row with a new
    // keyword needs its own branch there. An empty notice means that the wording is not fixed by
    // the row; the test still requires some notice.
    void refusalChangesNothing_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("notice");
        QTest::newRow("DeepSeek without a key")
            << QStringLiteral("DeepSeek") << QStringLiteral("no key") << fillIn(Service::deepSeek);
        // Needs no setup, since init saves a key for DeepSeek only.
        QTest::newRow("WorkBuddy without a token")
            << QStringLiteral("WorkBuddy") << QString() << fillIn(Service::workBuddy);
        QTest::newRow("Codex not found")
            << QStringLiteral("Codex") << QStringLiteral("no tool") << codexMissing;
        QTest::newRow("unreadable attachment")
            << QStringLiteral("DeepSeek") << QStringLiteral("missing file") << QString();
        QTest::newRow("Codex folder deleted") << QStringLiteral("Codex") << QStringLiteral("deleted folder")
                                              << QStringLiteral("工作文件夹不可用，请重新选择。");
        QTest::newRow("Codex folder is a file") << QStringLiteral("Codex") << QStringLiteral("file folder")
                                                << QStringLiteral("工作文件夹不可用，请重新选择。");
        // The user has chosen no folder in this row, so the send has to make one, and it fails at
        // that step.
        QTest::newRow("Workspaces cannot be made")
            << QStringLiteral("Codex") << QStringLiteral("blocked workspaces") << QString();
    }

    // A refused send shows why and leaves the draft, the task list, the
    // selection and the disk as they were, in new-task mode and in task mode.
    void refusalChangesNothing()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, setup);
        const Service service = *Service::fromRawValue(serviceName);
        QFETCH(QString, notice);
        // The program exists in every row, but the settings leave out its path in the "no tool"
        // row.
        FakeProgram codex(codexScript());
        QTemporaryDir files;
        Storage storage;
        LocalData data;
        data.defaultService = service;
        data.settings.codexPath = setup == QStringLiteral("no tool") ? QString() : codex.path();
        storage.write(data);
        // Undoes what init saved for this row, before the model is created.
        if (setup == QStringLiteral("no key"))
            Credentials::remove(Service::deepSeek);
        if (setup == QStringLiteral("blocked workspaces")) {
            QFile blocker(storage.path() + QStringLiteral("/Workspaces"));
            QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
        }
        // With no path set, an installed codex would be found and the send would go ahead, so this
        // row means nothing on such a machine.
        if (setup == QStringLiteral("no tool") && CodexClient::executable(QString()))
            QSKIP("a codex program is installed on this machine");

        auto model = storage.model();
        std::optional<QUrl> folder;
        if (setup == QStringLiteral("deleted folder")) {
            // The temporary folder is deleted with its owner at the end of this block, which
            // leaves a well-formed URL to a folder that no longer exists.
            auto gone = std::make_unique<QTemporaryDir>();
            folder = QUrl::fromLocalFile(gone->path() + QLatin1Char('/'));
        } else if (setup == QStringLiteral("file folder")) {
            // The slash at the end makes the URL look like a folder, though the path names a
            // regular file.
            folder = QUrl::fromLocalFile(writeFile(files, QStringLiteral("plain"), "x") + QLatin1Char('/'));
        }
        if (folder)
            model->setFolder(folder);
        // Every row has one readable attachment, so the draft comparison below covers a list of
        // files as well. The "missing file" row adds a second.
        QList<QUrl> attached { QUrl::fromLocalFile(writeFile(files, QStringLiteral("a.txt"), "甲")) };
        if (setup == QStringLiteral("missing file"))
            attached.append(QUrl::fromLocalFile(writeFile(files, QStringLiteral("不存在.txt"), "乙")));
        model->addFiles(attached);
        QTRY_COMPARE(model->files(), attached);
        // Gone after it was attached: the send reads it again and cannot.
        if (setup == QStringLiteral("missing file"))
            QVERIFY(QFile::remove(attached.last().toLocalFile()));
        model->setSkillMode(QStringLiteral("off"));
        model->setInput(QStringLiteral("请处理"));
        // The snapshots are taken after all the setup and just before the send, so any difference
        // found later is the work of the send alone.
        const AppModel::Draft draft = AppModelInternals::currentDraft(*model);
        const LocalData before = model->data();
        // Raw bytes are compared, not parsed data, so a save that changed only the layout of the
        // file would be caught too.
        const QByteArray fileBefore = readAll(storage.url().toLocalFile());

        model->send();
        QVERIFY(model->notice());
        if (!notice.isEmpty())
            QCOMPARE(*model->notice(), notice);
        else if (setup == QStringLiteral("missing file"))
            QVERIFY2(model->notice()->contains(QStringLiteral("不存在.txt")), qPrintable(*model->notice()));
        QCOMPARE(model->selection(), std::nullopt);
        QCOMPARE(AppModelInternals::currentDraft(*model), draft);
        QCOMPARE(model->data(), before);
        QVERIFY(model->runs().isEmpty());
        // No folder may be left behind by a send that was refused. The "blocked workspaces" row is
        // exempt because the test itself put a file at that path.
        QVERIFY(!QFileInfo::exists(storage.path() + QStringLiteral("/Workspaces"))
            || setup == QStringLiteral("blocked workspaces"));
        QCOMPARE(readAll(storage.url().toLocalFile()), fileBefore);
    }

    // A Codex task without a folder gets "Workspaces"/<id> beside the task
    // file, made private and stored with the task before it is saved.
    void codexWorkspaceIsCreated()
    {
        FakeProgram codex(codexScript());
        Storage storage;
        LocalData data;
        data.defaultService = Service::codex;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();
        model->setInput(QStringLiteral("建一个项目"));
        model->send();
        QVERIFY(model->selection());
        const QUuid id = *model->selection();
        // The folder name is the task's id in capitals without braces, and the URL ends in a
        // slash. The file system may be case-sensitive, so the capitals matter.
        const QString expected = storage.path() + QStringLiteral("/Workspaces/")
            + id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('/');
        // Read through a fresh model, so the folder is known to be in the saved file and not only
        // in memory.
        QCOMPARE(stored(*storage.model(), id)->folder, std::optional<QUrl>(QUrl::fromLocalFile(expected)));
        // The word struct is required: stat is also the name of the function called below, and the
        // plain name would mean that function.
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(expected).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // The mask drops the file type bits and leaves the permissions. Only the owner may enter:
        // a folder made with the common 0755 would fail here.
        QCOMPARE(info.st_mode & 0777, 0700u);
        // The program has to finish before its note is read and before the folder is deleted.
        QTRY_VERIFY(!model->isRunning(id));
        // The note holds the path without the final slash, hence chopped(1), and trimmed() drops
        // the line end around it.
        QCOMPARE(codex.note(QStringLiteral("exec-work")).trimmed(), QFile::encodeName(expected.chopped(1)));
        QCOMPARE(model->data().folders, QList<QUrl>()); // not a folder the user chose

        // Deleting the folder makes the next send and retry refuse.
        QVERIFY(QDir(expected).removeRecursively());
        model->setInput(QStringLiteral("继续"));
        model->send();
        QCOMPARE(model->notice(), std::optional<QString>(QStringLiteral("工作文件夹不可用，请重新选择。")));
        // The two messages are the first request and its answer. The refused text is not added and
        // stays in the composer.
        QCOMPARE(stored(*model, id)->messages.size(), 2);
        QCOMPARE(model->input(), QStringLiteral("继续"));
    }

    // One WorkBuddy run at a time; DeepSeek runs on several tasks at once.
    void oneWorkBuddyRunAtATime()
    {
        Credentials::save(QStringLiteral("wb-token"), Service::workBuddy);
        Storage storage;
        LocalData data;
        data.defaultService = Service::workBuddy;
        storage.write(data);
        auto model = storage.model();
        model->setInput(QStringLiteral("第一项"));
        model->send();
        // The selection is set by the time send() returns, so the id can be read without waiting
        // for the event loop.
        const QUuid first = *model->selection();
        QVERIFY(model->isRunning(first));

        // Clearing the selection goes back to new-task mode. Otherwise the next send would go to
        // the running task.
        model->setSelection(std::nullopt);
        model->setInput(QStringLiteral("第二项"));
        model->send();
        QCOMPARE(model->notice(),
            std::optional<QString>(QStringLiteral("WorkBuddy 本地助理正在回复另一项任务，请稍候。")));
        QCOMPARE(model->data().tasks.size(), 1);
        QCOMPARE(model->input(), QStringLiteral("第二项"));

        // The refused text 第二项 is still in the composer and survives the change of service, so
        // this send needs no new input.
        model->chooseService(Service::deepSeek);
        model->send();
        const QUuid second = *model->selection();
        model->setSelection(std::nullopt);
        model->setInput(QStringLiteral("第三项"));
        model->send();
        const QUuid third = *model->selection();
        QVERIFY(model->isRunning(first) && model->isRunning(second) && model->isRunning(third));
        QCOMPARE(model->runs().size(), 3);

        // A running task cannot be sent to again.
        model->setInput(QStringLiteral("插话"));
        QVERIFY(!model->canSend());
        model->send();
        // The one message is 第三项. Calling send() directly must be refused as well, not just
        // reported by canSend().
        QCOMPARE(stored(*model, third)->messages.size(), 1);

        // stop() acts on the selected task, so each task is selected before its run is stopped.
        for (const QUuid &id : { first, second, third }) {
            model->setSelection(id);
            model->stop();
        }
        QTRY_VERIFY(model->runs().isEmpty());
        // The two services record a stop in different words: the WorkBuddy task gets
        // stoppedWaiting, a DeepSeek task gets stopped.
        QCOMPARE(stored(*model, first)->problem, std::optional<QString>(stoppedWaiting));
        QCOMPARE(stored(*model, third)->problem, std::optional<QString>(stopped));
    }

    // retry runs again only a task whose last message is the user's.
    void retryNeedsAUserMessageLast()
    {
        Storage storage;
        LocalData data;
        // Three cases: the first task ends with an answer, the second with an unanswered question
        // and a recorded problem, and the third has no messages. Only the second may be retried.
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-flash"),
            { message(Message::Role::user, QStringLiteral("问")),
                message(Message::Role::assistant, QStringLiteral("答")) }));
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-flash"),
            { message(Message::Role::user, QStringLiteral("没有回答的问题")) }));
        data.tasks[1].problem = QStringLiteral("网络错误");
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-flash")));
        storage.write(data);
        auto model = storage.model();

        model->retry(); // nothing selected
        // Besides the answered task, the loop covers the one without messages, where looking at
        // the last message would have nothing to read.
        for (const TaskDocument &answered : { data.tasks[0], data.tasks[2] }) {
            model->setSelection(answered.id);
            model->retry();
            QVERIFY(model->runs().isEmpty());
        }
        // The server is shared with the other tests, so requests are counted from this value and
        // not from zero.
        const int before = requestsTo(m_deepSeek, QStringLiteral("/chat/completions"));

        model->setSelection(data.tasks[1].id);
        Credentials::remove(Service::deepSeek);
        model->retry();
        QCOMPARE(model->notice(), std::optional<QString>(fillIn(Service::deepSeek)));
        QVERIFY(model->runs().isEmpty());
        // A refused retry keeps the old problem, so the user still sees why the task failed the
        // first time.
        QCOMPARE(
            stored(*model, data.tasks[1].id)->problem, std::optional<QString>(QStringLiteral("网络错误")));

        Credentials::save(QStringLiteral("sk-sending"), Service::deepSeek);
        // With the key back, the same call starts the run, and it clears both the notice and the
        // stored problem.
        model->retry();
        QCOMPARE(model->notice(), std::nullopt);
        QVERIFY(model->isRunning(data.tasks[1].id));
        QCOMPARE(stored(*model, data.tasks[1].id)->problem, std::nullopt);
        // The request leaves only once the event loop runs. Waiting for it here settles the count
        // before the repeated retry below.
        QTRY_COMPARE(requestsTo(m_deepSeek, QStringLiteral("/chat/completions")), before + 1);
        model->retry(); // already running
        model->stop();
        QTRY_VERIFY(model->runs().isEmpty());
        // Still one more than before: the retry during the run sent nothing. The check waits until
        // no run is left, so a second run would have had time to show.
        QCOMPARE(requestsTo(m_deepSeek, QStringLiteral("/chat/completions")), before + 1);
    }
};

// The macro makes an application without a GUI, which is enough for the event loop that QTRY_
// checks depend on, so no display is needed.
QTEST_GUILESS_MAIN(SendingTest)
#include "tst_sending.moc"
