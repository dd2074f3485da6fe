#pragma once

// The parts of a laid-out Markdown block and the look they share; private to
// the MarkdownLayout sources.
#include "ui/conversation/MarkdownLayout.h"
#include "ui/style/Theme.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <functional>

using Block = MarkdownDocument::Block;
using Kind = MarkdownDocument::Kind;

struct MarkdownLayout::Cell
{
    std::unique_ptr<QTextLayout> layout;
    QRectF rect; // relative to the block's top-left corner
    const InlineMarkdown::Result *text = nullptr;
    int offset = 0; // in the block's shown text
    bool header = false;
};

// A stretch of a text block's shown text with a layout of its own. A long
// block is cut into pieces so that only the pieces in view need laying out;
// the others keep an estimated height until they come into view.
struct MarkdownLayout::Piece
{
    int from = 0; // in the block's shown text
    int to = 0;
    std::unique_ptr<QTextLayout> layout; // null until laid out at the block's width
    QList<QTextLayout::FormatRange> formats; // relative to the piece
    qreal top = 0; // below the block's text origin
    qreal height = 0; // estimated until laid out
};

struct MarkdownLayout::Entry
{
    Block block;
    QString shown;
    int offset = 0; // of the block's first character in the document's shown text
    int top = 0;
    int height = 0;
    int width = -1; // the width the block was measured at
    bool exact = false; // wholly laid out at that width, not estimated
    int prefix = 0; // characters of the list marker in front of the text
    qreal left = 0;
    std::vector<Piece> pieces; // paragraph, heading, code
    bool formatted = false; // whether the pieces hold their formats
    // The entry this one replaced as the block grew: its pieces whose text
    // and look did not change keep their layouts.
    std::unique_ptr<Entry> grown;
    QPointF textOrigin;
    std::vector<Cell> cells;
    QRectF box; // the code fill or the table's outline
    bool clipped = false; // a table with more columns than are laid out
    qreal scrollable = 0; // how far a table wider than the bubble scrolls
    qreal scroll = 0;
};

namespace MarkdownLook {

// Deeper nesting than this is not indented further, so the text keeps room.
constexpr int maxIndentLevels = 8;
constexpr qreal codePadding = 12;
constexpr qreal cellPaddingX = 8;
constexpr qreal cellPaddingY = 5;
constexpr qreal detailSize = 11;
constexpr qreal scrollBarSpace = 7;

inline QString layoutTextOf(const QString &shown)
{
    QString text = shown;
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// Breaking at word boundaries costs time quadratic in a word's length when the
// word is longer than a line; text with such a run breaks anywhere instead.
inline QTextOption::WrapMode wrapModeFor(const QString &text)
{
    constexpr int longest = 200;
    int run = 0;
    for (const QChar c : text) {
        run = (c.isSpace() || c.unicode() >= 0x2E80) ? 0 : run + 1;
        if (run > longest)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

inline qreal em(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontMetricsF(font).height();
}

inline QFont headingFont(const QFont &base, int level)
{
    static constexpr qreal scale[] = { 1.3, 1.2, 1.1, 1.05, 1.0, 1.0 };
    return Theme::font(em(base) * scale[qBound(1, level, 6) - 1], QFont::DemiBold);
}

inline QFont detailFont()
{
    return Theme::font(detailSize);
}

inline QColor quoteBar()
{
    return Theme::strongStroke();
}

inline QColor fill()
{
    QColor colour = Theme::stroke();
    colour.setAlphaF(0.55f);
    return colour;
}

inline QList<QTextLayout::FormatRange> shifted(QList<QTextLayout::FormatRange> ranges, int by)
{
    for (QTextLayout::FormatRange &range : ranges)
        range.start += by;
    return ranges;
}

// Lines of a laid-out text one under another; returns the height.
inline qreal placeLines(
    QTextLayout &layout, qreal width, const std::function<std::pair<qreal, qreal>(int)> &lineGeometry)
{
    layout.beginLayout();
    qreal y = 0;
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const auto [x, lineWidth] = lineGeometry ? lineGeometry(i) : std::pair<qreal, qreal>(0, width);
        line.setLineWidth(qMax<qreal>(1, lineWidth));
        line.setPosition(QPointF(x, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

inline int cursorIn(
    const QTextLayout &layout, const QPointF &point, QTextLine::CursorPosition mode, bool *onText)
{
    if (onText)
        *onText = false;
    if (layout.lineCount() == 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height() || i == layout.lineCount() - 1) {
            if (onText)
                *onText = point.y() >= line.y() && point.y() < line.y() + line.height()
                    && point.x() >= line.x() && point.x() < line.x() + line.naturalTextWidth();
            if (point.y() < line.y())
                return line.textStart();
            return line.xToCursor(point.x(), mode);
        }
    }
    return 0;
}

inline std::optional<QUrl> linkIn(const InlineMarkdown::Result &result, int at)
{
    for (const InlineMarkdown::Span &span : result.spans) {
        if (!span.link.isEmpty() && at >= span.start && at < span.start + span.length)
            return span.link;
    }
    return std::nullopt;
}

} // namespace MarkdownLook
