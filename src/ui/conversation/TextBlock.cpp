/*
 * Splits a text at its line feeds, wraps each source line in its own QTextLayout, and paints,
 * hit-tests, selects and finds page breaks from those layouts; Markdown that MarkdownLayout
 * accepts is handed to it instead. setText only records lines and offsets, layout() builds the
 * missing layouts and stacks them, and the geometry methods read the result. So layout() has to
 * run after a change of text before positions mean anything. m_dirtyFrom links the two steps:
 * lines before it have a valid top, lines from it on still need one.
 */
#include "ui/conversation/TextBlock.h"

#include "ui/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

TextBlock::TextBlock(Kind kind, const QFont &font) : m_kind(kind), m_font(font)
{ }

TextBlock::~TextBlock() = default;

QColor TextBlock::linkColour()
{
    return Theme::cyan();
}

QColor TextBlock::codeFill()
{
    QColor fill = Theme::stroke();
    fill.setAlphaF(0.55f);
    return fill;
}

void TextBlock::setText(const QString &text)
{
    if (m_kind == Kind::markdown) {
        if (!m_markdown)
            m_markdown = std::make_unique<MarkdownLayout>(m_font);
        if (m_markdown->setText(text)) {
            m_source = text;
            m_verbatim = false;
            // The typed-text state is emptied, so if a later text is rejected, its lines are all
            // built afresh.
            m_lines.clear();
            m_dirtyFrom = 0;
            m_width = -1;
            return;
        }
        // Dropping the rejected reader makes the next setText try again with a new one, so the
        // block can turn back into Markdown.
        m_markdown.reset();
    }
    // The test for no lines lets a first empty text through: it too gets one, empty, line.
    if (text == m_source && !m_lines.empty())
        return;
    const QStringView view(text);
    // Leading lines whose source is unchanged keep their layout.
    std::vector<Line> lines;
    size_t kept = 0;
    qsizetype from = 0;
    while (true) {
        qsizetype end = view.indexOf(u'\n', from);
        const bool last = end < 0;
        if (last)
            end = view.size();
        const QStringView part = view.mid(from, end - from);
        // kept equals lines.size() only while every line so far matched, so reuse stops at the
        // first difference. Going from "a\nb" to "a\nbc\nd" moves "a" over with its layout and
        // makes "bc" and "d" new.
        if (m_verbatim && kept == lines.size() && kept < m_lines.size() && m_lines[kept].source == part) {
            lines.push_back(std::move(m_lines[kept]));
            ++kept;
        } else {
            Line line;
            line.source = part.toString();
            lines.push_back(std::move(line));
        }
        if (last)
            break;
        from = end + 1;
    }
    m_source = text;
    m_lines = std::move(lines);
    m_verbatim = true;
    // The smaller value wins because an earlier setText may have left lines inside the kept part
    // without a layout.
    m_dirtyFrom = std::min(m_dirtyFrom, kept);
    reshape();
}

// Numbers the lines by shown-text offset, counting one for each line feed: "ab\ncd" gives 0 and 3.
void TextBlock::reshape()
{
    int offset = 0;
    for (Line &line : m_lines) {
        line.offset = offset;
        offset += int(line.source.size()) + 1;
    }
}

