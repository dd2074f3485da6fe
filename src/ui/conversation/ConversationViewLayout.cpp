/*
 * Works out where the rows of the conversation go, scrolls them and paints them. Row tops are kept
 * in content coordinates; subtracting m_top gives viewport coordinates. Message heights start as
 * estimates from measureAll(), and prepare() replaces them with real ones near the view, then
 * updates the scroll range and the buttons over it. Scrolling, resizing and showing go through
 * prepare(), and paintEvent() relies on the tops and heights it leaves. A message row has the same
 * index in m_rows, m_messages and m_bubbles.
 */
#include "ui/conversation/ConversationView.h"

#include "ui/conversation/LatestButton.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/Theme.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int spinnerSide = 16;
constexpr int waitingSpacing = 10;
constexpr qreal waitingSize = 13;
} // namespace

// --- Geometry ------------------------------------------------------------------

int ConversationView::bubbleWidth() const
{
    return qMax(1, qMin(viewport()->width(), maxWidth) - 2 * padding);
}

int ConversationView::contentLeft() const
{
    const int column = qMin(viewport()->width(), maxWidth);
    return (viewport()->width() - column) / 2 + padding;
}

int ConversationView::rowHeight(int row)
{
    switch (m_rows[size_t(row)]) {
    case RowKind::message:
        return m_heights[size_t(row)];
    case RowKind::live:
        ++m_layoutsBuilt;
        return m_live->layout(m_width);
    case RowKind::waiting:
        return qMax(spinnerSide, QFontMetrics(Theme::font(waitingSize)).height());
    case RowKind::resume: {
        int height = m_problem ? m_problem->layout(m_width) : 0;
        if (!m_resumeTitle.isEmpty() || m_configureService)
            height += (m_problem ? resumeSpacing : 0)
                + qMax(m_resume->sizeHint().height(), m_configure->sizeHint().height());
        return height;
    }
    case RowKind::latest:
        return 1;
    }
    return 0;
}

// m_width must be set first. Messages get an estimate and lose their exact mark, so a long
// conversation is not laid out in full; the other rows are measured for real at once.
void ConversationView::measureAll()
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row] == RowKind::message) {
            const Message &message = m_messages[qsizetype(row)];
            m_exact[row] = 0;
            m_heights[row] = MessageRow::estimateHeight(
                message, m_width, message.skillID && m_skillIDs.contains(*message.skillID));
        } else {
            m_heights[row] = rowHeight(int(row));
        }
    }
    recomputeTops(0);
}

// Tops before from must already be right. The extra last entry is the full content height: for two
// rows of 100 and 50 it is 150 plus one spacing and the padding at both ends. A from past the last
// row is pulled back to it, so the end entry is still refreshed.
void ConversationView::recomputeTops(size_t from)
{
    m_tops.resize(m_rows.size() + 1);
    if (m_rows.empty()) {
        m_tops[0] = 0;
        return;
    }
    from = std::min(from, m_rows.size() - 1);
    int y = from == 0 ? padding : m_tops[from - 1] + m_heights[from - 1] + spacing;
    for (size_t row = from; row < m_rows.size(); ++row) {
        m_tops[row] = y;
        y += m_heights[row] + (row + 1 < m_rows.size() ? spacing : 0);
    }
    m_tops[m_rows.size()] = y + padding;
}

MessageRow &ConversationView::messageBubble(int row)
{
    std::unique_ptr<MessageRow> &bubble = m_bubbles[size_t(row)];
    if (!bubble)
        bubble = std::make_unique<MessageRow>(m_messages[row], m_catalog);
    return *bubble;
}

// With tops 10, 120 and 300, y 130 gives row 1 and y 5 gives row 0. A gap belongs to the row above
// it, anything below the end to the last row; -1 means there are no rows.
int ConversationView::rowAt(int y) const
{
    if (m_rows.empty())
        return -1;
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return int(std::max<std::ptrdiff_t>(0, (after - m_tops.begin()) - 1));
}

QRect ConversationView::rowRect(int row) const
{
    return { contentLeft(), m_tops[size_t(row)] - m_top, bubbleWidth(), m_heights[size_t(row)] };
}

const MessageRow *ConversationView::bubble(int row) const
{
    if (m_rows.at(size_t(row)) == RowKind::live)
        return m_live.get();
    if (m_rows.at(size_t(row)) == RowKind::message)
        return m_bubbles[size_t(row)].get();
    return nullptr;
}

int ConversationView::bubblesMade() const
{
    return int(
        std::count_if(m_bubbles.begin(), m_bubbles.end(), [](const auto &bubble) { return bool(bubble); }));
}

QString ConversationView::waitingText() const
{
    // An automatic retry says what the run waits for instead.
    const QString note = m_taskID ? m_model.runNotes().value(*m_taskID) : QString();
    return note.isEmpty() ? m_service.rawValue() + QStringLiteral(" 正在处理…") : note;
}

int ConversationView::maximumScroll() const
{
    return qMax(0, (m_tops.empty() ? 0 : m_tops.back()) - viewport()->height());
}

