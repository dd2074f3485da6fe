/*
 * Writes a task as one Markdown document: title, summary line, then for each message a heading,
 * the folded reasoning, the text, the skill and the attached files. Reasoning and files go through
 * fenced(), which shows them verbatim. Message text goes through contained(), which keeps its
 * Markdown working but escapes raw HTML and closes a fence left open, so that the headings after
 * it are not taken in as code.
 */
#include "ui/export/MarkdownExport.h"

#include "ui/conversation/MessageRow.h"
#include "ui/conversation/ThinkingSection.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString escapedHtml(QString text)
{
    // The ampersand goes first; later, it would turn a fresh "&lt;" into "&amp;lt;".
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

// A collapsed block: the summary line, then the text verbatim.
QString details(const QString &summary, const QString &text)
{
    // The blank line after the summary ends the HTML block, so that the fence is read as Markdown.
    return QStringLiteral("<details>\n<summary>") + escapedHtml(summary) + QStringLiteral("</summary>\n\n")
        + MarkdownExport::fenced(text) + QStringLiteral("\n</details>\n");
}

// The opening or closing fence of a fenced code block on this line, if any:
// its character and length. Up to three spaces may precede it.
struct Fence
{
    QChar mark;
    qsizetype length = 0;
    bool onlyFence = false; // nothing but spaces after it (a closing fence)
};

std::optional<Fence> fenceOn(QStringView line)
{
    qsizetype i = 0;
    // Counting goes up to four to tell three spaces, still a fence, from four, which make indented
    // code.
    while (i < line.size() && i < 4 && line[i] == u' ')
        ++i;
    if (i > 3 || i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
        return std::nullopt;
    Fence fence;
    fence.mark = line[i];
    qsizetype j = i;
    while (j < line.size() && line[j] == fence.mark)
        ++j;
    fence.length = j - i;
    if (fence.length < 3)
        return std::nullopt;
    const QStringView rest = line.mid(j);
    // A backtick fence's info string may not hold a backtick.
    if (fence.mark == u'`' && rest.contains(u'`'))
        return std::nullopt;
    // "```cpp" can open a block but not close one.
    fence.onlyFence = rest.trimmed().isEmpty();
    return fence;
}

// Raw HTML begins at a '<' followed by a letter, '/', '!' or '?'; an autolink
// such as <https://example.com> is left alone.
bool startsHtml(QStringView rest)
{
    if (rest.size() < 2)
        return false;
    const QChar next = rest[1];
    if (!(next.isLetter() || next == u'/' || next == u'!' || next == u'?'))
        return false;
    static const QRegularExpression autolink(QStringLiteral(
        "^<(?:[A-Za-z][A-Za-z0-9.+-]{1,31}:[^<>\\s]*|[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9.-]+)>"));
    // Only the first 300 characters are matched, which bounds the work at each '<'; a longer
    // autolink counts as HTML.
    return !autolink.match(rest.left(300).toString()).hasMatch();
}

} // namespace

QString MarkdownExport::timeText(const Date &date, const QTimeZone &zone)
{
    return date.toDateTime().toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString MarkdownExport::summaryLine(const TaskDocument &task, const QTimeZone &zone)
{
    QStringList parts { task.service.rawValue() };
    if (!task.model.isEmpty())
        parts.append(task.model);
    // The creation time is that of the first message, so a task without messages shows none.
    if (!task.messages.isEmpty())
        parts.append(QStringLiteral("创建于 ") + timeText(task.messages.constFirst().createdAt, zone));
    parts.append(QStringLiteral("更新于 ") + timeText(task.updatedAt, zone));
    return parts.join(QStringLiteral(" · "));
}

// Makes the fence one backtick longer than the longest run in the text, and at least three: text
// holding ``` gets a fence of four, so nothing inside can close it.
QString MarkdownExport::fenced(const QString &text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    const QString fence(qMax<qsizetype>(3, longest + 1), u'`');
    QString body = text;
    // The closing fence has to start on a line of its own.
    if (!body.isEmpty() && !body.endsWith(u'\n'))
        body += u'\n';
    return fence + u'\n' + body + fence + u'\n';
}

// Copies the text line by line, tracking whether it is inside a code fence or an inline code span,
// where '<' is literal and stays. Elsewhere a '<' that starts HTML is escaped: "a <b> `<i>`"
// becomes "a &lt;b> `<i>`".
QString MarkdownExport::contained(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    std::optional<Fence> open; // the code fence the text is inside
    qsizetype span = 0; // backticks of the inline code span open, 0 for none
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringView line(lines[n]);
        if (n > 0)
            out += u'\n';
        if (open) {
            const std::optional<Fence> fence = fenceOn(line);
            // Only a bare fence of the same character and at least the same length closes the
            // block; "~~~" inside backticks is code.
            if (fence && fence->mark == open->mark && fence->length >= open->length && fence->onlyFence)
                open.reset();
            out += line;
            continue;
        }
        if (const std::optional<Fence> fence = fenceOn(line); fence && span == 0) {
            open = fence;
            out += line;
            continue;
        }
        if (line.trimmed().isEmpty())
            span = 0; // a code span never crosses a blank line
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // An escaped character is copied along with its backslash, so "\`" opens no span and
            // "\<" is not escaped twice. Inside a span a backslash is plain text.
            if (c == u'\\' && span == 0 && i + 1 < line.size()) {
                out += c;
                out += line[++i];
                continue;
            }
            if (c == u'`') {
                qsizetype j = i;
                while (j < line.size() && line[j] == u'`')
                    ++j;
                const qsizetype length = j - i;
                // A span ends only at a run as long as the one that opened it: in "``a`b``" the
                // single backtick is content.
                if (span == 0)
                    span = length;
                else if (span == length)
                    span = 0;
                out += line.mid(i, length);
                // The loop's own step then moves past the run.
                i = j - 1;
                continue;
            }
            if (c == u'<' && span == 0 && startsHtml(line.mid(i))) {
                out += QStringLiteral("&lt;");
                continue;
            }
            out += c;
        }
    }
    if (open)
        out += u'\n' + QString(open->length, open->mark);
    return out;
}

