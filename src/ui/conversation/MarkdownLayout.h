#pragma once

#include "ui/conversation/MarkdownDocument.h"
#include "ui/conversation/TextMarks.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// A Markdown reply laid out and painted without widgets: one layout per block,
// made when the reply is laid out at a width and kept until the width or the
// block changes. A growing reply parses again only the part after the last
// place where its blocks are settled, and lays out again only the blocks that
// changed.
//
// Offsets count characters of the document's shown text (blocks joined by one
// line feed).
class MarkdownLayout
{
public:
    explicit MarkdownLayout(const QFont &font);
    ~MarkdownLayout();
    MarkdownLayout(const MarkdownLayout &) = delete;
    MarkdownLayout &operator=(const MarkdownLayout &) = delete;

    // False when the text is not accepted as Markdown; nothing changes then.
    bool setText(const QString &text);
    const QString &source() const { return m_source; }
    int blockCount() const { return int(m_entries.size()); }
    const MarkdownDocument::Block &block(int index) const;
    QList<MarkdownDocument::Block> blocks() const;
    // Where the settled blocks end in the source; parsing starts there next time.
    qsizetype settledLength() const { return m_settledLength; }

    // Lays out the whole document at a width; returns the height.
    int layout(int width);
    // Lays out only what meets [top, bottom) and estimates the height of the
    // rest, so a huge reply costs what its visible part costs. As parts above
    // the anchor (a y in the layout) get their real heights, the anchor and
    // the range move with the text that was there.
    int layout(int width, int top, int bottom, int *anchor = nullptr);
    // Whether the whole document is laid out at the width.
    bool isLaidOut(int width) const
    {
        return m_width == width && m_complete;
    }
    int height() const { return m_height; }
    // Blocks laid out since construction (tests see what a change costs).
    int blocksLaidOut() const { return m_blocksLaidOut; }
    // Pieces of long blocks laid out since construction, likewise.
    int piecesLaidOut() const { return m_piecesLaidOut; }

    QString shownText() const;
    int length() const;
    QString shownText(int from, int to) const;

    void paint(QPainter &painter, const QPointF &origin, const QRectF &clip, const QColor &colour,
        const TextMarks &marks) const;
    int offsetAt(const QPointF &point) const;
    std::optional<QUrl> linkAt(const QPointF &point) const;
    // The lowest place at or above y (from the layout's top) where a page can
    // end without cutting a line of text, a code line or a table row.
    int pageBreakBefore(int y) const;

    // A link of the document: the range of its text in the shown text.
    struct Link
    {
        int from = 0;
        int to = 0;
        QUrl url;
    };
    // The links that open, in reading order; needs no layout.
    QList<Link> links() const;
    // Rectangles around a range of the shown text, one per line it covers,
    // relative to the layout; none before a layout.
    QList<QRectF> rangeRects(int from, int to) const;

    // The code block whose copy button is at a point, relative to the layout.
    std::optional<int> copyButtonAt(const QPointF &point) const;
    QRectF copyButtonRect(int block) const;
    // Scrolls the table at a point sideways, when it is wider than the bubble.
    bool scrollTableAt(const QPointF &point, qreal by);
    qreal tableScroll(int block) const;
    // The block whose button shows that its code was copied; -1 for none.
    void setCopiedBlock(int block) { m_copiedBlock = block; }
    int copiedBlock() const { return m_copiedBlock; }
    // Whether code blocks show their copy button; on paper they do not.
    void setShowsCopyButtons(bool shows) { m_showsCopyButtons = shows; }

private:
    struct Cell;
    struct Piece;
    struct Entry;
    // A place in the text, which keeps to its text as estimates become heights.
    struct Spot
    {
        size_t entry = 0;
        int piece = -1;
        qreal within = 0;
        qreal height = 0;
        bool exact = true;
    };

    void measure(int width);
    void measureEntry(Entry &entry, int width);
    void place();
    void adoptGrown(Entry &entry);
    static void settle(Entry &entry);
    void layoutWhole(Entry &entry);
    bool layoutWithin(Entry &entry, qreal top, qreal bottom);
    void layoutPiece(Entry &entry, size_t index);
    void format(Entry &entry);
    QFont fontOf(const MarkdownDocument::Block &block) const;
    void layoutTable(Entry &entry, int width, qreal left);
    static const Piece *pieceAt(const Entry &entry, qreal y);
    Spot spotAt(qreal y) const;
    qreal yOf(const Spot &spot) const;
    qreal indentOf(const MarkdownDocument::Block &block, int containers) const;
    int spacingBefore(size_t index) const;
    size_t entryAt(qreal y) const;
    int offsetIn(const Entry &entry, const QPointF &point) const;
    void paintEntry(QPainter &painter, const Entry &entry, const QPointF &origin, const QRectF &clip,
        const QColor &colour, const TextMarks &marks, size_t index) const;
    void paintPieces(QPainter &painter, const Entry &entry, const QPointF &topLeft, const QRectF &clip,
        const TextMarks &marks) const;
    void reshape(size_t from);

    QFont m_font;
    QString m_source;
    qsizetype m_settledLength = 0;
    size_t m_settledBlocks = 0;
    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_width = -1;
    size_t m_dirtyFrom = 0;
    bool m_placed = false; // whether the blocks' tops and the height are current
    bool m_complete = false; // whether every block is laid out, none estimated
    int m_height = 0;
    int m_blocksLaidOut = 0;
    int m_piecesLaidOut = 0;
    int m_copiedBlock = -1;
    bool m_showsCopyButtons = true;
};
