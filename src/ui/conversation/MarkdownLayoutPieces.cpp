// Measuring a reply's blocks: long text cut into pieces with a layout each,
// estimated heights for what is not laid out yet, and places in the text that
// keep to their text as estimates become heights.
#include "ui/conversation/MarkdownLayoutEntry.h"
#include "ui/conversation/TextBlock.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>

using namespace MarkdownLook;

namespace {

// About this many characters of a block share one layout: a screenful takes a
// few pieces, and a piece costs well under a millisecond to lay out.
constexpr int pieceLength = 2048;

// Where a long text is cut into pieces: after a line feed near the target
// length, else after a space or a wide character, else anywhere outside a
// surrogate pair. The last piece is never much shorter than the others.
std::vector<std::pair<int, int>> piecesOf(const QString &text)
{
    std::vector<std::pair<int, int>> pieces;
    const int size = int(text.size());
    int from = 0;
    while (size - from > pieceLength + pieceLength / 2) {
        const int limit = from + pieceLength;
        const int earliest = limit - pieceLength / 4;
        int cut = -1;
        for (int i = limit; i > earliest && cut < 0; --i) {
            if (text[i - 1] == u'\n')
                cut = i;
        }
        for (int i = limit; i > earliest && cut < 0; --i) {
            const QChar c = text[i - 1];
            if (c.isSpace() || (c.unicode() >= 0x2E80 && !c.isSurrogate()))
                cut = i;
        }
        if (cut < 0)
            cut = text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
        pieces.emplace_back(from, cut);
        from = cut;
    }
    pieces.emplace_back(from, size);
    return pieces;
}

qreal codeHeader()
{
    return QFontMetricsF(detailFont()).height() + 10;
}

} // namespace

void MarkdownLayout::measureEntry(Entry &entry, int width)
{
    entry.width = width;
    entry.exact = false;
    entry.cells.clear();
    entry.clipped = false;
    const Block &block = entry.block;
    // Keep at least 40% of the width for the text however deep the nesting.
    entry.left = qMin(indentOf(block, int(block.containers.size())), width * 0.6);
    switch (block.kind) {
    case Kind::paragraph:
    case Kind::heading:
    case Kind::code: {
        if (entry.pieces.empty()) {
            for (const auto &[from, to] : piecesOf(entry.shown))
                entry.pieces.push_back(Piece { from, to, {}, {}, 0, 0 });
        }
        const bool code = block.kind == Kind::code;
        const MarkdownDocument::Marker *marker = code ? nullptr : block.ownMarker();
        entry.prefix = marker ? int(marker->text.size()) + 1 : 0;
        entry.textOrigin = code ? QPointF(entry.left + codePadding, codeHeader()) : QPointF(0, 0);
        const int available
            = qMax(1, qFloor(code ? width - entry.left - 2 * codePadding : width - entry.left));
        const QFont font = fontOf(block);
        for (Piece &piece : entry.pieces) {
            piece.layout.reset();
            piece.height = TextBlock::estimateHeight(
                entry.shown.mid(piece.from, piece.to - piece.from), available, font);
        }
        adoptGrown(entry);
        settle(entry);
        break;
    }
    case Kind::table: {
        const qreal row = QFontMetricsF(m_font).height() + 2 * cellPaddingY;
        entry.box = QRectF();
        entry.scrollable = 0;
        entry.height = qCeil(row * qreal(block.rows.size())) + 1;
        break;
    }
    case Kind::rule:
        entry.height = qRound(em(m_font));
        entry.exact = true;
        ++m_blocksLaidOut;
        break;
    }
}