void ConversationView::prepare()
{
    if (m_rows.empty() || viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    const int width = bubbleWidth();
    const int height = viewport()->height();
    if (width != m_width) {
        // Read before measureAll() replaces the old tops: the row at the top edge, and how far
        // into it the view is, carry the reader's place over to the new width.
        const int anchorRow = rowAt(m_top);
        const int offset = anchorRow >= 0 && m_width > 0 ? m_top - m_tops[size_t(anchorRow)] : 0;
        m_width = width;
        measureAll();
        if (anchorRow >= 0)
            m_top = m_tops[size_t(anchorRow)] + qMin(offset, m_heights[size_t(anchorRow)]);
    }
    // A hidden view leaves m_latestDue set, so the jump happens once it is shown.
    const bool latest = m_latestDue && isVisible();
    // Real heights shift the rows and can bring unmeasured ones into range, so the pass repeats
    // until no height changes; the limit of 16 makes sure it ends.
    for (int pass = 0; pass < 16; ++pass) {
        if (latest)
            m_top = maximumScroll();
        m_top = qBound(0, m_top, maximumScroll());
        const int anchorRow = rowAt(m_top);
        int offset = m_top - m_tops[size_t(anchorRow)];
        size_t firstChanged = m_rows.size();
        // Half a view extra on both sides: at m_top 1000 and height 600, rows between 700 and 1900
        // are measured.
        const int from = m_top - height / 2;
        const int to = m_top + height + height / 2;
        for (int row = rowAt(qMax(0, from)); row >= 0 && row < rowCount() && m_tops[size_t(row)] < to;
             ++row) {
            if (m_rows[size_t(row)] != RowKind::message)
                continue;
            const std::unique_ptr<MessageRow> &made = m_bubbles[size_t(row)];
            // An exact height is not enough; the bubble must also exist and be laid out at this
            // width.
            if (m_exact[size_t(row)] && made && made->isLaidOut(m_width))
                continue;
            // A huge reply lays out only what is near the view; the reader's
            // line stays put as the parts above it get their real heights.
            const int rowTop = m_tops[size_t(row)];
            const int measured = messageBubble(row).layout(
                m_width, from - rowTop, to - rowTop, row == anchorRow ? &offset : nullptr);
            if (!m_exact[size_t(row)])
                ++m_layoutsBuilt;
            m_exact[size_t(row)] = 1;
            if (measured != m_heights[size_t(row)]) {
                m_heights[size_t(row)] = measured;
                firstChanged = std::min(firstChanged, size_t(row));
            }
        }
        if (firstChanged == m_rows.size())
            break;
        recomputeTops(firstChanged);
        // If the rows above grow by 50, an anchor at 400 moves to 450, and an offset of 30 puts
        // m_top at 480: the same line stays at the top edge.
        if (!latest)
            m_top = m_tops[size_t(anchorRow)] + qMin(offset, m_heights[size_t(anchorRow)]);
    }
    if (latest) {
        m_top = maximumScroll();
        m_latestDue = false;
    }
    updateScrollRange();
    placeResumeButton();
    placeLatestButton();
    placeFindBar();
    // The find bar must be placed by now, as its bottom edge decides how far down the match goes.
    // revealCurrentMatch() clears m_matchDue before it scrolls, so one request is not carried out
    // twice.
    if (m_matchDue && isVisible())
        revealCurrentMatch();
}

// prepare() may move m_top again as estimates give way to real heights, so it can end up elsewhere
// than top.
void ConversationView::setTop(int top)
{
    m_top = qBound(0, top, maximumScroll());
    prepare();
    viewport()->update();
}

void ConversationView::updateScrollRange()
{
    // Changing the bar calls scrollContentsBy(), which would start prepare() again from inside
    // itself; the flag stops that. The range goes first because setValue() clamps to it.
    m_settingScroll = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, maximumScroll());
    // resizeEvent() reads this back as the height last laid out.
    bar->setPageStep(viewport()->height());
    bar->setValue(m_top);
    m_settingScroll = false;
}

void ConversationView::placeResumeButton()
{
    if (m_resumeTitle.isEmpty() && !m_configureService)
        return;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row] != RowKind::resume)
            continue;
        const int problemHeight = m_problem ? m_problem->height() + resumeSpacing : 0;
        QPoint at = viewport()->geometry().topLeft() + QPoint(contentLeft(), m_tops[row] - m_top + problemHeight);
        if (!m_resumeTitle.isEmpty()) {
            m_resume->move(at);
            // The configure button goes to the right of the resume button, or takes its place when
            // there is no resume title.
            at.rx() += m_resume->width() + resumeSpacing;
        }
        if (m_configureService)
            m_configure->move(at);
    }
}

