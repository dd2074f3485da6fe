// Files are read and checked when attached, off the window's thread: a refused
// file never becomes a chip and says why at once; an accepted one is sent as
// read, unless it changed on disk since. What DeepSeek receives is checked at
// a local stand-in.
#include "model/ModelTestSupport.h"
#include "support/PdfFixture.h"
#include "ui/composer/AttachmentChip.h"
#include "ui/composer/ChipStrip.h"
#include "ui/composer/Composer.h"
#include "ui/style/SurfaceStyle.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

namespace {

// What is done to the file between attaching and sending.
enum class Change { none, grown, sameSizeNewTime, sameSizeAndTime, nowTooLong };

// Writes the low byte first, to match the FF FE mark: 'A' becomes 41 00.
QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Truncating leaves no tail of longer old content. The file closes when this returns, so its size
// and time on disk are settled before a caller looks at them or changes them. A failed check
// returns from this helper only, and QtTest has then already recorded the failure.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A composer in a window on a model whose new tasks go to DeepSeek at a local stand-in.
struct Fixture
{
    Fixture()
    {
        // The keyring name is switched before the key is saved, so the test key is stored under
        // the test's own name.
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-attached"));
        Credentials::save(QStringLiteral("sk-attached"), Service::deepSeek);
        // Refused, so that nothing is retried: only the request matters here.
        server.setHandler([](const Request &) { return Reply::json(R"({"error":{"message":"no"}})", 400); });
        useServers(&server, nullptr);
        LocalData data;
        data.defaultService = Service::deepSeek;
        storage.write(data);
        model = storage.model();
        composer = new Composer(*model, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(composer);
        window.resize(640, 240);
        window.show();
    }
    // The destructor's body runs before the members go, so the credentials are cleared while the
    // server and model still exist.
    ~Fixture() { clearCredentials(); }

    QString path(const QString &name) const { return folder.filePath(name); }

    // The text of the user message DeepSeek received.
    QString sentPrompt() const
    {
        const QList<Request> chats = requestsOf(server, QStringLiteral("/chat/completions"));
        if (chats.isEmpty())
            return QString();
        const QJsonArray messages
            = QJsonDocument::fromJson(chats.last().body).object().value(QStringLiteral("messages")).toArray();
        return messages.last().toObject().value(QStringLiteral("content")).toString();
    }

    // The window is declared after the model, so it is destroyed first and takes its child
    // composer along while the model still exists.
    QTemporaryDir folder;
    LocalHttpServer server;
    Storage storage;
    std::unique_ptr<AppModel> model;
    QWidget window;
    Composer *composer = nullptr;
};

} // namespace

class AttachedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void checkedWhenAttached_data();
    void checkedWhenAttached();
    void overflowingChipsShowTheIndicator();
};

