/*
 * Answers questions about a reply that is already laid out and paints it: text by offset, hit
 * tests, links, range rectangles and page breaks. Nothing here lays anything out; const methods
 * read the entries, whose offsets and tops rise in order, so a binary search finds the block for
 * an offset or a y. A point or clip is then turned from layout coordinates into block, piece or
 * cell coordinates, and a result is turned back on the way out. Long blocks may hold pieces that
 * have no layout yet, so each path that reaches a piece either skips such a piece or works from
 * its estimated height. Painting runs from paint through paintEntry to paintPieces.
 */
#include "ui/conversation/MarkdownLayoutEntry.h"
#include "ui/conversation/TextBlock.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

using namespace MarkdownLook;

// --- Text, hit testing and painting ----------------------------------------------

QString MarkdownLayout::shownText() const
{
    return shownText(0, length());
}

// Read from the last block alone, because its offset already counts the text and the joining line
// feeds of the blocks before it. No line feed follows the last block.
int MarkdownLayout::length() const
{
    if (m_entries.empty())
        return 0;
    return m_entries.back()->offset + int(m_entries.back()->shown.size());
}

// Text of the half-open range [from, to). With blocks "ab" and "cd" at offsets 0 and 3, the range
// 1 to 4 gives "b", the joining line feed and "c". An empty or reversed range gives an empty
// string.
QString MarkdownLayout::shownText(int from, int to) const
{
    QString text;
    // Finds the first block that starts after `from`; the block before it is the one that holds
    // `from`, or the line feed right after that block.
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), from,
        [](int value, const std::unique_ptr<Entry> &entry) { return value < entry->offset; });
    if (it != m_entries.begin())
        --it;
    for (; it != m_entries.end(); ++it) {
        const Entry &entry = **it;
        const int start = entry.offset;
        const int end = start + int(entry.shown.size());
        if (start >= to)
            break;
        // Clips the range to this block. Nothing is left when the range covers just the line feed
        // behind it, so the text and the line feed are tested separately.
        const int a = qMax(from, start);
        const int b = qMin(to, end);
        if (a < b)
            text += QStringView(entry.shown).mid(a - start, b - a);
        // The line feed between blocks sits at offset `end`.
        if (std::next(it) != m_entries.end() && from <= end && to > end)
            text += u'\n';
    }
    return text;
}

// The last block whose top is at or above y. The space below a block therefore belongs to that
// block, and a y above the first block gives 0. An empty document gives 0 too, so callers check
// for entries before they index with the result.
size_t MarkdownLayout::entryAt(qreal y) const
{
    const auto after = std::upper_bound(m_entries.begin(), m_entries.end(), y,
        [](qreal value, const std::unique_ptr<Entry> &entry) { return value < entry->top; });
    return size_t(std::max<std::ptrdiff_t>(0, (after - m_entries.begin()) - 1));
}