QString MarkdownExport::document(
    const TaskDocument &task, const QList<TaskSkill> &catalog, const QTimeZone &zone)
{
    QString title = task.title;
    // A line feed would end the heading early.
    title.replace(u'\n', u' ');
    QString out = QStringLiteral("# ") + contained(title.trimmed()) + QStringLiteral("\n\n")
        + summaryLine(task, zone) + u'\n';
    for (const Message &message : task.messages) {
        out += QStringLiteral("\n### ") + MessageRow::speakerOf(message) + QStringLiteral(" · ")
            + timeText(message.createdAt, zone) + QStringLiteral("\n\n");
        if (message.reasoning && !message.reasoning->isEmpty()) {
            // A temporary section supplies the duration wording, so the export reads like the
            // conversation.
            ThinkingSection thinking;
            thinking.setDone(message.reasoningSeconds);
            out += details(QStringLiteral("思考过程（") + thinking.headerText() + QStringLiteral("）"),
                       *message.reasoning)
                + u'\n';
        }
        if (!message.text.isEmpty()) {
            QString text = contained(message.text);
            // Trailing line feeds are dropped and one is added back, so the spacing does not
            // depend on how the message ended.
            while (text.endsWith(u'\n'))
                text.chop(1);
            out += text + QStringLiteral("\n");
        }
        if (message.skillID) {
            // The id stays as the name when the catalog has no entry for it.
            QString skill = *message.skillID;
            for (const TaskSkill &entry : catalog) {
                if (entry.id == skill) {
                    skill = entry.title;
                    break;
                }
            }
            out += QStringLiteral("\n技能：") + contained(skill) + u'\n';
        }
        for (const AttachedText &file : message.files)
            out += u'\n' + details(QStringLiteral("附件：") + file.name, file.content);
    }
    return out;
}