void AttachedFilesTest::checkedWhenAttached_data()
{
    // A row takes one of three paths: a refusal ends the test at the attach, an empty "sent"
    // expects the send itself to be refused, and otherwise "sent" must appear in the request.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("refusal"); // at attach; empty: a chip
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("sent"); // the attachment's text as sent; empty: the send is refused

    // Empty in every column, but read differently: no refusal, a tooltip that isn't compared, or
    // nothing sent.
    const QString ok;
    // One byte over the limit, which counts 10 MB as 10,000,000 bytes. The text is also far beyond
    // 40,000 characters, so the row shows that the size message wins.
    QTest::newRow("too big") << QStringLiteral("大.txt") << QByteArray(10'000'001, 'a') << Change::none
                             << QStringLiteral("「大.txt」需要是 10 MB 以内的普通文件。") << ok << ok;
    // The literal is split because the E would otherwise be read as another hex digit of \x7F. The
    // length is given because the zero byte would end the array after six bytes.
    QTest::newRow("binary") << QStringLiteral("程序.bin")
                            << QByteArray("\x7F"
                                          "ELF\x02\x01\x00\xFF\xFE",
                                   9)
                            << Change::none
                            << QStringLiteral(
                                   "「程序.bin」需要是 UTF-8、带 BOM 的 UTF-16 文本或可提取文字的 PDF。")
                            << ok << ok;
    // Ten bytes of text after the mark count as 5: the limit and the tooltip go by characters, not
    // bytes.
    QTest::newRow("UTF-16 with a byte-order mark")
        << QStringLiteral("宽.txt") << utf16WithMark(QStringLiteral("双字节文字")) << Change::none << ok
        << QStringLiteral("5 个字符") << QStringLiteral("双字节文字");
    QTest::newRow("PDF of scans only")
        << QStringLiteral("扫描.pdf") << PdfFixture::withoutText() << Change::none
        << QStringLiteral("「扫描.pdf」没有可读取的文字。") << ok << ok;
    QTest::newRow("40,001 characters")
        << QStringLiteral("长.txt") << QByteArray(40'001, 'x') << Change::none
        << QStringLiteral("「长.txt」超过 40,000 个字符，请拆分后再添加。") << ok << ok;
    // With the row above this pins the limit: 40,000 is accepted whole, one more is refused.
    QTest::newRow("40,000 characters") << QStringLiteral("满.txt") << QByteArray(40'000, 'x') << Change::none
                                       << ok << QStringLiteral("40,000 个字符") << QString(40'000, u'x');
    QTest::newRow("good text") << QStringLiteral("季度.md") << QStringLiteral("营收增长 12%").toUtf8()
                               << Change::none << ok << QStringLiteral("8 个字符")
                               << QStringLiteral("营收增长 12%");
    // The line break between the pages counts too: 3 + 1 + 3 = 7.
    QTest::newRow("good PDF") << QStringLiteral("报告.pdf")
                              << PdfFixture::withPages({ QStringLiteral("第一页"), QStringLiteral("第二页") })
                              << Change::none << ok << QStringLiteral("7 个字符")
                              << QStringLiteral("第一页\n第二页");
    // The text grows from 9 to 21 bytes in UTF-8, so the size alone gives the change away.
    QTest::newRow("changed after attaching: read again")
        << QStringLiteral("草稿.txt") << QStringLiteral("旧内容").toUtf8() << Change::grown << ok
        << QStringLiteral("3 个字符") << QStringLiteral("新内容，更长了");
    // Three characters of three UTF-8 bytes each make 9 bytes, hence the nine z's that replace
    // them.
    QTest::newRow("same size, later time: read again")
        << QStringLiteral("改稿.txt") << QStringLiteral("读过的").toUtf8() << Change::sameSizeNewTime << ok
        << QStringLiteral("3 个字符") << QString(9, u'z');
    // The old text is expected although the disk holds other bytes: size and time are all that
    // decides on a second read.
    QTest::newRow("unchanged size and time: not read again")
        << QStringLiteral("定稿.txt") << QStringLiteral("读过的").toUtf8() << Change::sameSizeAndTime << ok
        << QStringLiteral("3 个字符") << QStringLiteral("读过的");
    QTest::newRow("changed after attaching, now too long: the send says why")
        << QStringLiteral("变长.txt") << QByteArray("short") << Change::nowTooLong << ok
        << QStringLiteral("5 个字符") << ok;
}

void AttachedFilesTest::checkedWhenAttached()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Change, change);
    QFETCH(QString, refusal);
    QFETCH(QString, toolTip);
    QFETCH(QString, sent);
    Fixture f;
    const QString path = f.path(name);
    writeBytes(path, bytes);
    const QUrl location = QUrl::fromLocalFile(path);

    // With text in the draft, a disabled send button can only be due to the file still being read.
    f.model->setInput(QStringLiteral("请看附件"));
    f.model->addFiles({ location });
    // Read on another thread: attaching returns before the file is read, and
    // nothing is sent meanwhile.
    QCOMPARE(f.model->filesReading(), 1);
    QVERIFY(f.model->files().isEmpty());
    QVERIFY(!f.composer->sendButton()->isEnabled());
    QVERIFY(f.composer->attachmentNote()->isVisible());
    QTRY_COMPARE(f.model->filesReading(), 0);
    // Holds for refused files as well: the text can still be sent without them.
    QVERIFY(f.composer->sendButton()->isEnabled());

    if (!refusal.isEmpty()) {
        QVERIFY(f.model->files().isEmpty());
        QVERIFY(f.composer->chipStrip()->chips().isEmpty());
        QVERIFY(!f.composer->chipStrip()->isVisible());
        QVERIFY(f.composer->refusals()->isVisible());
        // The message contains the file's name, which must be shown literally even if it looks
        // like markup.
        QCOMPARE(f.composer->refusals()->textFormat(), Qt::PlainText);
        QCOMPARE(f.composer->refusals()->text(), refusal);
        // The refusal goes with the next attach.
        writeBytes(f.path(QStringLiteral("好.txt")), "可以");
        f.model->addFiles({ QUrl::fromLocalFile(f.path(QStringLiteral("好.txt"))) });
        QTRY_COMPARE(f.model->files().size(), 1);
        QVERIFY(!f.composer->refusals()->isVisible());
        // Refused rows stop here, so their tooltip, change and sent columns are never used.
        return;
    }
    QVERIFY(!f.composer->refusals()->isVisible());
    QCOMPARE(f.model->files(), QList<QUrl> { location });
    QCOMPARE(f.composer->chipStrip()->chips().size(), 1);
    QCOMPARE(f.composer->chipStrip()->chips().first()->toolTip(), toolTip);

    struct stat before
    {
    };
    // Taken after the read has finished and before the file is changed, so these are the times the
    // attached version had.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    switch (change) {
    case Change::none:
        break;
    case Change::grown:
        writeBytes(path, QStringLiteral("新内容，更长了").toUtf8());
        break;
    case Change::sameSizeNewTime: {
        writeBytes(path, QByteArray(bytes.size(), 'z'));
        // The first entry is the access time, the second the modification time, and only the
        // second moves. Setting it a full second ahead doesn't depend on the clock's resolution,
        // as a quick rewrite alone could.
        timespec later[2] = { before.st_atim, before.st_mtim };
        later[1].tv_sec += 1;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
        break;
    }
    case Change::sameSizeAndTime: {
        // Other bytes of the same length, with the time put back: only a read would see them.
        writeBytes(path, QByteArray(bytes.size(), 'z'));
        // The timespec values keep the nanoseconds; whole seconds alone would leave a different
        // time.
        const timespec times[2] = { before.st_atim, before.st_mtim };
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        break;
    }
    case Change::nowTooLong:
        writeBytes(path, QByteArray(40'001, 'y'));
        break;
    }

    f.model->send();
    if (sent.isEmpty()) {
        // Refused by the send's own check, with nothing lost.
        QCOMPARE(f.model->notice(),
            QStringLiteral("「") + name + QStringLiteral("」超过 40,000 个字符，请拆分后再添加。"));
        QCOMPARE(f.model->files(), QList<QUrl> { location });
        QCOMPARE(f.model->input(), QStringLiteral("请看附件"));
        QVERIFY(f.model->data().tasks.isEmpty());
        return;
    }
    // The request travels through the event loop, so it is waited for.
    QTRY_VERIFY(!f.sentPrompt().isEmpty());
    // The end marker must follow the text directly, so a cut or lengthened attachment fails too.
    // Only 300 characters are printed, as one row sends 40,000.
    QVERIFY2(f.sentPrompt().contains(QStringLiteral("附件名称：") + name + QStringLiteral("\n附件内容开始\n")
                 + sent + QStringLiteral("\n附件内容结束")),
        qPrintable(f.sentPrompt().left(300)));
    // Sending has selected the new task. Its run is waited out so that the fixture isn't torn down
    // under it.
    const QUuid id = *f.model->selection();
    QTRY_VERIFY(!f.model->isRunning(id));
}

void AttachedFilesTest::overflowingChipsShowTheIndicator()
{
    Fixture f;
    QList<QUrl> files;
    for (int i = 1; i <= 6; ++i) {
        const QString path = f.path(QStringLiteral("一份相当长的参考资料第%1部分.txt").arg(i));
        writeBytes(path, "内容");
        files.append(QUrl::fromLocalFile(path));
    }
    // Two chips fit the 640-pixel window, so this is the state without an indicator that the later
    // one is compared with.
    f.model->addFiles(files.first(2));
    QTRY_COMPARE(f.model->files().size(), 2);
    ChipStrip *strip = f.composer->chipStrip();
    QTRY_VERIFY(strip->isVisible());
    QVERIFY(!strip->horizontalScrollBar()->isVisible());
    // Measured before the indicator appears, so a chip squeezed by it would be noticed.
    const int chipHeight = strip->chips().first()->height();
    // The first two are attached already. The list must still equal the six files in order, so
    // repeats aren't added twice.
    f.model->addFiles(files);
    QTRY_COMPARE(f.model->files(), files);
    // Room for the indicator below the chips, which stay whole.
    QTRY_VERIFY(strip->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(strip->viewport()->height() >= chipHeight);
    QVERIFY(strip->horizontalScrollBar()->maximum() > 0);
}

// Provides a QApplication, which widgets need. The moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(AttachedFilesTest)
#include "tst_attached_files.moc"
