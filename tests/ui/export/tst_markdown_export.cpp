/*
 * Checks the Markdown export from three sides: the full text for one fixed task, the structure a
 * Markdown parser finds in it, and the treatment of single message texts. The first two start from
 * the same fixture task, skill catalog and UTC zone, so the output doesn't depend on the machine.
 * For structure, the exported text goes through md4c, whose callbacks fill an outline of headings,
 * code blocks and raw HTML that the test then compares. The last calls the escaping function
 * directly, with no document around it.
 */
#include "ui/export/MarkdownExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <md4c.h>

using namespace Qt::StringLiterals;

namespace {

QString fixturePath(const QString &name)
{
    // Next to this source; a relative source path is relative to the build folder.
    const QString here = QFileInfo(QStringLiteral(__FILE__)).path();
    // For a relative path this relies on the test program sitting one folder below the build
    // folder. applicationDirPath() also needs the application object, so call this from a running
    // test, not from a static initializer.
    const QDir source(
        QFileInfo(here).isAbsolute() ? here : QCoreApplication::applicationDirPath() + u"/../"_s + here);
    return source.filePath(u"fixtures/"_s + name);
}

// The trailing Z in the input makes the parsed time UTC. Exported with QTimeZone::utc(), 08:00:31Z
// therefore gives the "08:00" expected in the headings.
Date at(const QString &utc)
{
    return Date::fromDateTime(QDateTime::fromString(utc, Qt::ISODate));
}

QList<TaskSkill> catalog()
{
    TaskSkill skill;
    // Must equal the question's skillID in fixtureTask().
    skill.id = u"review"_s;
    skill.title = u"代码审查"_s;
    return { skill };
}

// A short task with one of everything a message can carry.
TaskDocument fixtureTask()
{
    TaskDocument task;
    task.title = u"整理 CSV 导入脚本"_s;
    task.service = Service::deepSeek;
    task.model = u"deepseek-chat"_s;
    task.updatedAt = at(u"2026-03-02T09:30:00Z"_s);

    Message question;
    question.text = u"请看看这个脚本为什么会跳过第一行。\n顺便检查一下编码。"_s;
    question.skillID = u"review"_s;
    question.files = { AttachedText {
        u"import.py"_s, u"import csv\nrows = list(csv.reader(open(\"a.csv\")))[1:]\n"_s } };
    question.createdAt = at(u"2026-03-01T08:00:00Z"_s);

    Message reply;
    reply.role = Message::Role::assistant;
    reply.service = Service::deepSeek;
    reply.text
        = u"问题在切片 `[1:]`：它丢掉了第一行。\n\n```python\nrows = list(csv.reader(f))\n```\n\n- 用 `encoding=\"utf-8\"` 打开文件"_s;
    reply.reasoning = u"先看切片，再看 open 的参数。"_s;
    reply.reasoningSeconds = 4.2;
    reply.createdAt = at(u"2026-03-01T08:00:31Z"_s);

    // The order matters: messagesCannotBreakTheDocument() overwrites message 0 as the question and
    // message 1 as the reply. Any change to this task's content may also need one in
    // fixtures/small-task.md.
    task.messages = { question, reply };
    return task;
}

// What a CommonMark reader that lets raw HTML through (as most sites do) makes
// of the document.
struct Outline
{
    QStringList headings;
    QStringList code; // the text of each code block
    QString html; // every piece of raw HTML, block or inline, joined
};

// Parser state for one document. md4c takes plain function pointers, so the callbacks are static
// and get the reader back through the user data pointer; each returns 0, since any other value
// stops the parse.
struct OutlineReader
{
    Outline outline;
    // Index into outline.headings while inside a heading, otherwise -1.
    int heading = -1;
    bool code = false;
    bool htmlBlock = false;

    static int enterBlock(MD_BLOCKTYPE type, void *, void *self)
    {
        auto &reader = *static_cast<OutlineReader *>(self);
        if (type == MD_BLOCK_H) {
            reader.outline.headings.append(QString());
            reader.heading = int(reader.outline.headings.size()) - 1;
        } else if (type == MD_BLOCK_CODE) {
            reader.outline.code.append(QString());
            reader.code = true;
        } else if (type == MD_BLOCK_HTML) {
            reader.htmlBlock = true;
        }
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void *, void *self)
    {
        auto &reader = *static_cast<OutlineReader *>(self);
        if (type == MD_BLOCK_H)
            reader.heading = -1;
        else if (type == MD_BLOCK_CODE)
            reader.code = false;
        else if (type == MD_BLOCK_HTML)
            reader.htmlBlock = false;
        return 0;
    }
    static int span(MD_SPANTYPE, void *, void *) { return 0; }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self)
    {
        auto &reader = *static_cast<OutlineReader *>(self);
        const QString piece = QString::fromUtf8(text, qsizetype(size));
        // One block's text can arrive in several pieces, so each is appended to what enterBlock()
        // started. Raw HTML is tested first, so inline tags inside a heading land in html and not
        // in the heading. Text outside headings, code and HTML is dropped.
        if (type == MD_TEXT_HTML || reader.htmlBlock)
            reader.outline.html += piece;
        else if (reader.code)
            reader.outline.code.last() += piece;
        else if (reader.heading >= 0)
            reader.outline.headings[reader.heading] += type == MD_TEXT_SOFTBR ? u" "_s : piece;
        return 0;
    }
};