// Wraps one line at m_width, which layout() has to set first. An empty source still yields one
// row, so blank lines take up height.
void TextBlock::buildLine(Line &line) const
{
    line.layout = std::make_unique<QTextLayout>(line.source, m_font);
    QTextOption option;
    // A word wider than the block is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    line.layout->setTextOption(option);
    // Without the cache, Qt drops the shaping data at endLayout and has to work it out again for
    // later draws.
    line.layout->setCacheEnabled(true);
    line.layout->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine row = line.layout->createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(m_width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    line.layout->endLayout();
    // Rounded up so that the next line's whole-number top never overlaps this one: three rows of
    // 15.4 make 47, not 46.
    line.height = qCeil(y);
    line.width = m_width;
}

int TextBlock::layout(int width)
{
    if (MarkdownLayout *document = markdown())
        return document->layout(width);
    width = qMax(1, width);
    if (width != m_width) {
        m_width = width;
        m_dirtyFrom = 0;
    }
    if (m_dirtyFrom == m_lines.size())
        return m_height;
    // Stacking resumes at the bottom of the last line that is still in place.
    int top = m_dirtyFrom > 0 ? m_lines[m_dirtyFrom - 1].top + m_lines[m_dirtyFrom - 1].height : 0;
    for (size_t i = m_dirtyFrom; i < m_lines.size(); ++i) {
        Line &line = m_lines[i];
        // A line that already has a layout for this width is only moved.
        if (!line.layout || line.width != width)
            buildLine(line);
        line.top = top;
        top += line.height;
    }
    m_dirtyFrom = m_lines.size();
    m_height = top;
    return m_height;
}

// Typed text gets exact heights for all its lines, so the anchor is left as it is.
int TextBlock::layout(int width, int top, int bottom, int *anchor)
{
    if (MarkdownLayout *document = markdown())
        return document->layout(width, top, bottom, anchor);
    return layout(width);
}

// Sums rough character widths per source line and divides by the width: 40 characters of 7 pixels
// in a width of 100 count as 3 rows. An empty line counts as one.
int TextBlock::estimateHeight(const QString &text, int width, const QFont &font)
{
    const QFontMetrics metrics(font);
    const qreal narrow = metrics.averageCharWidth();
    // pixelSize() is -1 for a font sized in points; the font's height then stands in.
    const qreal wide = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
    const qreal available = qMax(1, width);
    int lines = 0;
    qreal run = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            lines += qMax(1, qCeil(run / available));
            run = 0;
        } else {
            run += c.unicode() >= 0x2E80 ? wide : narrow;
        }
    }
    // The last line has no line feed to count it in the loop.
    lines += qMax(1, qCeil(run / available));
    return lines * metrics.lineSpacing();
}

QString TextBlock::shownText() const
{
    return shownText(0, length());
}

// A trailing line feed counts, because it leaves an empty last line: "ab\n" has that line at
// offset 3, and so length 3.
int TextBlock::length() const
{
    if (const MarkdownLayout *document = markdown())
        return document->length();
    if (m_lines.empty())
        return 0;
    return m_lines.back().offset + int(m_lines.back().source.size());
}

// Takes the half-open range [from, to), adding back the line feeds that the lines do not store.
// For "ab\ncd", 1 to 4 gives "b", a line feed and "c".
QString TextBlock::shownText(int from, int to) const
{
    if (const MarkdownLayout *document = markdown())
        return document->shownText(from, to);
    QString text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        const int start = line.offset;
        const int end = start + int(line.source.size());
        if (start >= to)
            break;
        const int a = qMax(from, start);
        const int b = qMin(to, end);
        if (a < b)
            text += QStringView(line.source).mid(a - start, b - a);
        // The line feed after a line sits at offset `end`.
        if (i + 1 < m_lines.size() && from <= end && to > end)
            text += u'\n';
    }
    return text;
}

int TextBlock::lineAt(qreal y) const
{
    const auto after = std::upper_bound(
        m_lines.begin(), m_lines.end(), y, [](qreal value, const Line &line) { return value < line.top; });
    return int(std::max<std::ptrdiff_t>(0, (after - m_lines.begin()) - 1));
}

void TextBlock::paint(QPainter &painter, const QPointF &origin, const QRectF &clip, const QColor &colour,
    const TextMarks &marks) const
{
    if (const MarkdownLayout *document = markdown()) {
        document->paint(painter, origin, clip, colour, marks);
        return;
    }
    if (m_lines.empty())
        return;
    painter.setPen(colour);
    // The clip is in painter coordinates, the tops are relative to the block: clip top 500 and
    // origin 300 start at 200.
    const int first = lineAt(clip.top() - origin.y());
    QColor highlight = Theme::cyan();
    highlight.setAlphaF(0.35f);
    for (size_t i = size_t(first); i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        if (origin.y() + line.top > clip.bottom())
            break;
        if (!line.layout)
            continue;
        const QList<QTextLayout::FormatRange> selections = marks.formats(line.offset, int(line.source.size()));
        const int lineEnd = line.offset + int(line.source.size());
        const int selectionFrom = marks.selectionFrom;
        const int selectionTo = marks.selectionTo;
        if (selectionTo > selectionFrom && selectionFrom <= lineEnd && selectionTo > line.offset) {
            // The line feed of a selected line end shows as a small block.
            if (selectionTo > lineEnd && i + 1 < m_lines.size()) {
                // The block goes behind the text of the last wrapped row, since that is where the
                // line feed sits.
                const QTextLine last = line.layout->lineAt(line.layout->lineCount() - 1);
                painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(),
                                     origin.y() + line.top + last.y(), 4, last.height()),
                    highlight);
            }
        }
        drawLines(*line.layout, painter, QPointF(origin.x(), origin.y() + line.top), selections, clip);
    }
}

