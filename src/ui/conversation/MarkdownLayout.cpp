/*
 * Keeps one entry per Markdown block and works out where each stands for a given width. setText()
 * parses only what follows the settled part of a growing text and reuses entries whose blocks
 * stayed equal. measure() then gives changed entries a height for the width and place() stacks
 * them. layout() replaces provisional heights with exact ones, for the whole document or just for
 * a visible range. Offsets into the shown text are kept by reshape(), and tops by place(), so a
 * change of text or height must be followed by the matching one.
 */
#include "ui/conversation/MarkdownLayout.h"

#include "ui/conversation/MarkdownLayoutEntry.h"

#include <QFontMetricsF>
#include <QTextCharFormat>
#include <QTextOption>
#include <algorithm>
#include <functional>
#include <limits>

using namespace MarkdownLook;

MarkdownLayout::MarkdownLayout(const QFont &font) : m_font(font)
{ }

// Defined here because destroying the entries needs Entry as a complete type.
MarkdownLayout::~MarkdownLayout() = default;

QList<Block> MarkdownLayout::blocks() const
{
    QList<Block> blocks;
    blocks.reserve(qsizetype(m_entries.size()));
    for (const auto &entry : m_entries)
        blocks.append(entry->block);
    return blocks;
}

// Returns false before anything is changed when the text can't be parsed, so the previous document
// stays as it was.
bool MarkdownLayout::setText(const QString &text)
{
    if (!m_entries.empty() && text == m_source)
        return true;
    if (!MarkdownDocument::accepts(text))
        return false;
    // The settled blocks stay when the text only grew after them; a link
    // reference anywhere can change them, so such a text is read whole.
    qsizetype settled = m_settledLength;
    size_t settledBlocks = m_settledBlocks;
    const bool references = MarkdownDocument::mayDefineReferences(text);
    // The settled part is only good while the new text begins with exactly the same characters; an
    // edit inside it starts again from 0.
    if (settled > text.size() || QStringView(text).left(settled) != QStringView(m_source).left(settled)
        || references) {
        settled = 0;
        settledBlocks = 0;
    }
    // Kept apart from settledBlocks, which may grow below: the tail was parsed from the old cut,
    // so its blocks follow this many entries.
    const size_t settledFrom = settledBlocks;
    const QStringView view(text);
    std::optional<QList<Block>> tail = MarkdownDocument::parse(view.mid(settled));
    if (!tail)
        return false;
    // Finding where the blocks settle costs two more parses; a text set for
    // the first time is most likely a stored reply that never grows, so that
    // waits until the text does grow.
    const bool grows = !m_source.isEmpty();
    const qsizetype boundary
        = references || !grows ? -1 : MarkdownDocument::lastSettledBoundary(view, settled);
    if (boundary > settled) {
        // Only a cut both halves agree with is taken.
        std::optional<QList<Block>> before = MarkdownDocument::parse(view.mid(settled, boundary - settled));
        std::optional<QList<Block>> after = MarkdownDocument::parse(view.mid(boundary));
        if (before && after && before->size() + after->size() == tail->size()
            && std::equal(before->begin(), before->end(), tail->begin())
            && std::equal(after->begin(), after->end(), tail->begin() + before->size())) {
            // When "a\n\nb\n" grows to "a\n\nb\nc\n", the boundary is 3: one block before, one
            // after, two in the tail. From then on parsing starts at 3 with one settled block.
            settled = boundary;
            settledBlocks += size_t(before->size());
        }
    }
    // The document: the settled entries it started from, then the tail's blocks;
    // entries of the tail that did not change keep their layouts.
    const size_t kept = std::min(settledFrom, m_entries.size());
    std::vector<std::unique_ptr<Entry>> entries;
    entries.reserve(kept + size_t(tail->size()));
    for (size_t i = 0; i < kept; ++i)
        entries.push_back(std::move(m_entries[i]));
    size_t firstChanged = std::numeric_limits<size_t>::max();
    for (qsizetype j = 0; j < tail->size(); ++j) {
        const size_t index = entries.size();
        // Blocks are compared by position, so one inserted in the middle makes those after it new
        // unless they happen to be equal.
        if (index < m_entries.size() && m_entries[index]->block == (*tail)[j]) {
            entries.push_back(std::move(m_entries[index]));
            continue;
        }
        firstChanged = std::min(firstChanged, index);
        auto entry = std::make_unique<Entry>();
        entry->block = std::move((*tail)[j]);
        entry->shown = entry->block.shownText();
        // An entry that was split into pieces and whose text only got longer is handed to its
        // successor. Its own predecessor is dropped first, so the chain stays one deep however
        // often the text grows.
        if (index < m_entries.size() && m_entries[index]->pieces.size() > 1
            && entry->shown.startsWith(m_entries[index]->shown)) {
            entry->grown = std::move(m_entries[index]);
            entry->grown->grown.reset();
        }
        entries.push_back(std::move(entry));
    }
    // With 3 old and 4 new entries and no difference among the first 3, this gives 3. When blocks
    // only vanished from the end it is the new count, and m_placed alone makes measure() stack
    // again.
    firstChanged = std::min({ firstChanged, entries.size(), m_entries.size() });
    m_entries = std::move(entries);
    m_source = text;
    m_settledLength = settled;
    m_settledBlocks = settledBlocks;
    // Several texts may be set before the next measure(), so the earliest change is kept.
    m_dirtyFrom = std::min(m_dirtyFrom, firstChanged);
    m_placed = false;
    m_complete = false;
    if (m_copiedBlock >= int(m_entries.size()))
        m_copiedBlock = -1;
    reshape(0);
    return true;
}