// The offset within the block's shown text nearest to a point relative to the block's top-left
// corner. The caller adds the block's own offset.
int MarkdownLayout::offsetIn(const Entry &entry, const QPointF &point) const
{
    if (point.y() < 0)
        return 0;
    switch (entry.block.kind) {
    case Kind::paragraph:
    case Kind::heading:
    case Kind::code: {
        const QPointF inText = point - entry.textOrigin;
        const Piece *piece = pieceAt(entry, inText.y());
        if (!piece)
            return 0;
        const int length = piece->to - piece->from;
        // A piece of 100 characters with an estimated height of 50 gives its character 40 for a
        // point 20 below its top. The bound keeps the result inside the piece, and the minimum
        // height of 1 avoids a division by zero.
        if (!piece->layout) // not laid out yet: its share of the estimate
            return piece->from
                + int(
                    length * qBound<qreal>(0, (inText.y() - piece->top) / qMax<qreal>(1, piece->height), 1));
        // The layout counts characters and y from the start of its piece, so the piece's top is
        // taken off here and its `from` is added to the result.
        int at = cursorIn(
            *piece->layout, inText - QPointF(0, piece->top), QTextLine::CursorBetweenCharacters, nullptr);
        // Past the end of a line that ends a piece is before its line feed.
        if (at == length && piece->to < int(entry.shown.size()) && entry.shown[piece->to - 1] == u'\n')
            --at;
        return piece->from + at;
    }
    case Kind::table: {
        if (entry.cells.empty())
            return 0;
        // The cell in the row under the point, nearest in x.
        const qreal x = point.x() + entry.scroll;
        // Cells are read row by row. Rows that end above the point are skipped, the first cell of
        // the next row is taken at once, and later cells replace it while x reaches their left
        // edge. A point left of the first column thus still gets the first cell, and one right of
        // the last column gets the last.
        const Cell *best = nullptr;
        for (const Cell &cell : entry.cells) {
            // A cell that starts below the point belongs to a later row once a candidate exists,
            // so the search ends before it could replace the right row's cell.
            if (point.y() < cell.rect.top() && best)
                break;
            if (point.y() >= cell.rect.bottom())
                continue;
            if (!best || x >= cell.rect.left())
                best = &cell;
        }
        // Below the last row, the nearest place is the end of the table's text.
        if (!best)
            return int(entry.shown.size());
        const QPointF inside
            = point + QPointF(entry.scroll, 0) - best->rect.topLeft() - QPointF(cellPaddingX, cellPaddingY);
        return best->offset + cursorIn(*best->layout, inside, QTextLine::CursorBetweenCharacters, nullptr);
    }
    case Kind::rule:
        return 0;
    }
    return 0;
}

// Gives an offset for any point, so a drag that leaves the text still selects: above the layout it
// is the start, below it the end.
int MarkdownLayout::offsetAt(const QPointF &point) const
{
    if (m_entries.empty() || point.y() < 0)
        return 0;
    if (point.y() >= m_height)
        return length();
    const Entry &entry = *m_entries[entryAt(point.y())];
    const qreal y = point.y() - entry.top;
    // In the space under a block the offset is the end of that block's text, before the line feed
    // that joins it to the next.
    if (y >= entry.height)
        return entry.offset + int(entry.shown.size());
    return entry.offset + offsetIn(entry, QPointF(point.x(), y));
}

// Unlike offsetAt, this needs a real hit: a point beside the text of a line, or on a piece without
// a layout, gives no link.
std::optional<QUrl> MarkdownLayout::linkAt(const QPointF &point) const
{
    if (m_entries.empty() || point.y() < 0 || point.y() >= m_height)
        return std::nullopt;
    const Entry &entry = *m_entries[entryAt(point.y())];
    const QPointF inside(point.x(), point.y() - entry.top);
    bool onText = false;
    if (entry.block.kind == Kind::paragraph || entry.block.kind == Kind::heading) {
        const QPointF inText = inside - entry.textOrigin;
        const Piece *piece = pieceAt(entry, inText.y());
        if (!piece || !piece->layout)
            return std::nullopt;
        // Asks for the character under the point rather than the nearest gap between characters;
        // otherwise the right half of a link's last character would count as behind the link.
        const int at = cursorIn(
            *piece->layout, inText - QPointF(0, piece->top), QTextLine::CursorOnCharacter, &onText);
        // Spans count from the text without its list marker, while pieces count with it. With a
        // prefix of 3, character 10 of the shown text is position 7 for the spans; a hit on the
        // marker gives a negative position and finds no link.
        return onText ? linkIn(entry.block.text, piece->from + at - entry.prefix) : std::nullopt;
    }
    if (entry.block.kind == Kind::table) {
        // Cell rectangles are kept unscrolled, so the point moves right by the scroll instead of
        // the cells moving left.
        const QPointF shifted = inside + QPointF(entry.scroll, 0);
        for (const Cell &cell : entry.cells) {
            if (!cell.rect.contains(shifted))
                continue;
            const QPointF at = shifted - cell.rect.topLeft() - QPointF(cellPaddingX, cellPaddingY);
            const int cursor = cursorIn(*cell.layout, at, QTextLine::CursorOnCharacter, &onText);
            return onText ? linkIn(*cell.text, cursor) : std::nullopt;
        }
    }
    return std::nullopt;
}