QList<QRectF> TextBlock::rangeRects(int from, int to) const
{
    if (const MarkdownLayout *document = markdown())
        return document->rangeRects(from, to);
    QList<QRectF> rects;
    for (const Line &line : m_lines) {
        const int end = line.offset + int(line.source.size());
        if (!line.layout || end < from)
            continue;
        if (line.offset >= to)
            break;
        for (int i = 0; i < line.layout->lineCount(); ++i) {
            const QTextLine row = line.layout->lineAt(i);
            // Offsets become relative to the line, then are cut to the row. For a range 5 to 12, a
            // line at offset 4 and a row of characters 0 to 6, this gives 1 to 6.
            const int start = qMax(from - line.offset, row.textStart());
            const int stop = qMin(to - line.offset, row.textStart() + row.textLength());
            if (start >= stop)
                continue;
            const qreal x1 = row.cursorToX(start);
            const qreal x2 = row.cursorToX(stop);
            // In right-to-left text the end lies left of the start, hence the minimum and the
            // absolute width.
            rects.append(QRectF(qMin(x1, x2), line.top + row.y(), qAbs(x2 - x1), row.height()));
        }
    }
    return rects;
}

int TextBlock::offsetAt(const QPointF &point) const
{
    if (const MarkdownLayout *document = markdown())
        return document->offsetAt(point);
    if (m_lines.empty() || point.y() < 0)
        return 0;
    if (point.y() >= m_height)
        return length();
    const Line &line = m_lines[size_t(lineAt(point.y()))];
    if (!line.layout)
        return line.offset;
    const qreal y = point.y() - line.top;
    for (int i = 0; i < line.layout->lineCount(); ++i) {
        const QTextLine row = line.layout->lineAt(i);
        // The last row also takes what lies below it, as the line's height was rounded up past the
        // row's bottom.
        if (y < row.y() + row.height() || i == line.layout->lineCount() - 1)
            return line.offset + row.xToCursor(point.x());
    }
    return line.offset;
}

std::optional<QUrl> TextBlock::linkAt(const QPointF &point) const
{
    if (const MarkdownLayout *document = markdown())
        return document->linkAt(point);
    return std::nullopt;
}

void TextBlock::drawLines(const QTextLayout &layout, QPainter &painter, const QPointF &position,
    const QList<QTextLayout::FormatRange> &selections, const QRectF &clip)
{
    if (!selections.isEmpty()) {
        layout.draw(&painter, position, selections, clip);
        return;
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal top = position.y() + line.y();
        if (top > clip.bottom())
            break;
        // A row that only touches the clip's top edge is left out.
        if (top + line.height() > clip.top())
            line.draw(&painter, position);
    }
}

// Moves y up to the top of the row it falls in. With rows 15.4 high, y = 40 lies in the third row,
// which starts at 30.8, so the break goes to 30. A y inside the first row gives 0, leaving nothing
// of the block above the break.
int TextBlock::pageBreakBefore(int y) const
{
    if (const MarkdownLayout *document = markdown())
        return document->pageBreakBefore(y);
    if (m_lines.empty() || y <= 0)
        return qMax(0, y);
    if (y >= m_height)
        return y;
    const Line &line = m_lines[size_t(lineAt(y))];
    if (!line.layout)
        return line.top;
    for (int i = 0; i < line.layout->lineCount(); ++i) {
        const QTextLine row = line.layout->lineAt(i);
        // The top rounds down and the bottom up, so a break never lands on a pixel the row partly
        // covers.
        const int top = line.top + qFloor(row.y());
        if (y < qCeil(line.top + row.y() + row.height()))
            return y < top ? y : top;
    }
    return y;
}
