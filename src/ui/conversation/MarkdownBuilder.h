/*
 * Collects the output of an md4c parse: block callbacks open and close entries in a flat list,
 * span callbacks change the current styles and links, and text callbacks add to whatever is open.
 * Stacks of containers and lists follow the nesting, so a new block can copy the quotes and items
 * around it. m_open names the block being filled, and target() turns it into the exact text that
 * grows, opening a paragraph when there is none. Inline text goes through appendText(), which
 * extends the style spans together with the text. The source bytes must stay alive and unmoved for
 * the whole parse, because text pointers are compared with them.
 */
#pragma once

// Private to MarkdownDocument.cpp: turns the parser's callbacks into blocks.
#include "ui/conversation/MarkdownDocument.h"

#include <QUrl>
#include <algorithm>
#include <md4c.h>
#include <vector>

namespace MarkdownBuilding {

using Block = MarkdownDocument::Block;
using Kind = MarkdownDocument::Kind;

// Made for one parse: the callbacks must come in the parser's nesting order, and `blocks` is taken
// once the parse has ended. Each callback returns 0, since md4c stops parsing at any other value.
class MarkdownBuilder
{
    // One level of list nesting; enterBlock() pushes it and leaveBlock() pops it, so the back of
    // m_lists is the list whose items are being read.
    struct ListState
    {
        bool ordered = false;
        // Number of the next item. Only the list's start number counts, not what each item was
        // typed with: "3." followed by "3." is shown as 3. and 4.
        unsigned next = 1;
        char delimiter = '.';
        int bulletDepth = 0; // bulleted lists around and including this one
    };

    // A link or image whose span is still open; the stack of these lets an image sit inside a
    // link.
    struct LinkState
    {
        QUrl url; // empty when the target may not be opened
        QString href;
        // Offset in the target text where the label begins. For a link that may not be opened this
        // is just after the inserted "[", so the bracket sits at textStart - 1.
        int textStart = 0;
        // First pointer the parser handed over inside the link; leaveSpan() looks at the byte
        // before it to tell <address> from a bare address.
        const char *firstText = nullptr;
        bool image = false;
    };

