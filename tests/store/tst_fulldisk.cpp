// Saving when the disk is full, simulated by a file size limit on this process
// (with the signal that would end it ignored, so writes fail with EFBIG the
// way they fail with ENOSPC on a full disk).
#include "model/AppModel.h"
#include "store/Credentials.h"
#include "store/TaskFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lowers the limit on the size of written files for as long as it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool isSet() const { return m_set; }

private:
    rlimit m_saved {};
    bool m_set = false;
};

} // namespace

class FullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-tests-fulldisk"));
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void oldFileStaysWholeAndTheNextSaveSucceeds()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("Velkin/tasks.json"));
        AppModel model(QUrl::fromLocalFile(path));
        model.chooseService(Service::codex);
        model.flushSaves();
        QCOMPARE(model.storageIssue(), std::nullopt);
        const QByteArray before = contents(path);
        QVERIFY(!before.isEmpty());

        {
            // Room for less than the record, as when the disk fills mid-write.
            const FileSizeLimit full(rlim_t(before.size() / 2));
            QVERIFY(full.isSet());
            model.chooseService(Service::workBuddy);
            // The limit holds for the writer's thread too, until the write is done.
            model.flushSaves();
        }
        QCOMPARE(model.storageIssue(),
            std::optional(QStringLiteral("无法保存任务记录。请检查磁盘空间和应用数据目录的权限。")));
        QCOMPARE(contents(path), before);
        QCOMPARE(QDir(root.filePath(QStringLiteral("Velkin")))
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("tasks.json") });

        // Space is back: the next change is saved.
        model.chooseService(Service::deepSeek);
        model.flushSaves();
        QCOMPARE(model.storageIssue(), std::nullopt);
        QCOMPARE(TaskFile::decode(contents(path)).defaultService, Service(Service::deepSeek));
    }
};

QTEST_GUILESS_MAIN(FullDiskTest)
#include "tst_fulldisk.moc"
