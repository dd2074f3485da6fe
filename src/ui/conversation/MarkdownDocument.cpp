/*
 * Turns a text into Markdown blocks, and blocks back into the plain text shown for them. parse()
 * checks the text, converts it to UTF-8 and lets md4c drive a MarkdownBuilder through five
 * callbacks. The shownText() functions fix the character positions that the layout counts by, so
 * both must join cells, rows and blocks alike. For text that grows, lastSettledBoundary() scans
 * lines without parsing them and proposes a place to cut, while mayDefineReferences() tells when
 * such a cut can't be relied on.
 */
#include "ui/conversation/MarkdownDocument.h"

#include "ui/conversation/MarkdownBuilder.h"

#include <algorithm>
#include <md4c.h>
#include <vector>

namespace {

using Block = MarkdownDocument::Block;
using Kind = MarkdownDocument::Kind;

// GitHub's dialect, but raw HTML is shown as text.
constexpr unsigned parserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS
    | MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS
    | MD_FLAG_NOHTML;

// Only the blanks that count as indentation, not all Unicode spaces.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Whether a line starts a list item, which would continue a list above it.
bool startsListItem(QStringView line)
{
    if (line.isEmpty())
        return false;
    qsizetype i = 0;
    if (line[0] == u'-' || line[0] == u'+' || line[0] == u'*') {
        i = 1;
    } else {
        // Counts up to ten digits so that ten can be told from the nine allowed. "12) x" passes
        // with i at 3 on the space; "1.5" fails because a digit follows the dot.
        while (i < line.size() && i < 10 && line[i].isDigit() && line[i].unicode() < 128)
            ++i;
        if (i == 0 || i > 9 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return false;
        ++i;
    }
    // A marker alone on its line is an empty item and counts too.
    return i == line.size() || isSpace(line[i]);
}

} // namespace

// The marker belongs to the text only when its item is the innermost container. "- a" has
// containers "i" and marker 0, so it is returned; "- > a" has "iq", where 0 is not the last index,
// so the result is null.
const MarkdownDocument::Marker *MarkdownDocument::Block::ownMarker() const
{
    if ((kind != Kind::paragraph && kind != Kind::heading) || markers.isEmpty())
        return nullptr;
    const Marker &last = markers.last();
    return last.container == containers.size() - 1 ? &last : nullptr;
}

QString MarkdownDocument::Block::shownText() const
{
    switch (kind) {
    case Kind::paragraph:
    case Kind::heading:
        if (const Marker *marker = ownMarker())
            return marker->text + u' ' + text.text;
        return text.text;
    case Kind::code:
        return code;
    case Kind::rule:
        return {};
    // Tabs and line feeds go only between cells and rows. MarkdownLayout::layoutTable() counts its
    // offsets the same way, so a change here must be made there as well.
    case Kind::table: {
        QString shown;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (r > 0)
                shown += u'\n';
            for (qsizetype c = 0; c < rows[r].size(); ++c) {
                if (c > 0)
                    shown += u'\t';
                shown += rows[r][c].text;
            }
        }
        return shown;
    }
    }
    return {};
}

bool MarkdownDocument::accepts(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isNull())
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            // Steps over the low half of a valid pair, which would be refused as unpaired on the
            // next round.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

std::optional<QList<MarkdownDocument::Block>> MarkdownDocument::parse(QStringView text)
{
    if (!accepts(text))
        return std::nullopt;
    // The builder keeps a reference to these bytes and md4c points into them, so they are declared
    // first and live until the parse is over.
    const QByteArray source = text.toUtf8();
    MarkdownBuilder builder(source);
    MD_PARSER parser {};
    parser.flags = parserFlags;
    // The lambdas capture nothing, so they convert to C function pointers; the builder travels as
    // the last argument of md_parse() and comes back as `self`.
    parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
        return static_cast<MarkdownBuilder *>(self)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
        return static_cast<MarkdownBuilder *>(self)->leaveBlock(type);
    };
    parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
        return static_cast<MarkdownBuilder *>(self)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
        return static_cast<MarkdownBuilder *>(self)->leaveSpan(type);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR *part, MD_SIZE size, void *self) {
        return static_cast<MarkdownBuilder *>(self)->text(type, part, size);
    };
    if (md_parse(source.constData(), MD_SIZE(source.size()), &parser, &builder) != 0)
        return std::nullopt;
    // A member isn't moved on return by itself; the builder is done, so its list can be handed
    // over.
    return std::move(builder.blocks);
}

qsizetype MarkdownDocument::lastSettledBoundary(QStringView text, qsizetype from)
{
    // A line at the left edge after a blank line closes every quote, list and
    // paragraph above it, unless a fence is still open or the line continues a
    // list. The line must be complete: "1" may still become "1. ".
    qsizetype found = -1;
    // Character and length of the open fence; a null character means none is open.
    QChar fence;
    qsizetype fenceLength = 0;
    bool previousBlank = false;
    qsizetype start = from;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(u'\n', start);
        // The last line has no line feed yet and may still change, so it is never a boundary:
        // "a\n\nb\n" gives 3, "a\n\nb" gives -1.
        if (end < 0)
            break;
        const QStringView line = text.mid(start, end - start);
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == u' ')
            ++indent;
        const bool blank = indent == line.size() || line.trimmed().isEmpty();
        // Read before this line can open or close a fence. An opening fence may thus start a
        // settled part, while a closing one still counts as inside.
        const bool inFence = !fence.isNull();
        if (indent <= 3 && indent < line.size() && (line[indent] == u'`' || line[indent] == u'~')) {
            const QChar c = line[indent];
            qsizetype run = indent;
            while (run < line.size() && line[run] == c)
                ++run;
            if (run - indent >= 3) {
                if (fence.isNull()) {
                    fence = c;
                    fenceLength = run - indent;
                } else if (c == fence && run - indent >= fenceLength && line.mid(run).trimmed().isEmpty()) {
                    fence = QChar();
                }
            }
        }
        // The later matches overwrite earlier ones, so the result is the last boundary. `from`
        // itself is left out, as a cut there would settle nothing new.
        if (previousBlank && !inFence && !blank && start > from && !isSpace(line[0]) && !startsListItem(line))
            found = start;
        // Blank lines inside a fence are code and prepare no boundary.
        previousBlank = blank && fence.isNull();
        start = end + 1;
    }
    return found;
}

bool MarkdownDocument::mayDefineReferences(QStringView text)
{
    // Deliberately broad: "list[1]: x" matches as well, which only costs the caller a full parse.
    return text.contains(u"]:");
}

QString MarkdownDocument::shownText(const QList<Block> &blocks)
{
    QString shown;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            shown += u'\n';
        shown += blocks[i].shownText();
    }
    return shown;
}