// Each entry starts one past the end of the one before, for the line feed that
// MarkdownDocument::shownText() puts between blocks: texts of 2 and 1 characters start at 0 and 3.
void MarkdownLayout::reshape(size_t from)
{
    int offset = from > 0 && from <= m_entries.size()
        ? m_entries[from - 1]->offset + int(m_entries[from - 1]->shown.size()) + 1
        : 0;
    for (size_t i = from; i < m_entries.size(); ++i) {
        m_entries[i]->offset = offset;
        offset += int(m_entries[i]->shown.size()) + 1;
    }
}

// Sums the first `containers` levels only, so a caller can ask for the edge of an outer quote or
// item. Levels past maxIndentLevels add nothing, which keeps deep nesting from using up the width.
// With an em of 10, a quote holding an item gives 10 + 16 = 26.
qreal MarkdownLayout::indentOf(const Block &block, int containers) const
{
    const qreal unit = em(m_font);
    qreal indent = 0;
    for (int i = 0; i < containers && i < maxIndentLevels && i < block.containers.size(); ++i)
        indent += block.containers[i] == MarkdownDocument::quote ? qRound(unit) : qRound(unit * 1.6);
    return indent;
}

// With an em of 10 the gap is 9 above a heading, 3 between items and 6 elsewhere. Only the first
// block of an item has markers, so a second paragraph in the same item gets the full 6.
int MarkdownLayout::spacingBefore(size_t index) const
{
    if (index == 0)
        return 0;
    const Block &block = m_entries[index]->block;
    const Block &previous = m_entries[index - 1]->block;
    const qreal unit = em(m_font);
    if (block.kind == Kind::heading)
        return qRound(unit * 0.9);
    // Items of one list sit closer together than paragraphs.
    if (!block.markers.isEmpty() && block.containers.contains(MarkdownDocument::item)
        && previous.containers.contains(MarkdownDocument::item) && block.kind == Kind::paragraph
        && previous.kind == Kind::paragraph)
        return qRound(unit * 0.3);
    return qRound(unit * 0.6);
}

void MarkdownLayout::measure(int width)
{
    // A new width makes every height doubtful, so all entries are gone through again.
    if (width != m_width) {
        m_width = width;
        m_dirtyFrom = 0;
        m_complete = false;
    }
    if (m_placed && m_dirtyFrom == m_entries.size())
        return;
    for (size_t i = m_dirtyFrom; i < m_entries.size(); ++i) {
        // An entry that kept its layout through setText() already fits this width and is skipped.
        if (m_entries[i]->width != width)
            measureEntry(*m_entries[i], width);
    }
    m_dirtyFrom = m_entries.size();
    place();
}

// Has to run again after any height changes, since the tops of all later entries depend on it.
void MarkdownLayout::place()
{
    int top = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        top += spacingBefore(i);
        m_entries[i]->top = top;
        top += m_entries[i]->height;
    }
    m_height = top;
    m_placed = true;
}

int MarkdownLayout::layout(int width)
{
    measure(qMax(1, width));
    // Once everything is exact, nothing is done until the text or the width changes.
    if (m_complete)
        return m_height;
    for (const std::unique_ptr<Entry> &entry : m_entries) {
        if (!entry->exact)
            layoutWhole(*entry);
    }
    place();
    m_complete = true;
    return m_height;
}

