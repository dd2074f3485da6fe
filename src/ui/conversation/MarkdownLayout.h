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

    int layout(int width);
    bool isLaidOut(int width) const
    {
        return m_width == width && m_placed && m_dirtyFrom == m_entries.size();
    }
    int height() const { return m_height; }
    // Blocks laid out since construction (tests see what a change costs).
    int blocksLaidOut() const { return m_blocksLaidOut; }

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
    struct Entry;

    void layoutEntry(Entry &entry, int width);
    void layoutText(Entry &entry, int width, qreal left);
    void layoutCode(Entry &entry, int width, qreal left);
    void layoutTable(Entry &entry, int width, qreal left);
    qreal indentOf(const MarkdownDocument::Block &block, int containers) const;
    int spacingBefore(size_t index) const;
    size_t entryAt(qreal y) const;
    int offsetIn(const Entry &entry, const QPointF &point) const;
    void paintEntry(QPainter &painter, const Entry &entry, const QPointF &origin, const QRectF &clip,
        const QColor &colour, const TextMarks &marks, size_t index) const;
    void reshape(size_t from);

    QFont m_font;
    QString m_source;
    qsizetype m_settledLength = 0;
    size_t m_settledBlocks = 0;
    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_width = -1;
    size_t m_dirtyFrom = 0;
    bool m_placed = false; // whether the blocks' tops and the height are current
    int m_height = 0;
    int m_blocksLaidOut = 0;
    int m_copiedBlock = -1;
    bool m_showsCopyButtons = true;
};
