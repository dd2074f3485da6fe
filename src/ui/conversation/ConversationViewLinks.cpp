/*
 * Moves a focus from link to link inside the conversation's replies with Tab and Shift+Tab, and
 * reveals, opens and paints the focused link. focusNextPrevChild asks stepLink for the
 * neighbouring link and passes the focus on to other widgets when there is none. The focused link
 * is stored as a row, a text range, a URL and the rows generation it was found in, so one left
 * over from older rows counts as no focus. Its rectangles are worked out anew from the laid out
 * bubble when they are needed.
 */
#include "ui/conversation/ConversationView.h"
#include "ui/style/Theme.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>

// --- Links reached with the keyboard --------------------------------------------------

namespace {

// A cheap look at a stored message before its bubble is made: a reply without
// these cannot hold a link that opens.
bool mayHoldLink(const Message &message)
{
    return message.role == Message::Role::assistant
        && (message.text.contains(u"http", Qt::CaseInsensitive)
            || message.text.contains(u"mailto:", Qt::CaseInsensitive));
}

} // namespace

std::optional<QUrl> ConversationView::focusedLink() const
{
    return isLinkFocused() ? std::optional<QUrl>(m_focusedLink->url) : std::nullopt;
}

bool ConversationView::isLinkFocused() const
{
    return m_focusedLink && m_focusedLink->generation == m_rowsGeneration
        && m_focusedLink->row < messageCount();
}

// Returning true keeps the widget focus here. Shift+Tab on the first link therefore takes two
// presses to leave: the first only drops the link, the second finds no focused link, so stepLink
// refuses and the base class moves on.
bool ConversationView::focusNextPrevChild(bool next)
{
    if (hasFocus() && stepLink(next))
        return true;
    if (isLinkFocused() && !next) {
        // Back past the first link: the conversation itself has the focus again.
        clearFocusedLink();
        return true;
    }
    clearFocusedLink();
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool ConversationView::stepLink(bool forward)
{
    int row;
    int from;
    if (isLinkFocused()) {
        row = m_focusedLink->row;
        from = m_focusedLink->from;
    } else if (forward && !m_rows.empty()) {
        // From the top of what is shown.
        row = qMax(0, rowAt(m_top));
        // Below any real offset, so that a link at the very start of the text passes the test
        // link.from > from.
        from = -1;
    } else {
        return false;
    }
    const int step = forward ? 1 : -1;
    // Offsets only matter in the starting row; further rows give their first link, or their last
    // when going back. With links at 10 and 40 and the focus on 10, forward finds 40, while
    // backward finds nothing before 10 and goes on to the row above.
    for (int candidate = row; candidate >= 0 && candidate < messageCount(); candidate += step) {
        if (!mayHoldLink(m_messages[candidate]))
            continue;
        const MarkdownLayout *document = messageBubble(candidate).text().markdown();
        if (!document)
            continue;
        const QList<MarkdownLayout::Link> links = document->links();
        const MarkdownLayout::Link *found = nullptr;
        if (forward) {
            for (const MarkdownLayout::Link &link : links) {
                if (candidate != row || link.from > from) {
                    found = &link;
                    break;
                }
            }
        } else {
            for (auto link = links.crbegin(); link != links.crend(); ++link) {
                if (candidate != row || link->from < from) {
                    found = &*link;
                    break;
                }
            }
        }
        if (found) {
            m_focusedLink = FocusedLink { candidate, found->from, found->to, found->url, m_rowsGeneration };
            revealFocusedLink();
            return true;
        }
    }
    return false;
}

QList<QRectF> ConversationView::focusedLinkRects() const
{
    if (!isLinkFocused())
        return {};
    const MessageRow *made = bubble(m_focusedLink->row);
    const MarkdownLayout *document = made ? made->text().markdown() : nullptr;
    if (!document)
        return {};
    QList<QRectF> rects = document->rangeRects(m_focusedLink->from, m_focusedLink->to);
    for (QRectF &rect : rects)
        rect.translate(textOriginOf(m_focusedLink->row));
    return rects;
}

void ConversationView::revealFocusedLink()
{
    reveal(m_focusedLink->row, [this] { return focusedLinkRects(); }, 0);
}

// The rectangles come through a callback because they are in viewport coordinates: a list made
// before the scrolling here would be out of date. The row must be a valid index; clearTop is the
// height at the top that does not count as visible.
void ConversationView::reveal(int row, const std::function<QList<QRectF>()> &rects, int clearTop)
{
    const int height = viewport()->height();
    // First the row, so that it is laid out where it will be shown.
    if (m_tops[size_t(row)] + m_heights[size_t(row)] <= m_top || m_tops[size_t(row)] >= m_top + height)
        setTop(m_tops[size_t(row)] - height / 4);
    else
        prepare();
    QRectF bounds;
    for (const QRectF &rect : rects())
        bounds |= rect;
    // Puts the target a third of the way down: in a viewport 900 high, bounds starting at 1000
    // scroll by 700 and end up at 300.
    if (!bounds.isNull() && (bounds.top() < clearTop || bounds.bottom() > height))
        setTop(m_top + int(bounds.top()) - height / 3);
    m_latestDue = false;
    viewport()->update();
}

void ConversationView::clearFocusedLink()
{
    if (!m_focusedLink)
        return;
    m_focusedLink.reset();
    viewport()->update();
}

// Returns true even for a link that may not be opened, so Enter on a focused link is used up and
// does not toggle a reasoning section instead.
bool ConversationView::openFocusedLink()
{
    if (!isLinkFocused())
        return false;
    if (InlineMarkdown::isOpenable(m_focusedLink->url))
        QDesktopServices::openUrl(m_focusedLink->url);
    return true;
}

// The link can stay stored while the view lacks the focus, see focusOutEvent; its ring is hidden
// meanwhile.
void ConversationView::paintFocusedLink(QPainter &painter) const
{
    if (!hasFocus())
        return;
    const QList<QRectF> rects = focusedLinkRects();
    if (rects.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::cyan(), 1.5));
    painter.setBrush(Qt::NoBrush);
    for (const QRectF &rect : rects)
        painter.drawRoundedRect(rect.adjusted(-2, -1, 2, 1), 3, 3);
    painter.restore();
}