// Lays out exactly only what lies between `top` and `bottom`; the height returned still contains
// provisional heights of other entries. `anchor`, when given, is a y position that is moved along
// with the text it points at.
int MarkdownLayout::layout(int width, int top, int bottom, int *anchor)
{
    measure(qMax(1, width));
    if (m_complete || m_entries.empty())
        return m_height;
    qreal from = top;
    qreal to = bottom;
    // Each pass lays out what meets the range as placed so far; real heights
    // move the range with its anchor and may bring more into it.
    for (int pass = 0; pass < 8; ++pass) {
        // Taken before any height changes: it ties the anchor to a place in the content, which can
        // be found again after place().
        const Spot spot = anchor ? spotAt(*anchor) : Spot();
        bool changed = false;
        for (size_t i = entryAt(from); i < m_entries.size() && m_entries[i]->top < to; ++i) {
            // In the line below, layoutWithin() stands left of the "||" so that it runs for each
            // entry, even after one has already changed.
            Entry &entry = *m_entries[i];
            if (!entry.exact)
                changed = layoutWithin(entry, from - entry.top, to - entry.top) || changed;
        }
        if (!changed)
            break;
        place();
        if (anchor) {
            // If an entry above the anchor turns out 40 taller, the spot lies 40 lower; the anchor
            // and both ends of the range follow, so the next pass checks the same content.
            const qreal moved = yOf(spot) - *anchor;
            *anchor = qRound(*anchor + moved);
            from += moved;
            to += moved;
        }
    }
    return m_height;
}

QFont MarkdownLayout::fontOf(const Block &block) const
{
    if (block.kind == Kind::heading)
        return headingFont(m_font, block.level);
    if (block.kind == Kind::code)
        return InlineMarkdown::codeFont(m_font);
    return m_font;
}

