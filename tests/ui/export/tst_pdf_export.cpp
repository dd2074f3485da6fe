// The conversation written as PDF pages and read back with the PDF reader:
// page count and numbers, the text on each page, and what a failed write
// leaves behind.
#include "platform/Error.h"
#include "ui/export/PdfExport.h"
#include "ui/export/TaskExporter.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

Message message(Message::Role role, const QString &text)
{
    Message message;
    message.role = role;
    message.text = text;
    if (role == Message::Role::assistant)
        message.service = Service::deepSeek;
    return message;
}

TaskDocument task(const QString &title, QList<Message> messages)
{
    TaskDocument task;
    task.title = title;
    task.model = u"deepseek-chat"_s;
    task.messages = std::move(messages);
    return task;
}

// Questions and replies with paragraphs, lists and code, like a working session.
QList<Message> conversation(int count)
{
    QList<Message> messages;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            messages.append(message(Message::Role::user, u"第 %1 个问题：这段代码为什么慢？"_s.arg(i)));
            continue;
        }
        messages.append(message(Message::Role::assistant,
            u"第 %1 条回复。**原因**有两个：\n\n- 循环里反复分配内存\n- 每次都重新读文件\n\n"
            "```cpp\nfor (auto &row : rows)\n    total += row.size();\n```\n\n"
            "改成先读一次，再在内存里处理，速度会好很多。"_s.arg(i)));
    }
    return messages;
}

// Qt maps a glyph that CJK fonts share between a radical and an ideograph
// (一, 行, 长) back to the radical; this takes the ideograph again.
QString withIdeographs(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
            c = QString(c).normalized(QString::NormalizationForm_KC).at(0);
    }
    return text;
}

// The text of each page, as a reader selecting it gets it.
QStringList pageTexts(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages.append(withIdeographs(document.getAllText(page).text()));
    return pages;
}

int write(const TaskDocument &task, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    return PdfExport::write(task, {}, file);
}

// Lowers the limit on the size of written files for as long as it lives, so
// writes fail the way they fail on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved {};
};

} // namespace

class PdfExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }
    void pagesOfALongTask();
    void eachLineLandsOnOnePage_data();
    void eachLineLandsOnOnePage();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
};

void PdfExportTest::pagesOfALongTask()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"long.pdf"_s);
    const TaskDocument long_ = task(u"性能排查记录"_s, conversation(240));
    const int pages = write(long_, path);
    const QStringList texts = pageTexts(path);
    QCOMPARE(texts.size(), pages);
    QVERIFY2(pages >= 20, qPrintable(QString::number(pages)));
    // The first page opens with the title, the summary and the first message.
    QVERIFY(texts[0].contains(u"性能排查记录"_s));
    QVERIFY(texts[0].contains(u"DeepSeek · deepseek-chat"_s));
    QVERIFY(texts[0].contains(u"第 0 个问题：这段代码为什么慢？"_s));
    // Code blocks keep their language line but, on paper, no copy button.
    QVERIFY(texts[0].contains(u"cpp"_s));
    QVERIFY(!texts[0].contains(u"复制"_s));
    // Every page carries its number, and the last message is on the last page.
    for (int page = 0; page < pages; ++page)
        QVERIFY2(texts[page].contains(u"%1 / %2"_s.arg(page + 1).arg(pages)), qPrintable(texts[page]));
    QVERIFY(texts.last().contains(u"第 239 条回复"_s));
}

void PdfExportTest::eachLineLandsOnOnePage_data()
{
    // Each row numbers its lines L0000, L0001, ...; a line cut by a page
    // break, or drawn hidden on the page it does not show on, is found twice.
    // Lines run the bubble's width, as prose does: the PDF reader takes a page
    // of only short lines (or of code) for vertical text and reads it back a
    // character per line.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    auto numbered = [](int count, const QString &pattern, const QString &separator) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(pattern.arg(i, 4, 10, QLatin1Char('0')));
        return lines.join(separator);
    };
    const QString wide = u"这一行写得足够长，让文字铺满气泡的宽度，就像平常的一段正文那样"_s;
    QTest::newRow("typed lines") << int(Message::Role::user) << numbered(160, u"L%1 "_s + wide, u"\n"_s)
                                 << 160;
    QTest::newRow("one wrapped paragraph")
        << int(Message::Role::assistant) << numbered(1400, u"L%1 words"_s, u" "_s) << 1400;
    QTest::newRow("list items") << int(Message::Role::assistant) << numbered(120, u"- L%1 "_s + wide, u"\n"_s)
                                << 120;
    QTest::newRow("table rows") << int(Message::Role::assistant)
                                << u"| 名称 | 说明 |\n|---|---|\n"_s
            + numbered(120, u"| L%1 | "_s + wide + u" |"_s, u"\n"_s)
                                << 120;
}

void PdfExportTest::eachLineLandsOnOnePage()
{
    QFETCH(int, role);
    QFETCH(QString, text);
    QFETCH(int, lines);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lines.pdf"_s);
    // A short message first, so the tall one starts part way down a page.
    const int pages
        = write(task(u"很长的一条"_s,
                    { message(Message::Role::user, u"开头"_s), message(Message::Role::user, u"再来"_s),
                        message(Message::Role(role), text) }),
            path);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    const QStringList texts = pageTexts(path);
    static const QRegularExpression number(u"L(\\d{4})"_s);
    QList<int> seen;
    for (const QString &page : texts) {
        for (auto match = number.globalMatch(page); match.hasNext();)
            seen.append(match.next().captured(1).toInt());
    }
    // Every line once, in order across the pages.
    QList<int> expected(lines);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(seen, expected);
}

void PdfExportTest::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("a full disk") << u"任务.pdf"_s << true;
    QTest::newRow("a folder that is a file") << u"file/任务.pdf"_s << false;
}

void PdfExportTest::failedWriteLeavesNothing()
{
    QFETCH(QString, target);
    QFETCH(bool, fullDisk);
    QTemporaryDir folder;
    QFile blocker(folder.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file from before stays as it was.
    QFile old(folder.filePath(u"任务.pdf"_s));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const QString path = folder.filePath(target);
    QString problem;
    {
        std::optional<FileSizeLimit> limit;
        if (fullDisk)
            limit.emplace(16 * 1024);
        try {
            TaskExporter::write(task(u"任务"_s, conversation(60)), {}, TaskExporter::Format::pdf, path);
        } catch (const AppError &error) {
            problem = error.message();
        }
    }
    QVERIFY2(problem.startsWith(u"无法导出「任务.pdf」："_s), qPrintable(problem));
    QVERIFY(problem.size() > u"无法导出「任务.pdf」："_s.size());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ u"file"_s, u"任务.pdf"_s }));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

QTEST_MAIN(PdfExportTest)
#include "tst_pdf_export.moc"
