/*
 * Draws a task's conversation as PDF pages in two passes over the same rows. The first pass,
 * paginate, lays out each message and cuts it into slices, each with a page and a y. The second,
 * in write, lays the rows out again and paints the slices in the order they were made. Both passes
 * must use the same width, because a slice's offsets have meaning only in a layout of that width.
 * Paging is finished before painting begins, so the footer of the first page can already name the
 * total.
 */
#include "ui/export/PdfExport.h"

#include "platform/Error.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/MessageRow.h"
#include "ui/export/MarkdownExport.h"
#include "ui/style/Theme.h"

#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <memory>
#include <vector>

namespace {

constexpr qreal pixelsPerInch = 96;
constexpr qreal footerSize = 11;
constexpr int titleSpacing = 8;
constexpr int ruleSpacing = 16;

// The heading of the first page: the title wrapped, the summary line, a rule.
class TitleBlock
{
public:
    TitleBlock(const QString &title, const QString &summary)
        : m_title(title, Theme::font(19, QFont::DemiBold)), m_summary(summary, Theme::font(12))
    { }

    // Has to run before paint, which uses the positions kept here, and returns the height of the
    // block. With a title 52 high and a summary 18 high, the summary starts at 52 + 8 = 60, the
    // rule at 60 + 18 + 16 = 94, and the height is 95 with the rule's own pixel.
    int layout(int width)
    {
        const int titleHeight = place(m_title, width, 0);
        m_summaryTop = titleHeight + titleSpacing;
        m_ruleTop = m_summaryTop + place(m_summary, width, m_summaryTop) + ruleSpacing;
        m_width = width;
        return m_ruleTop + 1;
    }

    // Both texts are drawn from the same corner: place has already put the summary's offset into
    // the positions of its lines.
    void paint(QPainter &painter, const QPoint &topLeft) const
    {
        painter.setPen(Theme::label());
        m_title.draw(&painter, topLeft);
        painter.setPen(Theme::secondary());
        m_summary.draw(&painter, topLeft);
        painter.fillRect(QRect(topLeft.x(), topLeft.y() + m_ruleTop, m_width, 1), Theme::stroke());
    }

private:
    // Breaks the text into lines from top downwards and returns the height they take, without top
    // and rounded up to whole pixels. A word wider than the page is broken inside, so nothing runs
    // past width.
    static int place(QTextLayout &layout, int width, int top)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = top;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width comes first: it decides which text the line takes, and the line's height
            // is known only after that.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return qCeil(y) - top;
    }

    QTextLayout m_title;
    QTextLayout m_summary;
    int m_summaryTop = 0;
    int m_ruleTop = 0;
    int m_width = 0;
};

// One piece of a row on one page: rows [from, to) drawn at y of that page.
struct Slice
{
    // Otherwise the index into task.messages.
    int message = -1; // -1 for the title block
    int from = 0;
    int to = 0;
    int page = 0;
    int y = 0;
};

struct Geometry
{
    QSize page; // the whole page
    QRect content; // inside the margins
};

// Turns points, 72 to the inch, into pixels, 96 to the inch. A4 is 595 by 842 points, which gives
// a page of 793 by 1122 and, inside the margins, a content area of 697 by 1010 starting at (48,
// 48).
Geometry geometryOf(const QPageSize &size)
{
    const QSizeF points = size.sizePoints();
    Geometry geometry;
    geometry.page
        = QSize(qFloor(points.width() * pixelsPerInch / 72), qFloor(points.height() * pixelsPerInch / 72));
    geometry.content
        = QRect(PdfExport::margin, PdfExport::margin, geometry.page.width() - 2 * PdfExport::margin,
            geometry.page.height() - PdfExport::margin - PdfExport::bottomMargin);
    return geometry;
}

