#pragma once

#include "ui/conversation/TextMarks.h"

#include "ui/conversation/MarkdownLayout.h"

#include <QColor>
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

// A selectable, wrapped text painted without widgets: one text layout per line
// of the text, built only when the block is laid out at a width and kept until
// the width changes. Setting a longer text keeps the lines that did not change,
// so a growing reply lays out only its last lines again. Markdown text is read
// as a document and laid out by block instead; a text the Markdown reader
// rejects is shown as typed.
//
// Offsets count characters of the shown text, lines joined by one line feed.
class TextBlock
{
public:
    enum class Kind { verbatim, markdown };

    TextBlock(Kind kind, const QFont &font);
    ~TextBlock();
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;

    void setText(const QString &text);
    const QString &source() const { return m_source; }
    // Whether Markdown was rejected and the text is shown as typed.
    bool isVerbatim() const { return m_verbatim; }

    // Lays out the lines not yet laid out at this width; returns the height.
    int layout(int width);
    // Lays out what meets [top, bottom) of a Markdown document, estimating the
    // rest, and moves the anchor with its text (see MarkdownLayout); text
    // shown as typed is laid out whole.
    int layout(int width, int top, int bottom, int *anchor);
    bool isLaidOut(int width) const
    {
        if (const MarkdownLayout *document = markdown())
            return document->isLaidOut(width);
        return m_width == width && m_dirtyFrom == m_lines.size();
    }
    int height() const { return markdown() ? markdown()->height() : m_height; }
    // A cheap height for a width, without laying anything out.
    static int estimateHeight(const QString &text, int width, const QFont &font);

    // The shown text and its length.
    QString shownText() const;
    int length() const;
    QString shownText(int from, int to) const;

    // origin: where the block's top-left corner is drawn.
    void paint(QPainter &painter, const QPointF &origin, const QRectF &clip, const QColor &colour,
        const TextMarks &marks = {}) const;
    // Rectangles around a range of the shown text, one per line it covers,
    // relative to the block; none before a layout.
    QList<QRectF> rangeRects(int from, int to) const;
    // The offset nearest to a point relative to the block.
    int offsetAt(const QPointF &point) const;
    std::optional<QUrl> linkAt(const QPointF &point) const;
    // The lowest place at or above y (from the block's top) where a page can
    // end without cutting a line in half.
    int pageBreakBefore(int y) const;
    // The Markdown document shown; null for text shown as typed.
    const MarkdownLayout *markdown() const { return m_verbatim ? nullptr : m_markdown.get(); }
    MarkdownLayout *markdown() { return m_verbatim ? nullptr : m_markdown.get(); }

    // Draws the lines of a laid-out text that meet the clip, and only those
    // (the layout's own draw also draws the line just above its clip): a page
    // showing part of a text holds no hidden copy of the rest.
    static void drawLines(const QTextLayout &layout, QPainter &painter, const QPointF &position,
        const QList<QTextLayout::FormatRange> &selections, const QRectF &clip);

    // Colours of links and code spans in Markdown text.
    static QColor linkColour();
    static QColor codeFill();

private:
    struct Line
    {
        QString source;
        std::unique_ptr<QTextLayout> layout;
        int top = 0;
        int height = 0;
        int offset = 0; // of the line's first character in the shown text
        int width = -1; // the width the layout was made for
    };

    void buildLine(Line &line) const;
    void reshape();
    int lineAt(qreal y) const;

    Kind m_kind;
    QFont m_font;
    QString m_source;
    std::vector<Line> m_lines;
    std::unique_ptr<MarkdownLayout> m_markdown;
    bool m_verbatim = true;
    int m_width = -1;
    size_t m_dirtyFrom = 0; // lines from here need a layout
    int m_height = 0;
};
