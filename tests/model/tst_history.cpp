// A start from the outline of the task file (StartupReads::Messages::later):
// the task list at once, the messages later. What the model shows before and
// after the rest is in, and that the file is never written with messages
// missing or over a file that turns out not to be readable. Every case runs
// twice: with the outline stepped out of the file, and with it read from the
// cache a save leaves beside a large file.
#include "model/AppModel.h"
#include "model/StartupReads.h"
#include "store/OutlineCache.h"
#include "store/TaskFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

namespace {

// Task i: a title naming it, then messages whose texts hold words no title
// holds ("销售" in every third task, "Quarterly" in every fifth, in changing
// letter case), with attachments, reasoning and usage now and then.
LocalData history(int count)
{
    LocalData data;
    for (int i = 0; i < count; ++i) {
        TaskDocument task;
        task.title = QStringLiteral("任务 %1：整理资料").arg(i);
        task.service = i % 4 == 0 ? Service::codex : Service::deepSeek;
        task.model = QStringLiteral("model-%1").arg(i % 3);
        task.updatedAt = Date { 787000000.0 - i * 600 };
        if (i % 7 == 0)
            task.folder = QUrl::fromLocalFile(QStringLiteral("/tmp/work %1/").arg(i));
        if (i % 11 == 0)
            task.problem = QStringLiteral("网络中断");
        if (i % 13 == 0)
            task.thinking = false;
        for (int m = 0; m < 2 + i % 5; ++m) {
            Message message;
            message.role = m % 2 ? Message::Role::assistant : Message::Role::user;
            message.createdAt = Date { task.updatedAt.secondsSinceReference - 100 + m };
            message.text = QStringLiteral("第 %1 条消息，任务 %2。").arg(m).arg(i);
            if (i % 3 == 0 && m == 1)
                message.text += QStringLiteral("这是销售数据的汇总。");
            if (i % 5 == 0 && m == 0)
                message.text += i % 2 ? QStringLiteral(" QUARTERLY report") : QStringLiteral(" quarterly report");
            if (i % 9 == 0 && m == 0)
                message.files = { AttachedText { QStringLiteral("notes.txt"), QStringLiteral("附件：\"机密\"\n") } };
            if (m % 2) {
                message.service = task.service;
                if (i % 4 == 1) {
                    message.reasoning = QStringLiteral("先想一想 Quarterly 的含义");
                    message.reasoningSeconds = 2.5;
                    message.usage = TokenUsage { .prompt = 10, .completion = 20 };
                }
            }
            task.messages.append(message);
        }
        data.tasks.append(task);
    }
    data.folders = { QUrl::fromLocalFile(QStringLiteral("/tmp/work 0/")) };
    data.settings.codexModel = QStringLiteral("gpt-5");
    data.models.insert(Service::deepSeek, QStringLiteral("deepseek-flash"));
    return data;
}

LocalData readBack(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return TaskFile::decode(file.readAll());
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QUuid> idsOf(const QList<TaskDocument> &tasks)
{
    QList<QUuid> ids;
    for (const TaskDocument &task : tasks)
        ids.append(task.id);
    return ids;
}

bool waitForHistory(AppModel &model)
{
    return QTest::qWaitFor([&] { return model.historyLoaded(); }, 10000);
}

} // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_path;
    LocalData m_written;

    QUrl location() const { return QUrl::fromLocalFile(m_path); }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static qsizetype nthLine(const QByteArray &bytes, int n)
    {
        qsizetype at = 0;
        for (int i = 0; i < n; ++i)
            at = bytes.indexOf('\n', at) + 1;
        return at;
    }