    // Expects the entity with its "&" and ";", which are cut off before the lookup. Names outside
    // the table come back unchanged, so an unknown entity is shown as typed.
    static QString decodeEntity(QStringView entity)
    {
        // &name; or &#digits; or &#xhex;
        const QStringView body = entity.mid(1, entity.size() - 2);
        if (body.startsWith(u'#')) {
            bool ok = false;
            const uint code = (body.size() > 1 && (body[1] == u'x' || body[1] == u'X'))
                ? body.mid(2).toUInt(&ok, 16)
                : body.mid(1).toUInt(&ok, 10);
            // Zero, surrogates, values past the end of Unicode and numbers that overflow uint all
            // give the replacement character, so no NUL or lone surrogate reaches the shown text.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return QString(QChar(0xFFFD));
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        static const std::pair<const char16_t *, const char16_t *> named[] = {
            { u"amp", u"&" },
            { u"lt", u"<" },
            { u"gt", u">" },
            { u"quot", u"\"" },
            { u"apos", u"'" },
            { u"nbsp", u"\u00A0" },
            { u"copy", u"©" },
            { u"reg", u"®" },
            { u"trade", u"™" },
            { u"hellip", u"…" },
            { u"mdash", u"—" },
            { u"ndash", u"–" },
            { u"times", u"×" },
            { u"divide", u"÷" },
            { u"deg", u"°" },
            { u"middot", u"·" },
            { u"bull", u"•" },
            { u"larr", u"←" },
            { u"rarr", u"→" },
        };
        for (const auto &[name, value] : named) {
            if (body == QStringView(name))
                return QString::fromUtf16(value);
        }
        return entity.toString();
    }

public:
public:
    explicit MarkdownBuilder(const QByteArray &source) : m_source(source) { }

    QList<Block> blocks;

    int enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            break;
        // An implicit paragraph belongs to the containers it was opened in, so it is closed before
        // a container is added; later text then starts a block with the new containers.
        case MD_BLOCK_QUOTE:
            closeImplicit();
            m_containers.append(MarkdownDocument::quote);
            break;
        case MD_BLOCK_UL:
            closeImplicit();
            // The depth is read from the enclosing list before the push: a bulleted list inside a
            // bulleted one gets 2. An ordered list passes the depth on without adding to it.
            m_lists.push_back({ false, 1, '.', bulletDepth() + 1 });
            break;
        case MD_BLOCK_OL: {
            closeImplicit();
            const auto *ol = static_cast<MD_BLOCK_OL_DETAIL *>(detail);
            m_lists.push_back({ true, ol->start, ol->mark_delimiter, bulletDepth() });
            break;
        }
        case MD_BLOCK_LI: {
            closeImplicit();
            const auto *li = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            m_containers.append(MarkdownDocument::item);
            MarkdownDocument::Marker marker;
            // Taken after the append, so the index is that of the item itself: in a quote the
            // containers are "qi" and the marker's index is 1.
            marker.container = int(m_containers.size()) - 1;
            ListState &list = m_lists.empty() ? m_fallbackList : m_lists.back();
            if (li->is_task) {
                marker.task
                    = li->task_mark == ' ' ? MarkdownDocument::Task::open : MarkdownDocument::Task::done;
                marker.text = marker.task == MarkdownDocument::Task::open ? QStringLiteral("[ ]")
                                                                          : QStringLiteral("[x]");
            } else if (list.ordered) {
                marker.text = QString::number(list.next) + QLatin1Char(list.delimiter);
            } else {
                static const QString bullets[]
                    = { QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪") };
                // Depths 1, 2 and 3 take the three bullets in turn and depth 4 starts over with
                // the first: (4 - 1) % 3 is 0.
                marker.text = bullets[(qMax(1, list.bulletDepth) - 1) % 3];
            }
            // Counts task items too, so a numbered item after two tasks in a list starting at 1 is
            // "3.".
            ++list.next;
            // The marker waits here until begin() makes the item's first block. Several can wait
            // at once: "- - a" gives one paragraph that carries both markers.
            m_pending.append(marker);
            break;
        }
        case MD_BLOCK_HR:
            begin(Kind::rule);
            break;
        case MD_BLOCK_H:
            begin(Kind::heading).level = int(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level);
            break;
        case MD_BLOCK_CODE: {
            const auto *code = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
            begin(Kind::code).language = QString::fromUtf8(code->lang.text, code->lang.size);
            break;
        }
        case MD_BLOCK_TABLE:
            begin(Kind::table);
            break;
        case MD_BLOCK_TR:
            if (m_open >= 0)
                blocks[m_open].rows.append(QList<InlineMarkdown::Result>());
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (m_open >= 0 && !blocks[m_open].rows.isEmpty()) {
                Block &table = blocks[m_open];
                table.rows.last().append(InlineMarkdown::Result());
                // Only the header row sets the alignments, which leaves one entry per header cell
                // however many rows follow.
                if (table.rows.size() == 1) {
                    const MD_ALIGN align = static_cast<MD_BLOCK_TD_DETAIL *>(detail)->align;
                    table.alignments.append(align == MD_ALIGN_CENTER ? Qt::AlignHCenter
                            : align == MD_ALIGN_RIGHT                ? Qt::AlignRight
                                                                     : Qt::AlignLeft);
                }
                // Lets target() send text to the last cell of the last row; without it, text in a
                // table would start a paragraph.
                m_inCell = true;
            }
            break;
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            begin(Kind::paragraph);
            break;
        }
        return 0;
    }