QList<MarkdownLayout::Link> MarkdownLayout::links() const
{
    QList<Link> found;
    auto take = [&](const InlineMarkdown::Result &text, int at) {
        for (const InlineMarkdown::Span &span : text.spans) {
            if (!span.link.isEmpty() && InlineMarkdown::isOpenable(span.link))
                found.append({ at + span.start, at + span.start + span.length, span.link });
        }
    };
    for (const std::unique_ptr<Entry> &entry : m_entries) {
        const Block &block = entry->block;
        if (block.kind == Kind::paragraph || block.kind == Kind::heading) {
            const MarkdownDocument::Marker *marker = block.ownMarker();
            // The marker and one space stand in front of the text in the shown text, so span
            // positions move on by that much.
            take(block.text, entry->offset + (marker ? int(marker->text.size()) + 1 : 0));
        } else if (block.kind == Kind::table) {
            // Cells are joined by tabs and rows by line feeds, as in the shown text.
            int at = entry->offset;
            for (const auto &row : block.rows) {
                for (qsizetype c = 0; c < row.size(); ++c) {
                    take(row[c], at);
                    // The one extra character is the tab, or the line feed after the row's last
                    // cell. A row of "ab" and "c" at 0 puts the second cell at 3 and the next row
                    // at 5.
                    at += int(row[c].text.size()) + 1;
                }
                // A row without cells still takes its line feed, which the loop above had no cell
                // to count.
                if (row.isEmpty())
                    ++at;
            }
        }
    }
    return found;
}

QList<QRectF> MarkdownLayout::rangeRects(int from, int to) const
{
    QList<QRectF> rects;
    // Before the blocks are placed their tops are not current, so rectangles would land in the
    // wrong place.
    if (!m_placed || m_entries.empty() || to <= from)
        return rects;
    // Adds one rectangle per line for the part of [a, b) on that line. Both ends count from the
    // start of the layout and may lie outside it, because each line clips them to itself.
    auto cover = [&](const QTextLayout &layout, int a, int b, const QPointF &origin) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int start = qMax(a, line.textStart());
            const int end = qMin(b, line.textStart() + line.textLength());
            if (start >= end)
                continue;
            // In right-to-left text the start of a range lies to the right of its end, so the two
            // x values are put in order before the rectangle is made.
            const qreal x1 = line.cursorToX(start);
            const qreal x2 = line.cursorToX(end);
            rects.append(
                QRectF(QPointF(qMin(x1, x2), line.y()), QPointF(qMax(x1, x2), line.y() + line.height()))
                    .translated(origin));
        }
    };
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), from,
        [](int offset, const std::unique_ptr<Entry> &entry) { return offset < entry->offset; });
    if (it != m_entries.begin())
        --it;
    for (; it != m_entries.end() && (*it)->offset < to; ++it) {
        const Entry &entry = **it;
        // From here on the range is relative to the block. It may start below zero or end past the
        // text when it spans several blocks.
        const int a = from - entry.offset;
        const int b = to - entry.offset;
        const QPointF top(0, entry.top);
        if (!entry.pieces.empty()) {
            for (const Piece &piece : entry.pieces) {
                if (piece.to <= a || piece.from >= b)
                    continue;
                const QPointF at = top + entry.textOrigin + QPointF(0, piece.top);
                if (piece.layout) {
                    cover(*piece.layout, a - piece.from, b - piece.from, at);
                    continue;
                }
                // Not laid out yet: a line where the estimate puts the text.
                const qreal share = qreal(qMax(a, piece.from) - piece.from) / qMax(1, piece.to - piece.from);
                const qreal line = QFontMetricsF(fontOf(entry.block)).height();
                // Taking one line off the height keeps the rectangle inside the piece even at the
                // end of its text. For a piece 100 high with lines of 20, a range that starts a
                // quarter of the way in gets y 20, not 25.
                rects.append(QRectF(
                    entry.left, share * qMax<qreal>(0, piece.height - line), entry.width - entry.left, line)
                                 .translated(at));
            }
        } else if (entry.block.kind == Kind::table) {
            for (const Cell &cell : entry.cells) {
                if (a < cell.offset + int(cell.text->text.size()) && b > cell.offset)
                    cover(*cell.layout, a - cell.offset, b - cell.offset,
                        top + cell.rect.topLeft() + QPointF(cellPaddingX - entry.scroll, cellPaddingY));
            }
        }
    }
    return rects;
}