    // Puts beside the task file a cache that claims to be written for it but
    // holds the outline of another record, whose titles begin with "伪":
    // every title just "伪", so that its arrays lie elsewhere; or, with
    // sameLength, each title's first character replaced by one of the same
    // size, so that they lie exactly where the file's do. Returns the
    // cache's bytes.
    QByteArray forgeCache(bool sameLength = false) const
    {
        LocalData other = m_written;
        for (TaskDocument &task : other.tasks)
            task.title = sameLength ? QStringLiteral("伪") + task.title.mid(1) : QStringLiteral("伪");
        const QString otherPath = m_folder.filePath(QStringLiteral("other.json"));
        other.save(QUrl::fromLocalFile(otherPath));
        QByteArray forged = bytesOf(OutlineCache::pathFor(otherPath));
        const QByteArray own = bytesOf(OutlineCache::pathFor(m_path));
        // The second line names the file the cache was written for.
        const qsizetype from = nthLine(forged, 1), to = nthLine(forged, 2);
        const qsizetype ownFrom = nthLine(own, 1), ownTo = nthLine(own, 2);
        forged.replace(from, to - from, own.mid(ownFrom, ownTo - ownFrom));
        writeFile(OutlineCache::pathFor(m_path), forged);
        return forged;
    }
    std::unique_ptr<AppModel> outlineModel() const
    {
        return std::make_unique<AppModel>(StartupReads(location(), StartupReads::Messages::later));
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("outline from the file") << false;
        QTest::newRow("outline from the cache") << true;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, cached);
        OutlineCache::setMinimumFileSizeForTesting(cached ? 0 : std::numeric_limits<qint64>::max());
        m_path = m_folder.filePath(QStringLiteral("tasks.json"));
        m_written = history(120);
        m_written.save(location());
        QCOMPARE(QFile::exists(OutlineCache::pathFor(m_path)), cached);
    }

    // What the first frame needs is there before any message is decoded.
    void theTaskListComesBeforeTheMessages()
    {
        auto model = outlineModel();
        QVERIFY(!model->historyLoaded());
        QCOMPARE(model->data().tasks.size(), m_written.tasks.size());
        for (qsizetype i = 0; i < m_written.tasks.size(); ++i) {
            TaskDocument expected = m_written.tasks[i];
            expected.messages.clear();
            QCOMPARE(model->data().tasks[i], expected);
        }
        QCOMPARE(model->data().settings, m_written.settings);
        QCOMPARE(model->data().models, m_written.models);
        QCOMPARE(model->data().folders, m_written.folders);
        QCOMPARE(model->storageIssue(), std::nullopt);

        QSignalSpy changed(model.get(), &AppModel::dataChanged);
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model->data(), m_written);
    }

    // A task opened in the first moments shows its conversation at once.
    void selectingATaskDecodesItsMessages()
    {
        auto model = outlineModel();
        const TaskDocument &wanted = m_written.tasks[42];
        model->setSelection(wanted.id);
        QVERIFY(!model->historyLoaded());
        QCOMPARE(model->task(), std::optional(wanted));
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QCOMPARE(model->data(), m_written);
    }

    // The search matches titles until the rest is in, runs again when it
    // arrives (the data changes), and then finds what a fully loaded model
    // finds.
    void searchAfterLoadingEqualsAFullyLoadedSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("title") << QStringLiteral("任务 4");
        QTest::newRow("every title") << QStringLiteral("整理资料");
        QTest::newRow("message text only") << QStringLiteral("销售");
        QTest::newRow("any letter case") << QStringLiteral("quarterly");
        QTest::newRow("upper case") << QStringLiteral("QUARTERLY REPORT");
        QTest::newRow("title and messages") << QStringLiteral("任务 1");
        QTest::newRow("number in messages") << QStringLiteral("第 5 条");
        QTest::newRow("reasoning is not searched") << QStringLiteral("先想一想");
        QTest::newRow("attachments are not searched") << QStringLiteral("机密");
        QTest::newRow("nowhere") << QStringLiteral("不存在的词");
        QTest::newRow("spaces around") << QStringLiteral("  汇总  ");
    }

    void searchAfterLoadingEqualsAFullyLoadedSearch()
    {
        QFETCH(QString, query);
        AppModel full(location());
        QVERIFY(full.historyLoaded());
        full.setQuery(query);
        const QList<QUuid> expected = idsOf(full.tasks());

        auto model = outlineModel();
        model->setQuery(query);
        // Before: only what titles alone give.
        const QList<QUuid> early = idsOf(model->tasks());
        for (const QUuid &id : early)
            QVERIFY(expected.contains(id));
        QList<QUuid> byTitle;
        for (const TaskDocument &task : full.tasks()) {
            if (task.title.contains(query.trimmed(), Qt::CaseInsensitive))
                byTitle.append(task.id);
        }
        QCOMPARE(early, byTitle);

        QSignalSpy changed(model.get(), &AppModel::dataChanged);
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QVERIFY(!changed.isEmpty()); // what the task list reloads on
        QCOMPARE(idsOf(model->tasks()), expected);
    }

    // A change made before the rest is in is saved with every task whole:
    // however the run goes on (the rest arrives, the model flushes or is
    // destroyed), the file is never written with messages missing.
    void anEarlyChangeIsSavedWithEveryMessage_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("rest arrives") << QStringLiteral("load");
        QTest::newRow("flushed at once") << QStringLiteral("flush");
        QTest::newRow("model destroyed") << QStringLiteral("destroy");
    }

    void anEarlyChangeIsSavedWithEveryMessage()
    {
        QFETCH(QString, then);
        const QByteArray original = bytesOf(m_path);
        auto model = outlineModel();
        const QUuid changed = m_written.tasks[7].id;
        model->setSelection(changed);
        model->chooseModel(QStringLiteral("deepseek-pro"));
        model->setSelection(std::nullopt);
        model->setThinking(false); // a setting: every task still only in the file
        // Nothing is written while messages are missing.
        QCOMPARE(bytesOf(m_path), original);

        if (then == QLatin1String("load")) {
            model->loadHistory();
            QVERIFY(waitForHistory(*model));
            model->flushSaves();
        } else if (then == QLatin1String("flush")) {
            model->flushSaves();
            QVERIFY(model->historyLoaded());
        } else {
            model.reset();
        }

        LocalData expected = m_written;
        expected.tasks[7].model = QStringLiteral("deepseek-pro");
        expected.models.insert(Service::deepSeek, QStringLiteral("deepseek-pro"));
        expected.settings.deepSeekThinking = false;
        const LocalData saved = readBack(m_path);
        QCOMPARE(saved.tasks.size(), expected.tasks.size());
        for (qsizetype i = 0; i < expected.tasks.size(); ++i)
            QCOMPARE(saved.tasks[i], expected.tasks[i]);
        QCOMPARE(saved, expected);
        if (model)
            QCOMPARE(model->storageIssue(), std::nullopt);
    }

    // A deletion writes the record itself; in the first moments it waits for
    // the rest.
    void anEarlyDeletionKeepsEveryOtherTaskWhole()
    {
        auto model = outlineModel();
        model->deleteTask(m_written.tasks[3].id);
        LocalData expected = m_written;
        expected.tasks.removeAt(3);
        QCOMPARE(readBack(m_path), expected);
        QCOMPARE(model->data(), expected);
    }

    // A file whose outline reads but whose messages do not is a file that
    // could not be read: once the rest is decoded, nothing is ever written.
    void invalidMessagesAreFoundLaterAndNeverWrittenOver()
    {
        QByteArray bytes = bytesOf(m_path);
        const qsizetype last = bytes.lastIndexOf("\"role\":\"assistant\"");
        QVERIFY(last > 0);
        bytes.replace(last, 18, "\"role\":\"robot\"    ");
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        // As ever, a whole read refuses it.
        {
            AppModel whole(location());
            QVERIFY(whole.storageIssue().has_value());
            QVERIFY(whole.data().tasks.isEmpty());
        }

        auto model = outlineModel();
        QCOMPARE(model->data().tasks.size(), m_written.tasks.size());
        model->setSelection(m_written.tasks[0].id);
        model->chooseModel(QStringLiteral("deepseek-pro"));
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QVERIFY(model->storageIssue().has_value());
        model->chooseModel(QStringLiteral("deepseek-flash"));
        model->flushSaves();
        model.reset();
        QCOMPARE(bytesOf(m_path), bytes);
    }

    // Tasks sharing an id cannot be matched with their messages later: such a
    // file is read whole at once, as before.
    void aFileTheOutlineCannotTakeIsReadWhole()
    {
        LocalData twins = m_written;
        twins.tasks[5].id = twins.tasks[4].id;
        twins.save(location());
        auto model = outlineModel();
        QVERIFY(model->historyLoaded());
        QCOMPARE(model->data(), twins);
    }

    // A missing file is the fresh record, and nothing waits.
    void noFileIsTheFreshRecord()
    {
        QVERIFY(QFile::remove(m_path));
        auto model = outlineModel();
        QVERIFY(model->historyLoaded());
        QCOMPARE(model->data(), LocalData());
        model->setThinking(false);
        model->flushSaves();
        QCOMPARE(readBack(m_path).settings.deepSeekThinking, std::optional(false));
    }
    // The cache is used exactly while the file is the version it was written
    // for and the cache is whole. A forged cache tells which outline the first
    // moments show: it names the tasks differently from the file.
    void theCacheIsUsedOnlyForItsOwnFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("used");
        QTest::newRow("nothing changed") << QString() << true;
        QTest::newRow("the file touched") << QStringLiteral("touch") << false;
        QTest::newRow("the file rewritten by another program") << QStringLiteral("rewrite") << false;
        QTest::newRow("the cache cut short") << QStringLiteral("truncate") << false;
        QTest::newRow("the cache of another form") << QStringLiteral("signature") << false;
        QTest::newRow("an array outside the file") << QStringLiteral("outside") << false;
        QTest::newRow("no cache") << QStringLiteral("remove") << false;
    }

    void theCacheIsUsedOnlyForItsOwnFile()
    {
        QFETCH_GLOBAL(bool, cached);
        if (!cached)
            QSKIP("a case of the cache");
        QFETCH(QString, change);
        QFETCH(bool, used);
        const QByteArray forged = forgeCache();
        const QString cache = OutlineCache::pathFor(m_path);
        QByteArray written = forged;
        if (change == QLatin1String("touch")) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("rewrite")) {
            const QByteArray bytes = bytesOf(m_path);
            QVERIFY(QFile::remove(m_path));
            writeFile(m_path, bytes);
        } else if (change == QLatin1String("truncate")) {
            written.chop(written.size() - written.indexOf("{\"tasks\"") - 100);
        } else if (change == QLatin1String("signature")) {
            written.replace("velkin-outline 1", "velkin-outline 2");
        } else if (change == QLatin1String("outside")) {
            const qsizetype third = nthLine(written, 2);
            written.insert(written.indexOf('\n', third), QByteArray("0000000"));
        }
        if (change == QLatin1String("remove"))
            QFile::remove(cache);
        else
            writeFile(cache, written);

        auto model = outlineModel();
        QCOMPARE(model->data().tasks.size(), m_written.tasks.size());
        QCOMPARE(model->data().tasks[0].title, used ? QStringLiteral("伪") : m_written.tasks[0].title);
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QCOMPARE(model->data(), m_written);
        QCOMPARE(model->storageIssue(), std::nullopt);
    }

    // A cache that does not describe its file after all is found out before
    // anything is saved: the file decides, whole, and what was changed on the
    // wrong task list in the first moments is dropped, never written.
    void aCacheThatLiesIsMendedFromTheFile_data()
    {
        QTest::addColumn<bool>("sameLength");
        QTest::newRow("arrays placed elsewhere") << false;
        QTest::newRow("arrays in place, titles not") << true;
    }

    void aCacheThatLiesIsMendedFromTheFile()
    {
        QFETCH_GLOBAL(bool, cached);
        if (!cached)
            QSKIP("a case of the cache");
        QFETCH(bool, sameLength);
        forgeCache(sameLength);
        const QByteArray original = bytesOf(m_path);
        auto model = outlineModel();
        QVERIFY(model->data().tasks[5].title.startsWith(QStringLiteral("伪")));
        // What a task opened now shows is mended too, wherever its array lay.
        model->setSelection(m_written.tasks[5].id);
        model->setSelection(m_written.tasks[6].id);
        model->chooseModel(QStringLiteral("deepseek-pro"));
        QCOMPARE(bytesOf(m_path), original);
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QCOMPARE(model->data(), m_written);
        QCOMPARE(model->storageIssue(), std::nullopt);
        model->flushSaves();
        QCOMPARE(readBack(m_path), m_written);
        // The save wrote a true cache.
        model.reset();
        auto again = outlineModel();
        QCOMPARE(again->data().tasks[0].title, m_written.tasks[0].title);
    }

    // A cache that cannot be written costs the next start its speed, never
    // the save: the save counts as done and the start reads the file.
    void aCacheThatCannotBeWrittenLeavesTheSaveDone()
    {
        QFETCH_GLOBAL(bool, cached);
        if (!cached)
            QSKIP("a case of the cache");
        // A folder where the cache would go: it can be neither replaced nor
        // removed. In a folder of its own, so that the other cases keep theirs.
        const QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tasks.json"));
        const QString cache = OutlineCache::pathFor(path);
        QVERIFY(QDir().mkpath(cache + QStringLiteral("/kept")));
        LocalData changed = m_written;
        changed.tasks[0].title = QStringLiteral("改过的标题");
        changed.save(QUrl::fromLocalFile(path));
        QCOMPARE(readBack(path), changed);
        QVERIFY(QFileInfo(cache).isDir());

        auto model = std::make_unique<AppModel>(
            StartupReads(QUrl::fromLocalFile(path), StartupReads::Messages::later));
        QVERIFY(!model->historyLoaded());
        QCOMPARE(model->data().tasks[0].title, QStringLiteral("改过的标题"));
        model->loadHistory();
        QVERIFY(waitForHistory(*model));
        QCOMPARE(model->data(), changed);
        QCOMPARE(model->storageIssue(), std::nullopt);
    }

    // The cache a save leaves holds the file's own outline, and where each
    // task's messages lie; a file below the size that needs one has none.
    void aSaveLeavesTheFilesOwnOutline()
    {
        QFETCH_GLOBAL(bool, cached);
        const std::optional<FileSystem::FileIdentity> identity = FileSystem::identity(m_path);
        QVERIFY(identity);
        const std::optional<OutlineCache::Entry> entry = OutlineCache::load(m_path, *identity);
        QCOMPARE(entry.has_value(), cached);
        if (!cached)
            return;
        const QByteArray file = FileSystem::readFile(m_path, TaskFile::padding);
        const TaskFile::Outline outline = TaskFile::decodeOutline(file);
        QCOMPARE(entry->outline(), QByteArrayView(TaskFile::strip(file, outline.arrays)));
        QCOMPARE(entry->places.size(), outline.arrays.size());
        for (qsizetype i = 0; i < outline.arrays.size(); ++i) {
            QCOMPARE(entry->places[i].start, outline.arrays[i].data() - file.data());
            QCOMPARE(entry->places[i].end - entry->places[i].start, outline.arrays[i].size());
        }

        OutlineCache::setMinimumFileSizeForTesting(file.size() + 1);
        m_written.save(location());
        QVERIFY(!QFile::exists(OutlineCache::pathFor(m_path)));
    }
};

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