void ConversationView::placeLatestButton()
{
    // A line or two above the end still reads as the end.
    constexpr int slack = 40;
    // With a maximum of 1000, the button is hidden at m_top 960 and shown at 959.
    if (m_rows.empty() || maximumScroll() - m_top <= slack) {
        m_latest->setArriving(false);
        m_latest->hide();
        return;
    }
    // Over the bottom edge, where the composer begins, at the column's right.
    const QRect area = viewport()->geometry();
    const int right = qMin(area.left() + contentLeft() + bubbleWidth(), area.right() - 8);
    m_latest->move(right - LatestButton::side, area.bottom() - LatestButton::side - 12);
    m_latest->show();
    m_latest->raise();
}

// With the view hidden or without a size, the request stays set for a later prepare().
void ConversationView::scrollToLatest()
{
    // As when a task opens: the rows near the end are measured on the way.
    m_latestDue = true;
    prepare();
    viewport()->update();
}

void ConversationView::scrollContentsBy(int, int)
{
    if (m_settingScroll)
        return;
    m_top = verticalScrollBar()->value();
    prepare();
    // The pointer stays where it was; the bubble under it changes.
    if (m_hoveredRow >= 0)
        setHoveredRow(messageRowAt(m_pointer));
    viewport()->update();
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    // The view gets shorter as the composer below grows: a reader at the end
    // stays at the end; anyone else keeps the line at the top where it was.
    // The scroll range still holds the height the view had when last laid out.
    const int laidOutHeight = verticalScrollBar()->pageStep();
    // maximumScroll() would use the new height, so the old end is worked out here: content of 2000
    // laid out at 600 ends at 1400, and a reader there stays at the end when the view shrinks to
    // 560.
    if (!m_tops.empty() && m_width > 0 && viewport()->height() != laidOutHeight
        && m_top >= qMax(0, m_tops.back() - laidOutHeight))
        m_latestDue = true;
    QAbstractScrollArea::resizeEvent(event);
    prepare();
}

void ConversationView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    prepare();
}

// --- Painting ------------------------------------------------------------------

void ConversationView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect clip = event->rect();
    if (m_rows.empty() || m_width <= 0) {
        paintFocusRing(painter);
        emit framePainted();
        return;
    }
    const int left = contentLeft();
    for (int row = rowAt(clip.top() + m_top); row >= 0 && row < rowCount(); ++row) {
        const int top = m_tops[size_t(row)] - m_top;
        if (top > clip.bottom())
            break;
        const QRect rect(left, top, m_width, m_heights[size_t(row)]);
        // When the clip begins in a gap, rowAt() starts on the row wholly above it, which is
        // skipped here.
        if (!rect.intersects(clip) && rect.height() > 0)
            continue;
        const auto [from, to] = selectionIn(row);
        switch (m_rows[size_t(row)]) {
        case RowKind::message: {
            MessageRow &bubble = messageBubble(row);
            if (!bubble.isLaidOut(m_width)) {
                // Scrolled faster than prepare() ran; its height is fixed up next time.
                if (!m_exact[size_t(row)])
                    ++m_layoutsBuilt;
                // The returned height is dropped: storing it without new tops would make rows
                // overlap or leave gaps.
                bubble.layout(m_width, clip.top() - top, clip.bottom() + 1 - top);
            }
            bubble.paint(painter, rect.topLeft(), clip, marksOf(row, from, to));
            break;
        }
        case RowKind::live:
            m_live->paint(painter, rect.topLeft(), clip, TextMarks::selection(from, to));
            break;
        case RowKind::waiting:
            paintWaiting(painter, rect);
            break;
        case RowKind::resume:
            if (m_problem)
                m_problem->paint(painter, rect.topLeft(), clip, Theme::error(), TextMarks::selection(from, to));
            break;
        case RowKind::latest:
            break;
        }
    }
    paintFocusedLink(painter);
    paintMessageCopy(painter);
    paintFocusRing(painter);
    emit framePainted();
}

void ConversationView::paintFocusRing(QPainter &painter) const
{
    // Reached from the keyboard, the conversation says so as the buttons do.
    if (showsFocusRing())
        SurfaceStyle::paintFocusRing(painter, QRectF(viewport()->rect()), SurfaceStyle::Kind::plain);
}

void ConversationView::paintWaiting(QPainter &painter, const QRect &rect) const
{
    // An indeterminate spinner: twelve spokes, the brightest one turning.
    const QRectF spinner(
        rect.left(), rect.top() + (rect.height() - spinnerSide) / 2.0, spinnerSide, spinnerSide);
    painter.save();
    painter.translate(spinner.center());
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour = Theme::secondary();
        // Alpha runs from 0.25 to 1. At step 3, spoke 2 gives 11 and is fully opaque, while spoke
        // 3 gives 0 and is the faintest; adding 12 keeps the remainder from going negative.
        colour.setAlphaF(float(0.25 + 0.75 * (((spoke - m_spinnerStep + 12) % 12) / 11.0)));
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -spinnerSide * 0.26), QPointF(0, -spinnerSide * 0.48));
        painter.rotate(30);
    }
    painter.restore();
    const QFont font = Theme::font(waitingSize);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(Theme::secondary());
    const int x = int(spinner.right()) + waitingSpacing;
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
        metrics.elidedText(waitingText(), Qt::ElideRight, rect.right() - x));
}
