/*
 * Checks which files AttachedText::load() accepts and the exact wording it refuses the others
 * with. A test writes bytes into a shared temporary folder with write(), passes the resulting URL
 * to the local load() helper, and compares the Outcome with the expected content or refusal. Two
 * data tables cover text and PDF files; separate tests cover the size limit, things that are not
 * regular files, file system errors and locked PDFs. File system errors are checked by calling
 * AttachedText::load() directly, because they are not turned into refusals.
 */
#include "platform/Error.h"
#include "store/AttachedText.h"
#include "support/PdfFixture.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// This and the following builders take the last part of the path with its extension, which is how
// the messages name a file: /dev/zero is refused as "zero".
QString sizeRefusal(const QString &name)
{
    return QStringLiteral("「") + name + QStringLiteral("」需要是 10 MB 以内的普通文件。");
}
// One wording covers broken UTF-8, broken or unmarked UTF-16, and text that contains a NUL.
QString encodingRefusal(const QString &name)
{
    return QStringLiteral("「") + name
        + QStringLiteral("」需要是 UTF-8、带 BOM 的 UTF-16 文本或可提取文字的 PDF。");
}
QString blankRefusal(const QString &name)
{
    return QStringLiteral("「") + name + QStringLiteral("」没有可读取的文字。");
}
// Characters here are what a reader sees as one, not QChars: an emoji with a skin tone counts once
// although it takes four QChars.
QString lengthRefusal(const QString &name)
{
    return QStringLiteral("「") + name + QStringLiteral("」超过 40,000 个字符，请拆分后再添加。");
}
QString pdfRefusal(const QString &name)
{
    return QStringLiteral("无法读取 PDF「") + name + QStringLiteral("」。");
}

// Writes one code unit at a time, so a character outside the basic plane becomes two units, each
// in the chosen byte order. No byte order mark is added; callers put it in front. For example, "h"
// gives 68 00 in little endian and 00 68 in big endian.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += littleEndian ? QByteArray { &low, 1 } + QByteArray { &high, 1 }
                              : QByteArray { &high, 1 } + QByteArray { &low, 1 };
    }
    return bytes;
}

// A 500-byte character: a letter under 249 combining accents.
QString heavyCharacter()
{
    // U+0301 takes two bytes in UTF-8, so this is 1 + 249 * 2 = 499 bytes and 250 QChars, but one
    // character for the length limit.
    return QStringLiteral("a") + QString(249, QChar(0x0301));
}

// The outcome of loading: the content, or the text of the refusal.
struct Outcome
{
    bool loaded = false;
    QString text;
};

// Catches AppError alone, so a SystemError would leave this helper and fail the test that called
// it.
Outcome load(const QUrl &location)
{
    try {
        const AttachedText attachment = AttachedText::load(location);
        // A wrong name is turned into a failed outcome, so each case that loads also checks the
        // name without a column of its own.
        if (attachment.name != QFileInfo(location.toLocalFile()).fileName())
            return { false, QStringLiteral("wrong name ") + attachment.name };
        return { true, attachment.content };
    } catch (const AppError &error) {
        return { false, error.message() };
    }
}

} // namespace

class AttachedTextTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;

    // Replaces an existing file of the same name. A failed or short write aborts the run, since
    // the result of loading such a file would mean nothing. The file is closed and flushed on
    // return, before the caller can load it.
    QUrl write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_scratch.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        // fromLocalFile() escapes characters such as "#", which would otherwise begin a URL
        // fragment and cut the name short.
        return QUrl::fromLocalFile(path);
    }