void MarkdownLayout::adoptGrown(Entry &entry)
{
    if (!entry.grown)
        return;
    const std::unique_ptr<Entry> grown = std::move(entry.grown);
    if (grown->width != entry.width || grown->block.kind != entry.block.kind
        || grown->block.level != entry.block.level || grown->left != entry.left
        || grown->prefix != entry.prefix)
        return;
    format(entry);
    // Leading pieces with the same text and formats lay out the same; a piece
    // that ended the block did not end its text with a line feed.
    for (size_t i = 0; i + 1 < entry.pieces.size() && i + 1 < grown->pieces.size(); ++i) {
        Piece &piece = entry.pieces[i];
        Piece &old = grown->pieces[i];
        if (!old.layout || old.from != piece.from || old.to != piece.to || old.formats != piece.formats
            || QStringView(entry.shown).mid(piece.from, piece.to - piece.from)
                != QStringView(grown->shown).mid(old.from, old.to - old.from))
            break;
        piece.layout = std::move(old.layout);
        piece.height = old.height;
    }
}

void MarkdownLayout::settle(Entry &entry)
{
    if (entry.pieces.empty())
        return;
    qreal y = 0;
    for (Piece &piece : entry.pieces) {
        piece.top = y;
        y += piece.height;
    }
    if (entry.block.kind == Kind::code) {
        entry.height = qCeil(entry.textOrigin.y() + y + codePadding);
        entry.box = QRectF(entry.left, 0, entry.width - entry.left, entry.height);
    } else {
        entry.height = qCeil(y);
    }
}

void MarkdownLayout::layoutWhole(Entry &entry)
{
    if (entry.block.kind == Kind::table) {
        layoutTable(entry, entry.width, entry.left);
    } else {
        for (size_t i = 0; i < entry.pieces.size(); ++i) {
            if (!entry.pieces[i].layout)
                layoutPiece(entry, i);
        }
        settle(entry);
    }
    entry.exact = true;
    ++m_blocksLaidOut;
}

bool MarkdownLayout::layoutWithin(Entry &entry, qreal top, qreal bottom)
{
    if (entry.block.kind != Kind::paragraph && entry.block.kind != Kind::heading
        && entry.block.kind != Kind::code) {
        layoutWhole(entry);
        return true;
    }
    bool changed = false;
    bool whole = true;
    const qreal origin = entry.textOrigin.y();
    for (size_t i = 0; i < entry.pieces.size(); ++i) {
        const Piece &piece = entry.pieces[i];
        if (piece.layout)
            continue;
        if (origin + piece.top < bottom && origin + piece.top + qMax<qreal>(1, piece.height) > top) {
            layoutPiece(entry, i);
            changed = true;
        } else {
            whole = false;
        }
    }
    if (changed)
        settle(entry);
    if (whole) {
        entry.exact = true;
        ++m_blocksLaidOut;
    }
    return changed;
}

void MarkdownLayout::format(Entry &entry)
{
    if (entry.formatted)
        return;
    entry.formatted = true;
    const Block &block = entry.block;
    if (block.kind == Kind::code)
        return;
    QList<QTextLayout::FormatRange> ranges
        = shifted(InlineMarkdown::formats(block.text, fontOf(block), Theme::cyan(), fill()), entry.prefix);
    if (const MarkdownDocument::Marker *marker = block.ownMarker()) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(marker->text.size());
        // A task's box is drawn over its invisible marker.
        range.format.setForeground(
            marker->task == MarkdownDocument::Task::none ? Theme::secondary() : QColor(Qt::transparent));
        ranges.prepend(range);
    }
    // Each piece takes the part of every range that falls in it.
    std::vector<Piece> &pieces = entry.pieces;
    for (const QTextLayout::FormatRange &range : std::as_const(ranges)) {
        const int end = range.start + range.length;
        auto it = std::upper_bound(pieces.begin(), pieces.end(), range.start,
            [](int value, const Piece &piece) { return value < piece.from; });
        if (it != pieces.begin())
            --it;
        for (; it != pieces.end() && it->from < end; ++it) {
            QTextLayout::FormatRange part = range;
            part.start = qMax(range.start, it->from) - it->from;
            part.length = qMin(end, it->to) - qMax(range.start, it->from);
            if (part.length > 0)
                it->formats.append(part);
        }
    }
}