// The button fills the right end of the strip above the code. An index out of range, or a block
// that is not code, gives an empty rectangle, which contains no point; copyButtonAt relies on
// that.
QRectF MarkdownLayout::copyButtonRect(int block) const
{
    if (block < 0 || size_t(block) >= m_entries.size() || m_entries[size_t(block)]->block.kind != Kind::code)
        return {};
    const Entry &entry = *m_entries[size_t(block)];
    const QFontMetricsF metrics(detailFont());
    // Measured with the label for the copied state even while the other one shows, so the area
    // that takes clicks does not change size when the label does.
    const qreal width = metrics.horizontalAdvance(QStringLiteral("已复制")) + 16;
    const qreal height = entry.textOrigin.y();
    return QRectF(entry.box.right() - width, entry.top, width, height);
}

std::optional<int> MarkdownLayout::copyButtonAt(const QPointF &point) const
{
    if (m_entries.empty() || point.y() < 0 || point.y() >= m_height)
        return std::nullopt;
    const int index = int(entryAt(point.y()));
    if (copyButtonRect(index).contains(point))
        return index;
    return std::nullopt;
}

void MarkdownLayout::paint(QPainter &painter, const QPointF &origin, const QRectF &clip, const QColor &colour,
    const TextMarks &marks) const
{
    if (m_entries.empty())
        return;
    // The clip is in the painter's coordinates and tops are in the layout's, so the origin is
    // taken off before the search.
    const size_t first = entryAt(clip.top() - origin.y());
    for (size_t i = first; i < m_entries.size(); ++i) {
        const Entry &entry = *m_entries[i];
        if (origin.y() + entry.top > clip.bottom())
            break;
        // Skips a block measured at another width, and one that is still an estimate without
        // pieces, as it has nothing to draw. An inexact block with pieces goes on, since some of
        // them may be laid out.
        if (entry.width != m_width || (!entry.exact && entry.pieces.empty()))
            continue;
        paintEntry(painter, entry, origin + QPointF(0, entry.top), clip, colour, marks, i);
    }
}

