// A file taken in whole by mapping it: the bytes are the file's, and the
// padding a parser reads ahead into is there whatever the file's length, also
// when it ends exactly on a page boundary.
#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

constexpr qsizetype padding = 64;

// Whether the bytes can be read: a pipe write from memory that cannot be read
// fails with EFAULT rather than faulting.
bool readable(const char *start, qsizetype length)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return false;
    const ssize_t written = ::write(pipe[1], start, size_t(length));
    ::close(pipe[0]);
    ::close(pipe[1]);
    return written == length;
}

} // namespace

class MappedFileTest : public QObject
{
    Q_OBJECT

private slots:
    void wholeFileWithPadding_data()
    {
        QTest::addColumn<qsizetype>("length");
        const auto page = qsizetype(::sysconf(_SC_PAGESIZE));
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("padding short of a page") << page - padding + 1;
        QTest::newRow("one page") << page;
        QTest::newRow("just past a page") << page + 1;
        QTest::newRow("two pages") << 2 * page;
    }

    void wholeFileWithPadding()
    {
        QFETCH(qsizetype, length);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("file"));
        QByteArray bytes(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i)
            bytes[i] = char('a' + i % 26);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const FileSystem::MappedFile mapping(path, padding);
        QCOMPARE(mapping.bytes(), QByteArrayView(bytes));
        QVERIFY(readable(mapping.bytes().data() + mapping.bytes().size(), padding));
    }

    void filesWithoutASize()
    {
        // /proc reports no size: it is read instead, whole.
        const FileSystem::MappedFile status(QStringLiteral("/proc/self/status"), padding);
        QVERIFY(status.bytes().startsWith("Name:"));
        QVERIFY(status.bytes().contains("VmRSS:"));
        QVERIFY(readable(status.bytes().data() + status.bytes().size(), padding));
    }

    void failures()
    {
        QTemporaryDir root;
        QVERIFY_THROWS_EXCEPTION(SystemError, FileSystem::MappedFile(root.path(), padding));
        QVERIFY_THROWS_EXCEPTION(
            SystemError, FileSystem::MappedFile(root.filePath(QStringLiteral("missing")), padding));
    }
};

QTEST_GUILESS_MAIN(MappedFileTest)
#include "tst_mappedfile.moc"