void MarkdownLayout::layoutPiece(Entry &entry, size_t index)
{
    format(entry);
    ++m_piecesLaidOut;
    Piece &piece = entry.pieces[index];
    const Block &block = entry.block;
    const bool code = block.kind == Kind::code;
    const QFont font = fontOf(block);
    const QFontMetricsF metrics(font);
    QString text = layoutTextOf(entry.shown.mid(piece.from, piece.to - piece.from));
    // A piece cut after a line feed ends its line; as a space the feed does
    // so without starting an empty line below.
    if (index + 1 < entry.pieces.size() && text.endsWith(QChar::LineSeparator))
        text.back() = u' ';
    piece.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(wrapModeFor(text));
    if (code)
        option.setTabStopDistance(metrics.horizontalAdvance(QLatin1Char(' ')) * 4);
    piece.layout->setTextOption(option);
    piece.layout->setCacheEnabled(true);
    piece.layout->setFormats(piece.formats);
    const qreal left = entry.left;
    if (code) {
        // Long lines wrap rather than scroll: the whole line stays readable in
        // a painted view, and continued rows are indented so the wrap shows.
        const qreal available = entry.width - left - 2 * codePadding;
        const qreal continued = metrics.horizontalAdvance(QStringLiteral("  "));
        piece.layout->beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = piece.layout->createLine();
            if (!line.isValid())
                break;
            const int at = piece.from + line.textStart();
            const bool wrapped = at > 0 && entry.shown[at - 1] != u'\n';
            line.setLineWidth(qMax<qreal>(1, wrapped ? available - continued : available));
            line.setPosition(QPointF(wrapped ? continued : 0, y));
            y += line.height();
        }
        piece.layout->endLayout();
        piece.height = y;
        return;
    }
    // The marker hangs left of the text, so wrapped lines align with the text.
    const bool marked = index == 0 && entry.prefix > 0;
    const qreal hang = marked ? metrics.horizontalAdvance(entry.shown.left(entry.prefix)) : 0;
    const qreal available = entry.width - left;
    const qreal start = qMax<qreal>(0, left - hang);
    piece.height = placeLines(*piece.layout, available, [&](int line) {
        return line == 0 && marked ? std::pair<qreal, qreal>(start, available + (left - start))
                                   : std::pair<qreal, qreal>(left, available);
    });
}

const MarkdownLayout::Piece *MarkdownLayout::pieceAt(const Entry &entry, qreal y)
{
    if (entry.pieces.empty())
        return nullptr;
    auto after = std::upper_bound(entry.pieces.begin(), entry.pieces.end(), y,
        [](qreal value, const Piece &piece) { return value < piece.top; });
    return after == entry.pieces.begin() ? &entry.pieces.front() : &*std::prev(after);
}

MarkdownLayout::Spot MarkdownLayout::spotAt(qreal y) const
{
    if (m_entries.empty() || y >= m_height)
        return { m_entries.size(), -1, y - m_height, 0, true };
    if (y < 0)
        return { 0, -1, y, 0, true };
    const size_t index = entryAt(y);
    const Entry &entry = *m_entries[index];
    Spot spot { index, -1, y - entry.top, 0, true };
    const qreal inText = spot.within - entry.textOrigin.y();
    const Piece *piece = pieceAt(entry, inText);
    if (piece && inText >= piece->top && inText < piece->top + piece->height) {
        spot.piece = int(piece - entry.pieces.data());
        spot.within = inText - piece->top;
        spot.height = piece->height;
        spot.exact = bool(piece->layout);
    }
    return spot;
}

qreal MarkdownLayout::yOf(const Spot &spot) const
{
    if (spot.entry >= m_entries.size())
        return m_height + spot.within;
    const Entry &entry = *m_entries[spot.entry];
    if (spot.piece < 0)
        return entry.top + spot.within;
    const Piece &piece = entry.pieces[size_t(spot.piece)];
    // In a piece that was estimated, the spot keeps its share of the height.
    const qreal within
        = spot.exact || spot.height <= 0 ? spot.within : spot.within * piece.height / spot.height;
    return entry.top + entry.textOrigin.y() + piece.top + within;
}
