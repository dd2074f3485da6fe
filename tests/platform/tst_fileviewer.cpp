// Showing a folder in the file manager over the session bus, and opening it
// instead when no file manager answers.
#include "platform/FileViewer.h"
#include "support/FileManagerStandIn.h"

#include <QDesktopServices>
#include <QTest>

using namespace std::chrono_literals;

// Receives what QDesktopServices opens for file locations.
class OpenedFiles : public QObject
{
    Q_OBJECT

public:
    // Qt calls the handler by its name, so open has to stay a slot with a QUrl parameter.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is registered for the whole process and points to this object, so it must be
    // removed before the object is gone and the next row begins.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class FileViewerTest : public QObject
{
    Q_OBJECT

private slots:
    void reveal_data();
    void reveal();
};

void FileViewerTest::reveal_data()
{
    QTest::addColumn<int>("fileManager"); // 0 none, 1 answering, 2 silent
    QTest::addColumn<FileViewer::Outcome>("outcome");
    QTest::newRow("file manager answers") << 1 << FileViewer::Outcome::shown;
    QTest::newRow("no file manager") << 0 << FileViewer::Outcome::opened;
    QTest::newRow("file manager never answers") << 2 << FileViewer::Outcome::opened;
}

void FileViewerTest::reveal()
{
    QFETCH(int, fileManager);
    QFETCH(FileViewer::Outcome, outcome);
    std::unique_ptr<FileManagerStandIn> standIn;
    // For 0 the pointer stays null and nothing is put on the bus.
    if (fileManager)
        standIn = std::make_unique<FileManagerStandIn>(
            fileManager == 1 ? FileManagerStandIn::Answer::reply : FileManagerStandIn::Answer::never);
    QVERIFY(!standIn || standIn->isRegistered());
    OpenedFiles files;

    // A folder whose name needs encoding in a URI.
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp/工作 #1/"));
    std::optional<FileViewer::Outcome> result;
    // The callback writes to a local variable, so the test waits for it before returning. The
    // 300ms limit is what ends the wait for a silent file manager.
    FileViewer::reveal(
        folder, [&](FileViewer::Outcome o) { result = o; }, 300ms);
    QTRY_VERIFY(result);
    QCOMPARE(*result, outcome);
    if (standIn) {
        QCOMPARE(standIn->calls().size(), 1);
        // Each UTF-8 byte is escaped, so 工 becomes %E5%B7%A5. The # must become %23, or the rest
        // would be read as a fragment.
        QCOMPARE(standIn->calls().first().uris,
            QStringList { QStringLiteral("file:///tmp/%E5%B7%A5%E4%BD%9C%20%231/") });
    }
    // A folder that was shown must not be opened as well; otherwise it is opened exactly once.
    QCOMPARE(files.opened, outcome == FileViewer::Outcome::shown ? QList<QUrl>() : QList<QUrl> { folder });
}

QTEST_MAIN(FileViewerTest)
#include "tst_fileviewer.moc"