// Draws one block whose corner is at topLeft in the painter's coordinates: quote bars, then outer
// markers, then the content by kind. Pen and font are left changed afterwards, so each part sets
// what it draws with.
void MarkdownLayout::paintEntry(QPainter &painter, const Entry &entry, const QPointF &topLeft,
    const QRectF &clip, const QColor &colour, const TextMarks &marks, size_t index) const
{
    // Only the lines in the clip are drawn: a page that shows part of a block
    // holds no hidden copy of the rest of its text.
    const auto shows
        = [&clip](qreal top, qreal height) { return top <= clip.bottom() && top + height > clip.top(); };
    const Block &block = entry.block;
    const qreal unit = em(m_font);
    // A bar beside quoted blocks, joined with the bar of the block above
    // when that block sits in the same quote.
    for (int j = 0; j < block.containers.size() && j < maxIndentLevels; ++j) {
        if (block.containers[j] != MarkdownDocument::quote)
            continue;
        qreal top = topLeft.y();
        if (index > 0) {
            const Entry &above = *m_entries[index - 1];
            // The whole path of containers down to this quote must match, not just the one at this
            // depth. The bar then starts at the bottom of the block above: if that block ends at
            // 40 and this one starts at 52, it begins 12 higher and closes the gap.
            if (above.block.containers.left(j + 1) == block.containers.left(j + 1))
                top = topLeft.y() - (entry.top - above.top - above.height);
        }
        // The cap at 60 percent of the width keeps the bar from running across a narrow reply; the
        // markers below use the same cap so both stay in line.
        const qreal x = topLeft.x() + qMin(indentOf(block, j), entry.width * 0.6) + 1;
        painter.fillRect(QRectF(x, top, 3, topLeft.y() + entry.height - top), quoteBar());
    }
    const QColor textColour = block.quoteDepth() > 0 ? Theme::secondary() : colour;

    // Markers of outer items (or of an item whose first block is not text).
    for (const MarkdownDocument::Marker &marker : block.markers) {
        // Past the deepest indent, markers would only pile up on one spot.
        const QFontMetricsF metrics(m_font);
        // A block's own marker is part of its shown text and is drawn with the pieces. It is
        // recognised by address, so the loop must go over references, not copies.
        if (&marker == block.ownMarker() || marker.container >= maxIndentLevels
            || !shows(topLeft.y(), metrics.height()))
            continue;
        // The marker ends one space before the place where its item's content starts, so markers
        // of different widths line up on the right.
        const qreal right = topLeft.x() + qMin(indentOf(block, marker.container + 1), entry.width * 0.6);
        const qreal width = metrics.horizontalAdvance(marker.text + u' ');
        painter.setFont(m_font);
        painter.setPen(Theme::secondary());
        painter.drawText(QPointF(right - width, topLeft.y() + metrics.ascent()), marker.text);
    }

    switch (block.kind) {
    case Kind::paragraph:
    case Kind::heading: {
        painter.setPen(textColour);
        paintPieces(painter, entry, topLeft, clip, marks);
        const MarkdownDocument::Marker *marker = block.ownMarker();
        // Null while the first piece has no layout; the box of a task is then left out, as there
        // is no line to place it on.
        const QTextLayout *first = entry.pieces.empty() ? nullptr : entry.pieces.front().layout.get();
        if (marker && marker->task != MarkdownDocument::Task::none && first && first->lineCount() > 0) {
            const QTextLine line = first->lineAt(0);
            const qreal left = line.cursorToX(0);
            const qreal right = line.cursorToX(int(marker->text.size()));
            const qreal side = qMin(unit * 0.85, line.height());
            // Centres the box on the characters of the marker, in both directions. A marker from x
            // 20 to 40 with a side of 14 puts the box at 23.
            const QRectF box(topLeft.x() + (left + right - side) / 2,
                topLeft.y() + line.y() + (line.height() - side) / 2, side, side);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            if (marker->task == MarkdownDocument::Task::done) {
                painter.fillPath(shape, Theme::cyan());
                QPen tick(Theme::canvas(), 1.6);
                tick.setCapStyle(Qt::RoundCap);
                tick.setJoinStyle(Qt::RoundJoin);
                painter.setPen(tick);
                painter.drawPolyline(QPolygonF({ box.topLeft() + QPointF(side * 0.25, side * 0.52),
                    box.topLeft() + QPointF(side * 0.43, side * 0.7),
                    box.topLeft() + QPointF(side * 0.76, side * 0.32) }));
            } else {
                painter.setPen(QPen(Theme::secondary(), 1.2));
                painter.drawPath(shape);
            }
            painter.restore();
        }
        break;
    }
    case Kind::code: {
        const QRectF box = entry.box.translated(topLeft.x(), topLeft.y());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        painter.fillPath(shape, fill());
        painter.restore();
        const QFontMetricsF metrics(detailFont());
        // Centres the line of small text in the strip above the code, whose height is the y of the
        // text origin; the language and the button label share this baseline.
        const qreal baseline = topLeft.y() + (entry.textOrigin.y() - metrics.height()) / 2 + metrics.ascent();
        painter.setFont(detailFont());
        painter.setPen(Theme::secondary());
        const bool header = shows(topLeft.y(), entry.textOrigin.y());
        if (header && !block.language.isEmpty()) {
            // The language gets at most half the box, so a long name is cut with an ellipsis
            // before it reaches the button.
            const qreal room = box.width() / 2;
            painter.drawText(QPointF(box.left() + codePadding, baseline),
                metrics.elidedText(block.language, Qt::ElideRight, room));
        }
        const bool copied = m_copiedBlock == int(index);
        const QString label = copied ? QStringLiteral("已复制") : QStringLiteral("复制");
        painter.setPen(copied ? Theme::secondary() : Theme::cyan());
        if (header && m_showsCopyButtons)
            painter.drawText(
                QPointF(box.right() - codePadding - metrics.horizontalAdvance(label), baseline), label);
        // The label changed the pen, so it is set again before the code is drawn. Code takes the
        // plain colour even inside a quote, where other text is dimmed.
        painter.setPen(colour);
        paintPieces(painter, entry, topLeft, clip, marks);
        break;
    }
    case Kind::rule: {
        // Rounding down keeps the line one pixel high on a whole offset within the block: a height
        // of 9 puts it at 4.
        const qreal y = topLeft.y() + qFloor(entry.height / 2.0);
        painter.fillRect(QRectF(topLeft.x() + entry.left, y, entry.width - entry.left, 1), Theme::stroke());
        break;
    }
    case Kind::table: {
        painter.save();
        // Set before the painter is moved by the scroll, so the window onto the table stays in
        // place while the cells slide under it. The extra pixel above and below leaves room for
        // the outline.
        painter.setClipRect(
            QRectF(topLeft.x() + entry.left, topLeft.y() - 1, entry.width - entry.left, entry.height + 2),
            Qt::IntersectClip);
        painter.translate(-entry.scroll, 0);
        QColor headerFill = fill();
        headerFill.setAlphaF(headerFill.alphaF() * 0.6f);
        for (const Cell &cell : entry.cells) {
            const QRectF rect = cell.rect.translated(topLeft);
            if (!shows(rect.top(), rect.height()))
                continue;
            if (cell.header)
                painter.fillRect(rect, headerFill);
            painter.setPen(textColour);
            // Marks are asked for by offset in the document, so the block's and the cell's offsets
            // are added together.
            cell.layout->draw(&painter, rect.topLeft() + QPointF(cellPaddingX, cellPaddingY),
                marks.formats(entry.offset + cell.offset, int(cell.text->text.size())));
        }
        // Thin borders: the outline, then the inner lines.
        const QRectF box = entry.box.translated(topLeft);
        painter.save();
        painter.setPen(QPen(Theme::stroke(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, 0.5));
        // Each cell draws just its left and top edges, and not where they meet the outline, so an
        // edge shared by two cells is not drawn twice. This comes after the fills, which would
        // otherwise cover the lines.
        for (const Cell &cell : entry.cells) {
            const QRectF rect = cell.rect.translated(topLeft);
            if (rect.left() > box.left() + 1)
                painter.drawLine(
                    QPointF(rect.left() + 0.5, rect.top()), QPointF(rect.left() + 0.5, rect.bottom()));
            if (rect.top() > box.top() + 1)
                painter.drawLine(
                    QPointF(rect.left(), rect.top() + 0.5), QPointF(rect.right(), rect.top() + 0.5));
        }
        painter.restore();
        if (entry.clipped) {
            // More columns than fit: say so at the right edge.
            painter.setFont(m_font);
            painter.setPen(Theme::secondary());
            painter.drawText(
                QPointF(box.right() + 4, box.top() + QFontMetricsF(m_font).ascent() + cellPaddingY),
                QStringLiteral("…"));
        }
        // Ends the clip and the sideways shift together. The scroll bar below must come after
        // this, or it would move along with the table.
        painter.restore();
        if (entry.scrollable > 0) {
            // Where the visible part sits in the whole width.
            const qreal track = entry.width - entry.left;
            const qreal whole = track + entry.scrollable;
            // The thumb takes the same share of the track as the visible part takes of the whole
            // table. A track of 300 with 100 to scroll gives a thumb 225 wide, which starts at 75
            // and ends at 300 when scrolled fully.
            const QRectF thumb(topLeft.x() + entry.left + track * entry.scroll / whole,
                topLeft.y() + entry.height - scrollBarSpace + 3, track * track / whole, 3);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::strongStroke());
            painter.drawRoundedRect(thumb, 1.5, 1.5);
            painter.restore();
        }
        break;
    }
    }
}