    // Undoes what enterBlock() set up, in reverse: the implicit paragraph first, then the
    // container or list around it.
    int leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
            closeImplicit();
            m_containers.chop(1);
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            closeImplicit();
            if (!m_lists.empty())
                m_lists.pop_back();
            break;
        case MD_BLOCK_LI:
            closeImplicit();
            // An empty item still shows its marker.
            if (!m_pending.isEmpty() && m_pending.last().container == m_containers.size() - 1) {
                // A marker still waiting for this very item means no block took it. The empty
                // paragraph made here carries it, and m_open is reset at once so that later text
                // can't land in that paragraph.
                begin(Kind::paragraph);
                m_open = -1;
            }
            m_containers.chop(1);
            break;
        case MD_BLOCK_CODE:
            // The parser ends each code line with a line feed, the last one included; stored code
            // has line feeds only between its lines. Just one is removed, so blank lines typed at
            // the end stay.
            if (m_open >= 0 && blocks[m_open].code.endsWith(u'\n'))
                blocks[m_open].code.chop(1);
            m_open = -1;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            m_inCell = false;
            resetInline();
            break;
        case MD_BLOCK_HR:
        case MD_BLOCK_H:
        case MD_BLOCK_TABLE:
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            m_open = -1;
            m_implicit = false;
            resetInline();
            break;
        default:
            break;
        }
        return 0;
    }

    // Styles are counted rather than flagged, so the inner end of a nested "*a *b* c*" doesn't
    // switch off the outer emphasis.
    int enterSpan(MD_SPANTYPE type, void *detail)
    {
        switch (type) {
        case MD_SPAN_EM:
            ++m_emphasis;
            break;
        case MD_SPAN_STRONG:
            ++m_strong;
            break;
        case MD_SPAN_DEL:
            ++m_struck;
            break;
        case MD_SPAN_CODE:
            ++m_code;
            break;
        case MD_SPAN_A:
        case MD_SPAN_IMG: {
            const MD_ATTRIBUTE &target = type == MD_SPAN_A ? static_cast<MD_SPAN_A_DETAIL *>(detail)->href
                                                           : static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src;
            LinkState link;
            link.href = QString::fromUtf8(target.text, target.size);
            link.image = type == MD_SPAN_IMG;
            // Strict mode makes a malformed address an empty QUrl instead of repairing it.
            QUrl url(link.href, QUrl::StrictMode);
            // A bare address written in the text becomes a mail link.
            if (url.scheme().isEmpty() && link.href.contains(u'@') && !link.href.contains(u'/'))
                url = QUrl(QStringLiteral("mailto:") + link.href, QUrl::StrictMode);
            // The "[" goes in before textStart is read, so it stays outside the label. leaveSpan()
            // either completes it to "[label](target)" or takes it out again.
            if (InlineMarkdown::isOpenable(url))
                link.url = url;
            else if (!link.image)
                appendText(QStringLiteral("["));
            // Must come before the push: target_text() may open an implicit paragraph, and begin()
            // clears m_links when it does.
            link.textStart = int(target_text().size());
            m_links.push_back(std::move(link));
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
            --m_emphasis;
            break;
        case MD_SPAN_STRONG:
            --m_strong;
            break;
        case MD_SPAN_DEL:
            --m_struck;
            break;
        case MD_SPAN_CODE:
            --m_code;
            break;
        case MD_SPAN_A:
        case MD_SPAN_IMG: {
            // The stack may be empty here, since resetInline() drops links at block borders while
            // the parser still reports the end of the span.
            if (m_links.empty())
                break;
            LinkState link = m_links.back();
            // A copy, because the text it comes from may be changed further down.
            const QString label = target_text().mid(link.textStart);
            if (!link.url.isEmpty() && !link.image)
                trimBareLink(link, label);
            // An image without alt text shows its address. This runs before the pop, so the
            // address still gets the image's link.
            if (link.image && label.isEmpty())
                appendText(link.href);
            m_links.pop_back();
            if (!link.url.isEmpty() || link.image)
                break;
            // A target that may not be opened stays as typed.
            const bool autolink = label == link.href;
            // A label equal to the target was written as a plain address, not as [label](target),
            // so the "[" added by enterSpan() has to go.
            if (autolink) {
                QString &text = target_text();
                text.remove(link.textStart - 1, 1);
                // The text has just become one character shorter; a styled span that covered the
                // bracket and the label would otherwise reach past its end.
                trimSpans(text.size());
                // The byte before the label in the source is "<" for an address typed in angle
                // brackets. The strict comparison keeps the read at firstText[-1] from going in
                // front of the source.
                const bool bracketed
                    = link.firstText && link.firstText > m_source.constData() && link.firstText[-1] == '<';
                if (bracketed) {
                    text.insert(link.textStart - 1, u'<');
                    appendText(QStringLiteral(">"));
                } else {
                    // With the "[" gone, the label has moved one to the left, hence textStart - 1.
                    linkBareAddress(link.textStart - 1, label, link.href);
                }
            } else {
                appendText(QStringLiteral("](") + link.href + u')');
            }
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const char *text, unsigned size)
    {
        // Remembered only for the innermost link, and only once: later pieces of the same label
        // leave it alone.
        if (!m_links.empty() && !m_links.back().firstText)
            m_links.back().firstText = text;
        // Code takes neither styles nor entities, so it goes around appendText().
        if (m_open >= 0 && blocks[m_open].kind == Kind::code) {
            codeText(text, size);
            return 0;
        }
        switch (type) {
        case MD_TEXT_NULLCHAR:
            appendText(QString(QChar(0xFFFD)));
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            appendText(QStringLiteral("\n"));
            break;
        case MD_TEXT_ENTITY:
            // The temporary string lives until decodeEntity() has returned its own QString, so
            // viewing it there is fine.
            appendText(decodeEntity(QString::fromUtf8(text, size)));
            break;
        default:
            appendText(QString::fromUtf8(text, size));
            break;
        }
        return 0;
    }

private:
    int bulletDepth() const { return m_lists.empty() ? 0 : m_lists.back().bulletDepth; }

    bool inSource(const char *text) const
    {
        // Compares addresses, not contents: text the parser makes itself, such as expanded
        // indentation, lies outside the source buffer.
        return text >= m_source.constData() && text < m_source.constData() + m_source.size();
    }

    // The parser hands over a code line's indentation as spaces of its own,
    // with tabs expanded; the code is copied as typed, so tabs come back.
    void codeText(const char *text, unsigned size)
    {
        // Indentation is held back in m_indent and written in front of the next piece of text.
        // Spaces that were typed lie inside the source, so they are not mistaken for it.
        QString &code = blocks[m_open].code;
        if (!inSource(text) && size > 0 && std::all_of(text, text + size, [](char c) { return c == ' '; })) {
            m_indent += int(size);
            return;
        }
        if (m_indent > 0) {
            // On a line with nothing but indentation the next piece is the parser's own line feed;
            // it has no place in the source to look at, so plain spaces stand in.
            code += inSource(text) ? typedIndent(text, m_indent) : QString(m_indent, u' ');
            m_indent = 0;
        }
        code += QString::fromUtf8(text, size);
    }

    // The `columns` last columns of whitespace before `text`, as typed.
    QString typedIndent(const char *text, int columns) const
    {
        // Measures the column at which `text` starts, then walks the line again and keeps what
        // lies in the last `columns` of it. For two tabs and 4 columns, end is 8 and start is 4:
        // the first tab ends at 4 and is left out, the second begins there and is copied as a tab.
        const char *lineStart = text;
        while (lineStart > m_source.constData() && lineStart[-1] != '\n')
            --lineStart;
        // A tab runs to the next multiple of 4: from column 1 or 3 it ends at 4, from column 4 at
        // 8.
        auto advance = [](int column, char c) { return c == '\t' ? (column / 4 + 1) * 4 : column + 1; };
        int end = 0;
        for (const char *c = lineStart; c < text; ++c)
            end = advance(end, *c);
        const int start = end - columns;
        QString indent;
        int column = 0;
        for (const char *c = lineStart; c < text; ++c) {
            const int next = advance(column, *c);
            // A tab that straddles start can't be copied whole, so the branch below writes its
            // remaining columns as spaces: one tab with 2 columns wanted has start 2 and gives 4 -
            // 2 = 2 spaces.
            if (column >= start && (*c == ' ' || *c == '\t'))
                indent += QLatin1Char(*c);
            else if (next > start)
                indent += QString(next - qMax(column, start), u' ');
            column = next;
        }
        return indent;
    }

    // Spans never reach across blocks: after a bare address inside "~…~" the
    // parser leaves the struck-through span open past its paragraph.
    void resetInline()
    {
        m_emphasis = m_strong = m_struck = m_code = 0;
        m_links.clear();
    }

    // Opens a block that takes the current containers and all waiting markers, so only the first
    // block of an item carries them. The returned reference holds until the next block is
    // appended; m_open is an index because growing the list may move the blocks.
    Block &begin(Kind kind)
    {
        closeImplicit();
        resetInline();
        Block block;
        block.kind = kind;
        block.containers = m_containers;
        block.markers = std::exchange(m_pending, {});
        blocks.append(std::move(block));
        m_open = int(blocks.size()) - 1;
        return blocks.last();
    }

    // Called wherever a container or block begins or ends, as the parser sends no leave callback
    // for a paragraph that target() opened itself.
    void closeImplicit()
    {
        if (m_implicit) {
            m_open = -1;
            m_implicit = false;
        }
    }

    // Where inline text goes: the open cell, paragraph or heading.
    QString &target_text() { return target().text; }
    InlineMarkdown::Result &target()
    {
        if (m_open >= 0 && blocks[m_open].kind == Kind::table && m_inCell && !blocks[m_open].rows.isEmpty()
            && !blocks[m_open].rows.last().isEmpty())
            return blocks[m_open].rows.last().last();
        // Code, rules and tables outside a cell can't hold inline text either, so they too lead to
        // a new paragraph.
        if (m_open < 0 || (blocks[m_open].kind != Kind::paragraph && blocks[m_open].kind != Kind::heading)) {
            // Tight list items hold their text without a paragraph.
            begin(Kind::paragraph);
            m_implicit = true;
        }
        return blocks[m_open].text;
    }

    // A bare address ends where Chinese text starts: "见 http://x.org/p。" links
    // only to the address.
    void trimBareLink(const LinkState &link, const QString &label)
    {
        const bool bare = label == link.href || link.href == QStringLiteral("http://") + label
            || link.href == QStringLiteral("mailto:") + label;
        if (!bare)
            return;
        qsizetype cut = 0;
        while (cut < label.size() && label[cut].unicode() < 0x2E80)
            ++cut;
        // Nothing to trim when no character reaches the limit, and nothing left to link when the
        // first one does.
        if (cut == label.size() || cut == 0)
            return;
        InlineMarkdown::Result &result = target();
        const int end = link.textStart + int(cut);
        // The span of the link is the last one; what follows the cut is plain.
        for (InlineMarkdown::Span &span : result.spans) {
            if (span.link == link.url && span.start + span.length > end)
                span.length = end - span.start;
        }
        const QUrl trimmed(link.href.left(link.href.size() - (label.size() - cut)), QUrl::StrictMode);
        for (InlineMarkdown::Span &span : result.spans) {
            if (span.link == link.url)
                span.link = InlineMarkdown::isOpenable(trimmed) ? trimmed : QUrl();
        }
        // Drops spans that lay wholly behind the cut and those left with neither style nor link.
        result.spans.removeIf([](const InlineMarkdown::Span &span) {
            return span.length <= 0 || (span.styles == InlineMarkdown::plain && span.link.isEmpty());
        });
    }

    // An address written bare runs on into the Chinese text after it; the part
    // before that may still be a link that can be opened.
    void linkBareAddress(int start, const QString &label, const QString &href)
    {
        qsizetype cut = 0;
        while (cut < label.size() && label[cut].unicode() < 0x2E80)
            ++cut;
        if (cut == 0 || cut == label.size())
            return;
        // The whole target was refused, so only the part before the limit is tried again.
        const QUrl url(href.left(href.size() - (label.size() - cut)), QUrl::StrictMode);
        InlineMarkdown::Result &result = target();
        // A span that already reaches past start, such as emphasis around the address, wins:
        // adding another would make the spans overlap.
        if (!InlineMarkdown::isOpenable(url)
            || (!result.spans.isEmpty() && result.spans.last().start + result.spans.last().length > start))
            return;
        result.spans.append({ start, int(cut), InlineMarkdown::plain, url });
    }

    // Cuts the spans back to a text that now ends at `end`. Working from the back is enough
    // because they are kept in order of their start.
    void trimSpans(int end)
    {
        QList<InlineMarkdown::Span> &spans = target().spans;
        while (!spans.isEmpty() && spans.last().start >= end)
            spans.removeLast();
        if (!spans.isEmpty() && spans.last().start + spans.last().length > end)
            spans.last().length = end - spans.last().start;
    }

    void appendText(const QString &part)
    {
        // Leaves before target() is asked, so an empty piece never opens a paragraph.
        if (part.isEmpty())
            return;
        InlineMarkdown::Result &result = target();
        quint8 styles = InlineMarkdown::plain;
        if (m_emphasis > 0)
            styles |= InlineMarkdown::emphasis;
        if (m_strong > 0)
            styles |= InlineMarkdown::strong;
        if (m_struck > 0)
            styles |= InlineMarkdown::strikethrough;
        if (m_code > 0)
            styles |= InlineMarkdown::code;
        QUrl link;
        // The innermost link with an address wins: an image that can't be opened still gets the
        // link around it.
        for (auto it = m_links.rbegin(); it != m_links.rend(); ++it) {
            if (!it->url.isEmpty()) {
                link = it->url;
                break;
            }
        }
        const int start = int(result.text.size());
        result.text += part;
        // Plain text has no span; the gaps between spans stand for it.
        if (styles == InlineMarkdown::plain && link.isEmpty())
            return;
        if (!result.spans.isEmpty()) {
            InlineMarkdown::Span &last = result.spans.last();
            // The parser splits text at entities and escapes. Joining pieces that touch and look
            // alike keeps one span per run: "a&amp;b" in bold is one span of 3 characters.
            if (last.start + last.length == start && last.styles == styles && last.link == link) {
                last.length += int(part.size());
                return;
            }
        }
        result.spans.append({ start, int(part.size()), styles, link });
    }

    // Only a reference, so the caller's byte array has to outlive the builder.
    const QByteArray &m_source;
    // One character per open quote or item, outermost first; begin() copies it into the block.
    QByteArray m_containers;
    std::vector<ListState> m_lists;
    // Used when an item arrives with no list on the stack, so the marker code has a state to read.
    ListState m_fallbackList;
    QList<MarkdownDocument::Marker> m_pending;
    std::vector<LinkState> m_links;
    // Index into `blocks` of the block that takes text, or -1 between blocks.
    int m_open = -1;
    int m_indent = 0; // of the code line being read, in columns
    // True while m_open is a paragraph that target() started without a callback from the parser.
    bool m_implicit = false;
    bool m_inCell = false;
    int m_emphasis = 0;
    int m_strong = 0;
    int m_struck = 0;
    int m_code = 0;
};

} // namespace MarkdownBuilding

using MarkdownBuilding::MarkdownBuilder;