// Sizes the columns first, then lays out each cell and stacks the rows. Positions are relative to
// the entry's top, and the text offsets to the start of its shown text.
void MarkdownLayout::layoutTable(Entry &entry, int width, qreal left)
{
    const Block &block = entry.block;
    const qreal available = width - left;
    const QFont headerFont = Theme::font(em(m_font), QFont::DemiBold);
    const QFontMetricsF metrics(m_font);
    const QFontMetricsF headerMetrics(headerFont);
    const qreal minimum = em(m_font) * 2 + 2 * cellPaddingX;
    // Rows may differ in length, so the longest one decides.
    qsizetype columns = block.alignments.size();
    for (const auto &row : block.rows)
        columns = qMax(columns, row.size());
    // A table wider than the bubble scrolls sideways; past a hundred columns
    // the rest is left out (a sign says so), so a table of thousands of
    // columns costs what a readable one costs.
    constexpr qsizetype maxColumns = 100;
    const qsizetype shown = qBound<qsizetype>(1, columns, maxColumns);
    entry.clipped = shown < columns;
    std::vector<qreal> natural(size_t(shown), minimum);
    // No column asks for more than half the width, unless even the minimum is wider than that.
    const qreal widest = qMax(minimum, available * 0.5);
    for (qsizetype r = 0; r < block.rows.size(); ++r) {
        const QFontMetricsF &m = r == 0 ? headerMetrics : metrics;
        for (qsizetype c = 0; c < shown && c < block.rows[r].size(); ++c) {
            const QString &text = block.rows[r][c].text;
            // Long cells wrap anyway; measuring them whole is wasted time.
            const qreal w
                = text.size() > 200 ? widest : qCeil(m.horizontalAdvance(text)) + 2 * cellPaddingX + 1;
            natural[size_t(c)] = qMin(widest, qMax(natural[size_t(c)], w));
        }
    }
    // Share the width: narrow columns get what they need, wide ones split the
    // rest and wrap. When that leaves a column too narrow to read, the table
    // keeps its natural widths and scrolls instead.
    std::vector<qreal> widths(natural.size());
    std::vector<size_t> order(natural.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Going from narrow to wide lets the room a narrow column leaves over reach the wider ones.
    // With 300 to share and wishes of 50, 150 and 150, the first takes 50 of its 100, and the
    // others get 125 each.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural[a] < natural[b]; });
    qreal remaining = available - 1;
    const qreal readable = em(m_font) * 6 + 2 * cellPaddingX;
    bool squeezed = false;
    for (size_t k = 0; k < order.size(); ++k) {
        const qreal share = remaining / qreal(order.size() - k);
        widths[order[k]] = qFloor(qMin(natural[order[k]], share));
        // A column is too narrow only when it gets less than both its wish and the readable width;
        // a short column that has all it wants never forces scrolling.
        squeezed = squeezed || widths[order[k]] < qMin(natural[order[k]], readable);
        remaining -= widths[order[k]];
    }
    if (squeezed)
        widths = natural;
    // Left edge of each column, with the table's right edge as one extra value at the end.
    std::vector<qreal> xs(widths.size() + 1, left);
    for (size_t c = 0; c < widths.size(); ++c)
        xs[c + 1] = xs[c] + widths[c];

    qreal y = 0;
    int offset = 0;
    for (qsizetype r = 0; r < block.rows.size(); ++r) {
        const auto &row = block.rows[r];
        qreal rowHeight = 0;
        const size_t firstCell = entry.cells.size();
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                ++offset; // the tab between cells
            if (c < shown) {
                Cell cell;
                // Points into the entry's own block, so the rows must not change while the cells
                // exist. Moving the entry's unique_ptr is harmless, as the entry itself stays in
                // place.
                cell.text = &row[c];
                cell.offset = offset;
                cell.header = r == 0;
                const QFont &font = r == 0 ? headerFont : m_font;
                cell.layout = std::make_unique<QTextLayout>(row[c].text, font);
                QTextOption option;
                option.setWrapMode(wrapModeFor(row[c].text));
                option.setAlignment(c < block.alignments.size() ? block.alignments[c] : Qt::AlignLeft);
                cell.layout->setTextOption(option);
                cell.layout->setFormats(InlineMarkdown::formats(row[c], font, Theme::cyan(), fill()));
                const qreal h = placeLines(*cell.layout, widths[size_t(c)] - 2 * cellPaddingX, {});
                cell.rect = QRectF(xs[size_t(c)], y, widths[size_t(c)], h + 2 * cellPaddingY);
                rowHeight = qMax(rowHeight, cell.rect.height());
                entry.cells.push_back(std::move(cell));
            }
            // Counted for columns that are left out too, so later offsets still match shownText():
            // the rows "a", "bc" and "d", "e" start their cells at 0, 2, 5 and 7.
            offset += int(row[c].text.size());
        }
        // A row without cells still takes the height of one line.
        if (rowHeight == 0)
            rowHeight = metrics.height() + 2 * cellPaddingY;
        // Cells get their own height first; only when the tallest is known can the whole row be
        // stretched to it.
        for (size_t i = firstCell; i < entry.cells.size(); ++i)
            entry.cells[i].rect.setHeight(rowHeight);
        y += rowHeight;
        ++offset; // the line feed between rows
    }
    entry.box = QRectF(left, 0, xs.back() - left, y);
    entry.textOrigin = QPointF(0, 0);
    entry.height = qCeil(y) + 1;
    // How far the table reaches past the available width, plus an em of room for the sign when
    // columns were left out: a box of 500 in 300 scrolls by 200, or by 210 with an em of 10.
    entry.scrollable = qMax<qreal>(0, entry.box.width() + (entry.clipped ? em(m_font) : 0) - available);
    // Keeps the reader's position when the table is laid out again, as far as the new width
    // allows.
    entry.scroll = qBound<qreal>(0, entry.scroll, entry.scrollable);
    if (entry.scrollable > 0)
        entry.height += scrollBarSpace;
}

// Takes a point in document coordinates and relies on the entries being placed. True means a
// scrollable table lies there, even when it is already at its end and doesn't move.
bool MarkdownLayout::scrollTableAt(const QPointF &point, qreal by)
{
    if (m_entries.empty() || point.y() < 0 || point.y() >= m_height)
        return false;
    Entry &entry = *m_entries[entryAt(point.y())];
    // The last test leaves out the gap below the table, which entryAt() may count to the entry
    // above it.
    if (entry.block.kind != Kind::table || entry.scrollable <= 0 || point.y() >= entry.top + entry.height)
        return false;
    entry.scroll = qBound<qreal>(0, entry.scroll + by, entry.scrollable);
    return true;
}

qreal MarkdownLayout::tableScroll(int block) const
{
    // at() throws for an index out of range; a negative one turns into a huge size_t and is caught
    // the same way.
    return m_entries.at(size_t(block))->scroll;
}

// The reference lasts only as long as its entry, which the next setText() may replace.
const MarkdownDocument::Block &MarkdownLayout::block(int index) const
{
    return m_entries.at(size_t(index))->block;
}
