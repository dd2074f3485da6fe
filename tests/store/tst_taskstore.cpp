/*
 * Tests the model together with its task file: where the file lies, which files must not be
 * overwritten, what is cleaned up at the start, and what happens when a save or a deletion fails.
 * Ordinary changes are written in the background, so the tests of a save call flushSaves() before
 * they look at the file or at storageIssue(), while a deletion has its outcome ready on return.
 * The last test kills a writer during its saves, round after round, and checks what the next start
 * finds.
 */
#include "model/AppModel.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/Credentials.h"
#include "store/TaskFile.h"
#include "support/KillDuringSave.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// The model's internal state, for tests.
struct AppModelInternals
{
    static bool canWrite(const AppModel &model) { return model.m_canWrite.get(); }
    static void upsert(AppModel &model, TaskDocument task) { model.upsert(std::move(task)); }
    static QUrl workspacesFolder(const AppModel &model) { return model.workspacesFolder(); }
};

namespace {

// These must equal the model's messages character for character. The first belongs to a file that
// cannot be read at the start, the second to a failed save, the third to a failed deletion.
const QString unreadable = QStringLiteral("任务记录无法读取。本次启动将暂存更改，以保留原有文件。");
const QString saveFailed = QStringLiteral("无法保存任务记录。请检查磁盘空间和应用数据目录的权限。");
const QString deleteFailed = QStringLiteral("无法删除任务记录。请检查磁盘空间和应用数据目录的权限。");

TaskDocument makeTask(const QString &title)
{
    TaskDocument task;
    task.title = title;
    task.model = QStringLiteral("deepseek-flash");
    Message message;
    message.text = title + QStringLiteral(" 的内容");
    task.messages = { message };
    return task;
}

// A missing file gives the same empty result as an empty one, so a test that must tell them apart
// has to check for the file as well.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A failed stat() leaves the zeroes in place, and mode 0 does not pass for 0700. The mask drops
// the file type and keeps the permission bits with setuid, setgid and sticky.
int mode(const QString &path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 07777);
}

QStringList leftovers(const QString &folder)
{
    // The names start with a dot, so without QDir::Hidden the list would stay empty and prove
    // nothing.
    return QDir(folder).entryList({ QStringLiteral(".tasks.json.*") }, QDir::Files | QDir::Hidden);
}

// Makes a file look untouched for the given time.
void age(const QString &path, std::chrono::seconds untouched)
{
    const QDateTime then = QDateTime::currentDateTime().addSecs(-untouched.count());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(then, QFileDevice::FileModificationTime));
}

} // namespace

class TaskStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others, so the keyring service of the tests is set before
    // the first model is built.
    void initTestCase() { Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-tests-store")); }

    void defaultLocationIsInTheDataFolder()
    {
        const AppModel model;
        // GenericDataLocation adds no application name, so the Velkin folder in the path comes
        // from the model.
        QCOMPARE(model.storage(),
            QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Velkin/tasks.json")));
    }

    void firstStartCreatesNothingUntilTheFirstSave()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("deep/Velkin"));
        const QString path = folder + QStringLiteral("/tasks.json");
        AppModel model(QUrl::fromLocalFile(path));
        QCOMPARE(model.data(), LocalData());
        QCOMPARE(model.storageIssue(), std::nullopt);
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("deep"))));

        model.chooseService(Service::codex);
        model.flushSaves();
        QCOMPARE(model.storageIssue(), std::nullopt);
        // The save makes both missing levels, and each of them is open to the owner only.
        QCOMPARE(mode(root.filePath(QStringLiteral("deep"))), 0700);
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(TaskFile::decode(contents(path)).defaultService, Service(Service::codex));
        QVERIFY(leftovers(folder).isEmpty());

        // A second model reads what the first wrote.
        QCOMPARE(AppModel(QUrl::fromLocalFile(path)).data(), model.data());
    }

    void unreadableFileIsNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        const QByteArray valid = TaskFile::encode([] {
            LocalData data;
            data.tasks = { makeTask(QStringLiteral("旧任务")) };
            return data;
        }());
        QTest::newRow("truncated") << valid.left(valid.size() / 2);
        // The name differs from a known one only in case, and that is enough to make the whole
        // file unreadable. No service is set above, so DeepSeek gets into the text as a default.
        QTest::newRow("unknown service") << QByteArray(valid).replace("\"DeepSeek\"", "\"deepseek\"");
    }

    void unreadableFileIsNeverWritten()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("tasks.json"));
        writeContents(path, bytes);
        {
            AppModel model(QUrl::fromLocalFile(path));
            QCOMPARE(model.storageIssue(), unreadable);
            QVERIFY(model.tasks().isEmpty());
            QCOMPARE(model.data(), LocalData());

            // Work goes on in memory.
            const TaskDocument task = makeTask(QStringLiteral("新任务"));
            AppModelInternals::upsert(model, task);
            model.setSelection(task.id);
            model.chooseModel(QStringLiteral("deepseek-v4-pro"));
            model.setFolder(QUrl::fromLocalFile(root.path() + QLatin1Char('/')));
            QCOMPARE(model.tasks().size(), 1);
            QCOMPARE(model.task()->model, QStringLiteral("deepseek-v4-pro"));
            // Deleting while writing is off does nothing at all.
            model.deleteTask(task.id);
            QCOMPARE(model.tasks().size(), 1);
            QCOMPARE(model.selection(), task.id);
            QCOMPARE(model.storageIssue(), unreadable);
        }
        QCOMPARE(contents(path), bytes);
        // The full listing shows that no temporary file or folder was left beside the record. It
        // also proves that the file still exists in the empty row, where contents() could not
        // tell.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("tasks.json") });
    }

    void folderInPlaceOfTheFile()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("tasks.json"));
        QVERIFY(QDir().mkdir(path));
        AppModel model(QUrl::fromLocalFile(path));
        // A folder under the file's name counts as an unreadable record, not as a missing one, so
        // writing stays off.
        QCOMPARE(model.storageIssue(), unreadable);
        QVERIFY(!AppModelInternals::canWrite(model));
        model.chooseService(Service::workBuddy);
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).isEmpty());
    }

    void unsearchableFolderIsNotTakenForNoFile()
    {
        // A path below a regular file holds nothing, so that start is fresh and writable.
        QTemporaryDir root;
        writeContents(root.filePath(QStringLiteral("blocker")), "x");
        AppModel model(QUrl::fromLocalFile(root.filePath(QStringLiteral("blocker/tasks.json"))));
        QCOMPARE(model.storageIssue(), std::nullopt);
        // Nothing exists under this path, so writing stays on, unlike in folderInPlaceOfTheFile(),
        // where something is there but cannot be read.
        QVERIFY(AppModelInternals::canWrite(model));
    }

    void saveFailureHoldsChangesUntilTheFolderIsWritable()
    {
        QTemporaryDir root;
        const QString blocker = root.filePath(QStringLiteral("Velkin"));
        const QString path = blocker + QStringLiteral("/tasks.json");
        AppModel model(QUrl::fromLocalFile(path));
        writeContents(blocker, "not a folder"); // the folder cannot be made

        const TaskDocument task = makeTask(QStringLiteral("任务"));
        AppModelInternals::upsert(model, task);
        model.flushSaves();
        QCOMPARE(model.storageIssue(), saveFailed);
        model.chooseService(Service::codex);
        model.flushSaves();
        QCOMPARE(model.storageIssue(), saveFailed);
        QCOMPARE(model.tasks().size(), 1);

        QVERIFY(QFile::remove(blocker));
        // The next change writes the whole record, so the task and the service from the two failed
        // saves reach the file with it.
        model.chooseModel(QStringLiteral("o4"));
        model.flushSaves();
        QCOMPARE(model.storageIssue(), std::nullopt);
        const LocalData written = TaskFile::decode(contents(path));
        QCOMPARE(written, model.data());
        QCOMPARE(written.tasks.size(), 1);
        QCOMPARE(written.defaultService, Service(Service::codex));
    }

    void deletionFailureKeepsTheTask()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Velkin"));
        const QString path = folder + QStringLiteral("/tasks.json");
        const TaskDocument task = makeTask(QStringLiteral("任务"));
        {
            LocalData data;
            data.tasks = { task, makeTask(QStringLiteral("另一个")) };
            data.save(QUrl::fromLocalFile(path));
        }
        AppModel model(QUrl::fromLocalFile(path));
        // Selection and notice are set so that the failed deletion can be seen to leave both
        // alone, and the later one to clear them.
        model.setSelection(task.id);
        model.setNotice(QStringLiteral("旧消息"));

        // Move the folder away and leave a regular file in its place.
        QVERIFY(QDir().rename(folder, root.filePath(QStringLiteral("moved"))));
        writeContents(folder, "blocked");
        model.deleteTask(task.id);
        // No flushSaves() is needed: deleteTask() returns with the outcome known, and the task
        // leaves the list only when the file could be written.
        QCOMPARE(model.storageIssue(), deleteFailed);
        QCOMPARE(model.data().tasks.size(), 2);
        QCOMPARE(model.selection(), task.id);
        QCOMPARE(model.notice(), QStringLiteral("旧消息"));

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(root.filePath(QStringLiteral("moved")), folder));
        model.deleteTask(task.id);
        QCOMPARE(model.storageIssue(), std::nullopt);
        QCOMPARE(model.data().tasks.size(), 1);
        QCOMPARE(model.selection(), std::nullopt);
        QCOMPARE(model.notice(), std::nullopt);
        QCOMPARE(TaskFile::decode(contents(path)), model.data());
    }

    void explicitLocationIsUsedExactly()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("custom/my tasks.data"));
        AppModel model(QUrl::fromLocalFile(path));
        QCOMPARE(model.storage(), QUrl::fromLocalFile(path));
        // The folder lies beside the file, whatever the file is called, and the URL ends with a
        // slash, which counts in the comparison.
        QCOMPARE(AppModelInternals::workspacesFolder(model),
            QUrl::fromLocalFile(root.filePath(QStringLiteral("custom/Workspaces/"))));
        model.chooseService(Service::workBuddy);
        model.flushSaves();
        QVERIFY(QFileInfo(path).isFile());
    }

    void saveThroughASymbolicLinkKeepsTheLink()
    {
        QTemporaryDir root;
        const QString real = root.filePath(QStringLiteral("real.json"));
        const QString link = root.filePath(QStringLiteral("tasks.json"));
        LocalData().save(QUrl::fromLocalFile(real));
        QVERIFY(QFile::link(real, link));
        AppModel model(QUrl::fromLocalFile(link));
        model.chooseService(Service::codex);
        model.flushSaves();
        // Renaming a finished temporary file onto the link's own path would turn the link into a
        // regular file and leave real.json with the old record.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(TaskFile::decode(contents(real)).defaultService, Service(Service::codex));
    }

    void startRemovesOnlyOurStaleTemporaryFiles()
    {
        using std::chrono::seconds;
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("tasks.json"));
        LocalData().save(QUrl::fromLocalFile(path));
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("inner")));
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral(".tasks.json.dir123")));
        struct Case
        {
            QString name;
            seconds untouched;
            bool removed;
        };
        // A file goes when .tasks.json. is followed by exactly six letters or digits and it has
        // been untouched long enough: 61 seconds will do, 50 will not. The others each miss a
        // condition: too recent, three or seven characters, a dash among the six, no leading dot,
        // another base name or another folder.
        const QList<Case> cases {
            { QStringLiteral(".tasks.json.aZ0x9Q"), seconds(61), true },
            { QStringLiteral(".tasks.json.Ab12Cd"), seconds(3600), true },
            { QStringLiteral(".tasks.json.fresh1"), seconds(0), false }, // a save in progress
            { QStringLiteral(".tasks.json.almost"), seconds(50), false },
            { QStringLiteral(".tasks.json.bak"), seconds(3600), false }, // not our naming
            { QStringLiteral(".tasks.json.a-b_c."), seconds(3600), false },
            { QStringLiteral(".tasks.json.abcdefg"), seconds(3600), false },
            { QStringLiteral("tasks.json.abcdef"), seconds(3600), false },
            { QStringLiteral(".other.json.abcdef"), seconds(3600), false },
            { QStringLiteral("inner/.tasks.json.abcdef"), seconds(3600), false }, // another folder
        };
        for (const Case &item : cases) {
            // Writing sets the modification time to now, so the file has to be aged after it.
            writeContents(root.filePath(item.name), "{}");
            age(root.filePath(item.name), item.untouched);
        }
        // A link of our naming is not ours to follow or remove.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("inner/.tasks.json.abcdef")),
            root.filePath(QStringLiteral(".tasks.json.link12"))));

        // The cleaning is part of building the model, so the results are checked without any
        // further call.
        const AppModel model(QUrl::fromLocalFile(path));
        for (const Case &item : cases)
            QVERIFY2(QFileInfo::exists(root.filePath(item.name)) != item.removed, qPrintable(item.name));
        // isSymLink() looks at the link itself. Had the cleaning removed the target instead, the
        // entry for inner would have failed in the loop above.
        QVERIFY(QFileInfo(root.filePath(QStringLiteral(".tasks.json.link12"))).isSymLink());
        QVERIFY(QFileInfo(root.filePath(QStringLiteral(".tasks.json.dir123"))).isDir());
        QVERIFY(QFileInfo::exists(path));
    }

    void fileIsWholeWhenTheWriterIsKilled()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("tasks.json"));
        // The record is made large: 任务 0 with its trailing space has 5 characters, which makes
        // 1000 when repeated 200 times, and makeTask() puts the title into the message once more.
        LocalData data;
        for (int i = 0; i < 40; ++i)
            data.tasks.append(makeTask(QStringLiteral("任务 %1 ").arg(i).repeated(200)));
        int later = 0;
        int interrupted = 0;
        for (int round = 0; round < 200; ++round) {
            const KillDuringSave kill
                = KillDuringSave::run(data, path, qint64(round) * 1000000, std::chrono::microseconds(8000));
            // A writer that ended in another way would prove nothing about the kill, so the round
            // counts only when it was killed.
            QVERIFY2(kill.writerKilled, "the writer failed by itself");
            if (kill.unreadable)
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(*kill.unreadable)));
            // The file is this writer's latest complete record, never an older one.
            QVERIFY2(!kill.older, qPrintable(QStringLiteral("round %1").arg(round)));
            // Both counters are only printed at the end. They depend on timing, so no check rests
            // on them.
            later += kill.later;
            // The next start removes what the killed save left.
            interrupted += !kill.leftBefore.isEmpty();
            QCOMPARE(kill.restartIssue, std::nullopt);
            QCOMPARE(kill.leftAfter, QStringList());
        }
        qInfo("rounds that completed more than one save before the kill: %d of 200", later);
        qInfo("rounds that left a temporary file for the next start: %d of 200", interrupted);
    }
};

// The application object has to exist before qExec() runs the slots. The result is the number of
// failed tests, so the exit code is 0 only when none failed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TaskStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_taskstore.moc"