private slots:
    void initTestCase() { QVERIFY(m_scratch.isValid()); }

    void textFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("expected"); // the content, or the refusal

        // The emoji lies outside the basic plane, so the UTF-16 rows built from this text also
        // cover surrogate pairs.
        const QString chinese = QStringLiteral("第一行：你好，维尔金 👍🏽\n第二行 é");
        QTest::newRow("utf-8") << "notes.md" << chinese.toUtf8() << true << chinese;
        // White space is kept as it is; it matters for acceptance only when there is nothing else
        // in the file.
        QTest::newRow("white space kept")
            << "spaced.txt" << QByteArray("\n  text \t\n\n") << true << QStringLiteral("\n  text \t\n\n");
        QTest::newRow("utf-8 mark dropped")
            << "bom.txt" << QByteArray("\xEF\xBB\xBFhello") << true << QStringLiteral("hello");
        // Only the last extension makes a file a PDF.
        QTest::newRow("pdf.txt is text")
            << "notes.pdf.txt" << QByteArray("not a pdf") << true << QStringLiteral("not a pdf");
        QTest::newRow("utf-16 le with mark") << "le.txt"
                                             << "\xFF\xFE" + utf16(chinese, true) << true << chinese;
        QTest::newRow("utf-16 be with mark") << "be.txt"
                                             << "\xFE\xFF" + utf16(chinese, false) << true << chinese;
        // One mark is removed as the byte order mark. A second U+FEFF is part of the content and
        // must survive.
        QTest::newRow("second mark is text")
            << "twice.txt"
            << "\xFF\xFE" + utf16(QStringLiteral("\uFEFFx"), true) << true << QStringLiteral("\uFEFFx");
        // Without a mark the bytes are read as UTF-8. The zero half of each unit is then a NUL,
        // which is refused.
        QTest::newRow("utf-16 le without mark") << "nomark.txt" << utf16(QStringLiteral("hello"), true)
                                                << false << encodingRefusal(QStringLiteral("nomark.txt"));
        // Five bytes follow the mark, so the last one is half a code unit.
        QTest::newRow("utf-16 odd length") << "odd.txt"
                                           << "\xFF\xFE" + utf16(QStringLiteral("hi"), true) + "x" << false
                                           << encodingRefusal(QStringLiteral("odd.txt"));
        // 3D D8 is the high surrogate U+D83D, followed by "A" where a low surrogate is required.
        // The explicit length keeps the final zero byte.
        QTest::newRow("utf-16 lone surrogate")
            << "surrogate.txt"
            << "\xFF\xFE" + utf16(QStringLiteral("a"), true) + QByteArray("\x3D\xD8\x41\x00", 4) << false
            << encodingRefusal(QStringLiteral("surrogate.txt"));
        // E9 opens a three-byte sequence in UTF-8, and nothing follows it.
        QTest::newRow("latin-1") << "latin.txt" << QByteArray("caf\xE9") << false
                                 << encodingRefusal(QStringLiteral("latin.txt"));
        // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow.
        QTest::newRow("utf-8 encoded surrogate") << "surrogate8.txt" << QByteArray("ab\xED\xA0\x80") << false
                                                 << encodingRefusal(QStringLiteral("surrogate8.txt"));
        // C0 AF is a two-byte form of "/", which must be written as the single byte 2F.
        QTest::newRow("overlong utf-8") << "overlong.txt" << QByteArray("a\xC0\xAF") << false
                                        << encodingRefusal(QStringLiteral("overlong.txt"));
        QTest::newRow("name kept as written") << "季度 报告 (终版) #2.txt" << QByteArray("\xFF") << false
                                              << encodingRefusal(QStringLiteral("季度 报告 (终版) #2.txt"));
        // The first three bytes are a whole character; the last two lack their third byte.
        QTest::newRow("cut utf-8 sequence") << "cut.txt" << QByteArray("\xE4\xBD\xA0\xE5\xA5") << false
                                            << encodingRefusal(QStringLiteral("cut.txt"));
        // The length is given because a plain C string would end at the NUL and leave just "abc".
        QTest::newRow("nul byte") << "nul.txt" << QByteArray("abc\0def", 7) << false
                                  << encodingRefusal(QStringLiteral("nul.txt"));
        QTest::newRow("utf-16 nul") << "nul16.txt"
                                    << "\xFF\xFE" + utf16(QStringView(u"a\0b", 3).toString(), true) << false
                                    << encodingRefusal(QStringLiteral("nul16.txt"));
        QTest::newRow("only spaces") << "blank.txt" << QByteArray("   \n\n \t \r\n  ") << false
                                     << blankRefusal(QStringLiteral("blank.txt"));
        QTest::newRow("empty") << "empty.txt" << QByteArray() << false
                               << blankRefusal(QStringLiteral("empty.txt"));
        // More than 40,000 characters, yet refused as blank: blankness is reported ahead of
        // length.
        QTest::newRow("many spaces") << "spaces.txt" << QByteArray(100'000, ' ') << false
                                     << blankRefusal(QStringLiteral("spaces.txt"));

        // Two characters made of six QChars. With 39,998 letters that is exactly 40,000 characters
        // but 40,004 QChars, so counting QChars would refuse the file.
        const QString composite = QStringLiteral("👍🏽e\u0301");
        const QString exact = QString(39'998, QLatin1Char('a')) + composite;
        QTest::newRow("40,000 characters") << "exact.txt" << exact.toUtf8() << true << exact;
        // The flag consists of two code points and adds one character, giving 40,001.
        QTest::newRow("40,001 characters") << "over.txt" << (exact + QStringLiteral("🇨🇳")).toUtf8() << false
                                           << lengthRefusal(QStringLiteral("over.txt"));
        // 160,000 QChars and 320,000 bytes of UTF-8, but still 40,000 characters.
        const QString emoji = QString(QStringLiteral("👍🏽")).repeated(40'000);
        QTest::newRow("40,000 emoji") << "emoji.txt" << emoji.toUtf8() << true << emoji;
        QTest::newRow("40,001 emoji") << "emoji-over.txt" << (emoji + QStringLiteral("x")).toUtf8() << false
                                      << lengthRefusal(QStringLiteral("emoji-over.txt"));
        // Stays under the 10,000,000-byte limit, so the refusal is about length and not size.
        QTest::newRow("long ascii") << "long.txt" << QByteArray(9'900'000, 'x') << false
                                    << lengthRefusal(QStringLiteral("long.txt"));
        // Long texts: what makes them unacceptable anywhere in the file counts
        // before their length does.
        QTest::newRow("long, bad byte at the end") << "bad-end.txt" << QByteArray(500'000, 'x') + "\xFF"
                                                   << false << encodingRefusal(QStringLiteral("bad-end.txt"));
        QTest::newRow("long, nul at the end")
            << "nul-end.txt" << QByteArray(500'000, 'x') + QByteArray(1, '\0') << false
            << encodingRefusal(QStringLiteral("nul-end.txt"));
        // The file is not blank, because text follows the spaces, and those spaces count towards
        // the length.
        QTest::newRow("long, blank start")
            << "blank-start.txt" << QByteArray(600'000, ' ') + QByteArray(50, 'x') << false
            << lengthRefusal(QStringLiteral("blank-start.txt"));
        QTest::newRow("long blank") << "long-blank.txt" << QByteArray(600'000, '\n') << false
                                    << blankRefusal(QStringLiteral("long-blank.txt"));
        QTest::newRow("utf-16 be without mark") << "nomark-be.txt" << utf16(QStringLiteral("hello"), false)
                                                << false << encodingRefusal(QStringLiteral("nomark-be.txt"));
        // 1,000 heavy characters and 39,001 letters make 40,001. The next pair has one letter less
        // and loads, so the count must hold when bytes per character change sharply within a file.
        const QString heavyThenLight = heavyCharacter().repeated(1000) + QString(39'001, QLatin1Char('b'));
        QTest::newRow("heavy then light")
            << "mixed.txt" << heavyThenLight.toUtf8() << false << lengthRefusal(QStringLiteral("mixed.txt"));
        const QString heavyWithin = heavyCharacter().repeated(1000) + QString(39'000, QLatin1Char('b'));
        QTest::newRow("heavy within") << "heavy.txt" << heavyWithin.toUtf8() << true << heavyWithin;
    }

    void textFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QFETCH(QString, expected);
        const Outcome outcome = load(write(name, bytes));
        QCOMPARE(outcome.loaded, loads);
        QCOMPARE(outcome.text, expected);
    }

    void sizeLimit()
    {
        // 10,000,000 bytes of text that stays under 40,000 characters.
        QByteArray bytes = heavyCharacter().toUtf8().repeated(20'040);
        // 20,040 heavy characters of 499 bytes are 9,999,960 bytes, so 40 letters are added. The
        // text then has 20,080 characters, and size is the one limit it touches.
        bytes += QByteArray(10'000'000 - bytes.size(), 'x');
        QCOMPARE(bytes.size(), 10'000'000);
        const Outcome atLimit = load(write(QStringLiteral("limit.txt"), bytes));
        QVERIFY2(atLimit.loaded, qPrintable(atLimit.text.left(200)));
        QCOMPARE(atLimit.text.toUtf8(), bytes);

        // The limit itself is allowed and one byte more is not; the 10 MB of the message are
        // 10,000,000 bytes.
        bytes += 'x';
        const Outcome over = load(write(QStringLiteral("limit+1.txt"), bytes));
        QCOMPARE(over.text, sizeRefusal(QStringLiteral("limit+1.txt")));

        // A large PDF is refused for its size without being opened.
        const Outcome bigPdf = load(write(QStringLiteral("big.pdf"), QByteArray(12'000'000, '%')));
        QCOMPARE(bigPdf.text, sizeRefusal(QStringLiteral("big.pdf")));
    }

    void notRegularFiles()
    {
        const QString folder = m_scratch.filePath(QStringLiteral("Folder.txt"));
        QVERIFY(QDir().mkpath(folder));
        // The trailing slash leaves the last path part empty for QFileInfo, but the message must
        // still name the folder.
        QCOMPARE(load(QUrl::fromLocalFile(folder + QLatin1Char('/'))).text,
            sizeRefusal(QStringLiteral("Folder.txt")));
        QCOMPARE(load(QUrl::fromLocalFile(folder)).text, sizeRefusal(QStringLiteral("Folder.txt")));

        const QString fifo = m_scratch.filePath(QStringLiteral("pipe.txt"));
        // Opening a pipe for reading normally blocks until a writer appears, so the kind of file
        // has to be known before an ordinary open, or this test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(load(QUrl::fromLocalFile(fifo)).text, sizeRefusal(QStringLiteral("pipe.txt")));

        // A device that delivers bytes without end; reading it to its end would not finish.
        QCOMPARE(
            load(QUrl::fromLocalFile(QStringLiteral("/dev/zero"))).text, sizeRefusal(QStringLiteral("zero")));
    }

    // These errors keep the system's own description and stay SystemError, so callers can tell
    // them from a refusal of the content.
    void fileSystemFailuresPassThrough()
    {
        const QUrl missing = QUrl::fromLocalFile(m_scratch.filePath(QStringLiteral("missing.txt")));
        QVERIFY_THROWS_EXCEPTION(SystemError, AttachedText::load(missing));
        try {
            AttachedText::load(missing);
        } catch (const SystemError &error) {
            QVERIFY2(error.description().contains(QString::fromLocal8Bit(std::strerror(ENOENT))),
                qPrintable(error.description()));
        }
        // A path through a regular file cannot exist.
        const QUrl throughFile
            = write(QStringLiteral("plain.txt"), "x").resolved(QUrl(QStringLiteral("plain.txt/inner.txt")));
        // resolved() replaces the last path segment, so the URL is the folder followed by
        // plain.txt/inner.txt, with a regular file in the place of a directory.
        QVERIFY_THROWS_EXCEPTION(SystemError, AttachedText::load(throughFile));
    }

    void pdfFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one page") << "notes.pdf" << PdfFixture::withPages({ QStringLiteral("Hello, PDF") })
                                  << true << QStringLiteral("Hello, PDF");
        // Pages are joined by one line break and an empty page still takes part, so the blank
        // middle page leaves two breaks in a row. The extension is matched without regard to case.
        QTest::newRow("upper-case extension")
            << "Notes.PDF"
            << PdfFixture::withPages({ QStringLiteral("你好，维尔金"), QString(), QStringLiteral("第三页") })
            << true << QStringLiteral("你好，维尔金\n\n第三页");
        QTest::newRow("not a pdf") << "Broken.PDF" << QByteArray("plain text") << false
                                   << pdfRefusal(QStringLiteral("Broken.PDF"));
        QTest::newRow("no text layer")
            << "scan.pdf" << PdfFixture::withoutText() << false << blankRefusal(QStringLiteral("scan.pdf"));
        // The break between the pages and the spaces on the second one do not count as readable
        // text.
        QTest::newRow("blank pages") << "blank.pdf"
                                     << PdfFixture::withPages({ QString(), QStringLiteral("   ") }) << false
                                     << blankRefusal(QStringLiteral("blank.pdf"));

        // The page break counts as well: 20,000 + 1 + 19,999 is exactly 40,000 characters.
        const QString a = QString(20'000, QLatin1Char('a'));
        const QString b = QString(19'999, QLatin1Char('b'));
        QTest::newRow("40,000 with the page break")
            << "full.pdf" << PdfFixture::withPages({ a, b }) << true << a + QLatin1Char('\n') + b;
        // The third page adds a break and one letter, which makes 40,002.
        QTest::newRow("third page crosses the limit")
            << "over.pdf" << PdfFixture::withPages({ a, b, QStringLiteral("c") }) << false
            << lengthRefusal(QStringLiteral("over.pdf"));
        // An empty page adds nothing but its break, and that alone brings the text to 40,001.
        QTest::newRow("empty page after a full text")
            << "over-empty.pdf" << PdfFixture::withPages({ a, b, QString() }) << false
            << lengthRefusal(QStringLiteral("over-empty.pdf"));
    }

    void pdfFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QFETCH(QString, expected);
        const Outcome outcome = load(write(name, bytes));
        QCOMPARE(outcome.loaded, loads);
        QCOMPARE(outcome.text, expected);
    }

    void lockedPdfIsRefused()
    {
        const QByteArray locked
            = PdfFixture::locked(PdfFixture::withPages({ QStringLiteral("secret") }), QStringLiteral("pw"));
        // A missing encryption tool fails the test here and does not skip it.
        QVERIFY2(!locked.isEmpty(), "qpdf could not encrypt the fixture (scripts/setup.sh installs it)");
        const QUrl location = write(QStringLiteral("locked.pdf"), locked);
        QPdfDocument document;
        // Confirms that the fixture really asks for a password; otherwise the refusal below could
        // come from a damaged file, which gets the same message.
        QCOMPARE(document.load(location.toLocalFile()), QPdfDocument::Error::IncorrectPassword);
        QCOMPARE(load(location).text, pdfRefusal(QStringLiteral("locked.pdf")));
    }
};

QTEST_GUILESS_MAIN(AttachedTextTest)
#include "tst_attachedtext.moc"
