// The task file written on a thread of its own: order, coalescing, failures
// and their recovery, and nothing lost when the writer or the model goes away.
#include "model/AppModel.h"
#include "store/TaskFile.h"
#include "store/TaskFileWriter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

LocalData onDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return TaskFile::decode(file.readAll());
}

// Which record(version) a file holds, checked throughout: -1 when mixed.
int versionOf(const LocalData &data)
{
    const QString version = data.settings.codexModel;
    if (data.tasks.size() != 200)
        return -1;
    for (const TaskDocument &task : data.tasks) {
        if (!task.title.endsWith(QStringLiteral("版本 ") + version))
            return -1;
    }
    return version.toInt();
}

// A record of some size, so that writes take long enough for changes to pile up.
LocalData record(int version)
{
    LocalData data;
    for (int i = 0; i < 200; ++i) {
        TaskDocument task;
        task.title = QStringLiteral("任务 %1 · 版本 %2").arg(i).arg(version);
        Message message;
        message.text = QString(2000, QChar(0x4E00 + (i + version) % 500));
        task.messages.append(message);
        data.tasks.append(task);
    }
    data.settings.codexModel = QString::number(version);
    return data;
}

} // namespace

class TaskFileWriterTest : public QObject
{
    Q_OBJECT

private slots:
    // Changes faster than the disk: the file ends with the newest, never an
    // older one written after it, and waiting snapshots are dropped.
    void burstEndsWithTheNewest()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Velkin/tasks.json"));
        TaskFileWriter writer(QUrl::fromLocalFile(path));
        QSignalSpy written(&writer, &TaskFileWriter::written);
        const int changes = 100;
        for (int version = 1; version <= changes; ++version)
            writer.submit(record(version));
        writer.flush();
        QCOMPARE(versionOf(onDisk(path)), changes);
        QVERIFY2(writer.writesStarted() < quint64(changes), qPrintable(QString::number(writer.writesStarted())));
        QTRY_COMPARE(quint64(written.size()), writer.writesStarted());
        for (const QList<QVariant> &result : written)
            QVERIFY(result.first().toBool());
    }

    // A write that fails is reported, the file before it stays whole, and the
    // next change that can be written clears the failure.
    void failureThenRecovery()
    {
        QTemporaryDir folder;
        const QString blocker = folder.filePath(QStringLiteral("Velkin"));
        const QString path = blocker + QStringLiteral("/tasks.json");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the folder must go
        file.close();
        TaskFileWriter writer(QUrl::fromLocalFile(path));
        QSignalSpy written(&writer, &TaskFileWriter::written);
        writer.submit(record(1));
        QTRY_COMPARE(written.size(), 1);
        QCOMPARE(written.takeFirst().first().toBool(), false);

        QVERIFY(QFile::remove(blocker));
        writer.submit(record(2));
        QTRY_COMPARE(written.size(), 1);
        QCOMPARE(written.takeFirst().first().toBool(), true);
        QCOMPARE(versionOf(onDisk(path)), 2);
    }

    // Going away right after a change still writes it, however long that takes.
    void destructionWritesWhatIsWaiting()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tasks.json"));
        {
            TaskFileWriter writer(QUrl::fromLocalFile(path));
            writer.submit(record(1));
            writer.submit(record(2));
        }
        QCOMPARE(versionOf(onDisk(path)), 2);

        // The same for the model: a change made just before it goes is on disk.
        {
            AppModel model(QUrl::fromLocalFile(path));
            model.chooseService(Service::codex);
            model.chooseModel(QStringLiteral("gpt-last"));
        }
        const LocalData last = onDisk(path);
        QCOMPARE(last.defaultService, Service(Service::codex));
        QCOMPARE(last.models.value(Service::codex), QStringLiteral("gpt-last"));
    }

    // A deletion is on disk before the task leaves the list, behind any change
    // still being written, which may never bring the task back.
    void deletionComesAfterWaitingChanges()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tasks.json"));
        record(1).save(QUrl::fromLocalFile(path));
        AppModel model(QUrl::fromLocalFile(path));
        const QUuid doomed = model.data().tasks.first().id;
        model.chooseService(Service::workBuddy); // written meanwhile, with the task
        model.deleteTask(doomed);
        QCOMPARE(model.data().tasks.size(), 199);
        model.flushSaves();
        const LocalData written = onDisk(path);
        QCOMPARE(written.tasks.size(), 199);
        QCOMPARE(written.defaultService, Service(Service::workBuddy));
    }
};

QTEST_GUILESS_MAIN(TaskFileWriterTest)
#include "tst_taskfilewriter.moc"