Outline outlineOf(const QString &markdown)
{
    const QByteArray bytes = markdown.toUtf8();
    OutlineReader reader;
    MD_PARSER parser {};
    // MD_FLAG_NOHTML is left out on purpose: with it, a leaked tag would be read as ordinary text
    // and the outline couldn't show it.
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    parser.enter_block = &OutlineReader::enterBlock;
    parser.leave_block = &OutlineReader::leaveBlock;
    parser.enter_span = &OutlineReader::span;
    parser.leave_span = &OutlineReader::span;
    parser.text = &OutlineReader::text;
    md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &reader);
    return reader.outline;
}

} // namespace

class MarkdownExportTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheExpectedDocument();
    void messagesCannotBreakTheDocument_data();
    void messagesCannotBreakTheDocument();
    void keepsWhatTheWindowShows_data();
    void keepsWhatTheWindowShows();
};

void MarkdownExportTest::matchesTheExpectedDocument()
{
    QFile expected(fixturePath(u"small-task.md"_s));
    QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expected.fileName()));
    const QString document = MarkdownExport::document(fixtureTask(), catalog(), QTimeZone::utc());
    QCOMPARE(document, QString::fromUtf8(expected.readAll()));
}

void MarkdownExportTest::messagesCannotBreakTheDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("an open fence") << u"看这里：\n```python\nprint(1)"_s;
    QTest::newRow("an open tilde fence") << u"~~~~\n仍在代码里"_s;
    // A fence is closed by a run of the same character at least as long, so a wrapper of nine or
    // fewer backticks would end at this text's first line.
    QTest::newRow("a fence longer than ours") << u"`````````\n```\n</details>\n"_s;
    QTest::newRow("closing the details") << u"结束了</details>\n\n</details>"_s;
    QTest::newRow("opening a details") << u"<details>\n<summary>吞掉后文</summary>"_s;
    // Unlike most HTML blocks, a comment or a <pre> doesn't end at a blank line; left open, it
    // takes in the rest of the document, later headings included.
    QTest::newRow("an open comment") << u"<!-- 从这里开始都是注释"_s;
    QTest::newRow("a raw block tag") << u"<pre>\n一直到文末"_s;
    QTest::newRow("backticks only") << u"``````"_s;
}

void MarkdownExportTest::messagesCannotBreakTheDocument()
{
    // The same hostile text as a message, an attachment and the reasoning; a
    // reply follows, which must still be a message of its own.
    QFETCH(QString, text);
    TaskDocument task = fixtureTask();
    task.messages[0].text = text;
    task.messages[0].files = { AttachedText { u"evil.md"_s, text } };
    task.messages[1].reasoning = text;
    Message after;
    after.role = Message::Role::assistant;
    after.service = Service::codex;
    after.text = u"最后一条"_s;
    after.createdAt = at(u"2026-03-01T09:00:00Z"_s);
    task.messages.append(after);

    const Outline outline = outlineOf(MarkdownExport::document(task, catalog(), QTimeZone::utc()));
    // A fence or HTML block left open would swallow the headings after it, and a leaked one would
    // add to them, so the exact list catches both.
    QCOMPARE(outline.headings,
        QStringList({ u"整理 CSV 导入脚本"_s, u"你 · 2026-03-01 08:00"_s, u"DeepSeek · 2026-03-01 08:00"_s,
            u"Codex · 2026-03-01 09:00"_s }));
    // The reasoning and the attachment each come back whole from their own block.
    const QString verbatim = text.endsWith(u'\n') ? text : text + u'\n';
    // The parser ends a code block's text with a newline, hence verbatim: "``````" is looked for
    // as "``````\n".
    QVERIFY2(outline.code.count(verbatim) >= 2, qPrintable(outline.code.join(u"|"_s)));
    // The only raw HTML left is the collapsed blocks' own.
    QString html = outline.html;
    for (const QString &own : { u"<details>"_s, u"</details>"_s, u"</summary>"_s })
        html.remove(own);
    // Takes the opening tag with its label, up to the next "<", so any other tag that leaked is
    // still there for the comparison below.
    html.remove(QRegularExpression(u"<summary>[^<]*"_s));
    QCOMPARE(html.trimmed(), QString());
    // Counted in the untouched html, because the removals above would also hide a <details> or
    // </details> leaked from the text. Two are expected: one attachment and one reasoning.
    QCOMPARE(outline.html.count(u"<details>"_s), 2);
    QCOMPARE(outline.html.count(u"</details>"_s), 2);
}

void MarkdownExportTest::keepsWhatTheWindowShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"普通的一段话"_s << u"普通的一段话"_s;
    QTest::newRow("a closed fence") << u"```\n<b>x</b>\n```"_s << u"```\n<b>x</b>\n```"_s;
    QTest::newRow("a code span") << u"用 `<br>` 换行"_s << u"用 `<br>` 换行"_s;
    QTest::newRow("an autolink") << u"见 <https://example.com/a>"_s << u"见 <https://example.com/a>"_s;
    QTest::newRow("a comparison") << u"a < b 且 b <= c"_s << u"a < b 且 b <= c"_s;
    QTest::newRow("an escaped bracket") << u"\\<b>"_s << u"\\<b>"_s;
    // Escaping "<" alone is enough to stop a tag, so ">" stays as typed.
    QTest::newRow("a tag") << u"按 <kbd>Enter</kbd>"_s << u"按 &lt;kbd>Enter&lt;/kbd>"_s;
    // The added fence repeats the opening one's four backticks; three wouldn't close it.
    QTest::newRow("an unclosed fence") << u"````js\nlet a"_s << u"````js\nlet a\n````"_s;
}

void MarkdownExportTest::keepsWhatTheWindowShows()
{
    // Markdown stays as written; only raw HTML, which the window shows as
    // typed, is escaped, and a fence left open is closed.
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(MarkdownExport::contained(text), expected);
}

QTEST_MAIN(MarkdownExportTest)
#include "tst_markdown_export.moc"