// Places every row on the pages. Rows are laid out here and again while
// painting: keeping ten thousand laid-out bubbles would cost far more memory
// than the second layout costs time.
std::vector<Slice> paginate(
    const TaskDocument &task, const QList<TaskSkill> &catalog, const Geometry &geometry, int titleHeight)
{
    const int top = geometry.content.top();
    // QRect::bottom() is the last row inside the rectangle, so one more gives the first y below
    // it: 1058 on A4.
    const int bottom = geometry.content.bottom() + 1;
    const int width = geometry.content.width();
    std::vector<Slice> slices;
    // The title block always makes the first slice, so the list is never empty, even for a task
    // without messages.
    slices.push_back({ -1, 0, titleHeight, 0, top });
    int page = 0;
    int y = top + titleHeight + ConversationView::spacing;
    for (int i = 0; i < task.messages.size(); ++i) {
        MessageRow row(task.messages[i], catalog);
        const int height = row.layout(width);
        int from = 0;
        // A row of height 0 makes no slice and adds no spacing.
        while (from < height) {
            const int room = bottom - y;
            if (height - from <= room) {
                slices.push_back({ i, from, height, page, y });
                y += height - from + ConversationView::spacing;
                break;
            }
            // The spacing after the previous row can put y past the bottom and make room negative,
            // hence the floor of 0. With y at 900 on A4 the room is 158; if the break for a
            // 300-high row comes back as 150, [0, 150) stays here and [150, 300) starts the next
            // page.
            int at = row.pageBreakBefore(from + qMax(0, room));
            if (at <= from) {
                // Nothing of the row fits under what is already on the page, so the same piece is
                // tried again on a fresh one. At the top of a page another try would give the same
                // answer for ever, so there the row is cut instead.
                if (y > top) {
                    ++page;
                    y = top;
                    continue;
                }
                at = from + room; // a single line taller than a page
            }
            slices.push_back({ i, from, at, page, y });
            from = at;
            ++page;
            y = top;
        }
    }
    return slices;
}

void beginPage(QPainter &painter, const Geometry &geometry, qreal scale, int page, int pages)
{
    // Starting from the identity makes the scale absolute, and from here on one painter unit is
    // one pixel of the geometry.
    painter.resetTransform();
    painter.scale(scale, scale);
    painter.fillRect(QRect(QPoint(0, 0), geometry.page), Theme::canvas());
    const QFont font = Theme::font(footerSize);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(Theme::secondary());
    const QString number = QStringLiteral("%1 / %2").arg(page + 1).arg(pages);
    // Half the ascent below the middle of the bottom margin, so that the digits are centred on
    // that middle.
    const int baseline = geometry.page.height() - PdfExport::bottomMargin / 2 + metrics.ascent() / 2;
    painter.drawText(
        QPointF((geometry.page.width() - metrics.horizontalAdvance(number)) / 2.0, baseline), number);
}

} // namespace

int PdfExport::write(
    const TaskDocument &task, const QList<TaskSkill> &catalog, QIODevice &device, const QTimeZone &zone)
{
    const QPageSize size(QPageSize::A4);
    const Geometry geometry = geometryOf(size);
    const int width = geometry.content.width();
    TitleBlock title(task.title, MarkdownExport::summaryLine(task, zone));
    const int titleHeight = title.layout(width);
    const std::vector<Slice> slices = paginate(task, catalog, geometry, titleHeight);
    // Pages count from 0 and never fall along the list, so the last slice is on the last page.
    const int pages = slices.back().page + 1;

    QPdfWriter writer(&device);
    writer.setPageSize(size);
    // The geometry has its own margins; with none from the writer, the painter's origin is the
    // corner of the paper and the canvas colour reaches its edges.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setTitle(task.title);
    writer.setCreator(QStringLiteral("维尔金"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw AppError(QStringLiteral("无法生成 PDF。"));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // At 1200 dots per inch, for example, one pixel becomes 12.5 device units.
    const qreal scale = writer.resolution() / pixelsPerInch;
    const int left = geometry.content.left();

    int page = 0;
    painter.save();
    beginPage(painter, geometry, scale, page, pages);
    std::unique_ptr<MessageRow> row;
    int rowIndex = -1;
    for (const Slice &slice : slices) {
        // Neighbouring slices are at most one page apart, so a single new page is enough. The
        // restore drops the old page's transform, font and pen before beginPage sets them again.
        if (slice.page != page) {
            painter.restore();
            writer.newPage();
            painter.save();
            page = slice.page;
            beginPage(painter, geometry, scale, page, pages);
        }
        if (slice.message < 0) {
            title.paint(painter, QPoint(left, slice.y));
            continue;
        }
        // The slices of one message follow each other, so a row split over three pages is laid out
        // once here and only one row is held at a time.
        if (slice.message != rowIndex) {
            row = std::make_unique<MessageRow>(task.messages[slice.message], catalog);
            if (MarkdownLayout *document = row->text().markdown())
                document->setShowsCopyButtons(false);
            row->layout(width);
            rowIndex = slice.message;
        }
        // The row is shifted up by the part already shown: a slice from 150 at y 48 puts the row's
        // top at -102, so its offset 150 lands on 48. The clip hides what lies outside the slice.
        const QRect visible(left, slice.y, width, slice.to - slice.from);
        painter.save();
        painter.setClipRect(visible);
        // The lines drawn are those inside the slice, not those only touching
        // its edges: each line lands on one page only.
        row->paint(painter, QPoint(left, slice.y - slice.from), visible.adjusted(0, 1, 0, -1));
        painter.restore();
    }
    painter.restore();
    // Ends the PDF in the device before returning, so the caller can commit the file straight
    // afterwards.
    painter.end();
    return pages;
}