// Draws the pieces that have a layout and meet the clip. Pieces run from top to bottom, so the
// first one below the clip ends the loop; one without a layout leaves its space blank.
void MarkdownLayout::paintPieces(QPainter &painter, const Entry &entry, const QPointF &topLeft,
    const QRectF &clip, const TextMarks &marks) const
{
    const QPointF origin = topLeft + entry.textOrigin;
    for (const Piece &piece : entry.pieces) {
        if (origin.y() + piece.top > clip.bottom())
            break;
        if (!piece.layout || origin.y() + piece.top + piece.height < clip.top())
            continue;
        TextBlock::drawLines(*piece.layout, painter, origin + QPointF(0, piece.top),
            marks.formats(entry.offset + piece.from, piece.to - piece.from), clip);
    }
}

// --- Page breaks ------------------------------------------------------------------

int MarkdownLayout::pageBreakBefore(int y) const
{
    // Finds the block at y, lists the stretches of it that must stay whole, and moves y up to the
    // top of the stretch it would cut. If one stretch is taller than a page, the result can lie at
    // or above that page's start, so a caller that steps through pages must make sure it still
    // moves on.
    if (m_entries.empty() || y <= 0)
        return qMax(0, y);
    if (y >= m_height)
        return y;
    const Entry &entry = *m_entries[entryAt(y)];
    const qreal local = y - entry.top;
    if (local >= entry.height)
        return y; // in the space below the block
    // The spans of the block that must stay whole, top to bottom.
    std::vector<std::pair<qreal, qreal>> spans;
    switch (entry.block.kind) {
    case Kind::paragraph:
    case Kind::heading:
    case Kind::code:
        if (entry.block.kind == Kind::code)
            spans.emplace_back(0, entry.textOrigin.y()); // the language and button line
        for (const Piece &piece : entry.pieces) {
            const qreal pieceTop = entry.textOrigin.y() + piece.top;
            if (!piece.layout) {
                // Where the lines fall is unknown without a layout, so the whole piece counts as
                // one stretch.
                spans.emplace_back(pieceTop, pieceTop + piece.height);
                continue;
            }
            for (int i = 0; i < piece.layout->lineCount(); ++i) {
                const QTextLine line = piece.layout->lineAt(i);
                spans.emplace_back(pieceTop + line.y(), pieceTop + line.y() + line.height());
            }
        }
        break;
    case Kind::table:
        // One stretch per row: a cell counts when its top is lower than that of the row before, so
        // the other cells of the same row add nothing.
        for (const Cell &cell : entry.cells) {
            if (spans.empty() || cell.rect.top() > spans.back().first)
                spans.emplace_back(cell.rect.top(), cell.rect.bottom());
        }
        break;
    case Kind::rule:
        spans.emplace_back(0, entry.height);
        break;
    }
    for (const auto &[top, bottom] : spans) {
        if (local < top)
            return y; // between two lines
        if (local < bottom)
            return entry.top + qFloor(top);
    }
    // Below the last stretch but still inside the block, such as in the padding under code,
    // nothing is cut.
    return y;
}
