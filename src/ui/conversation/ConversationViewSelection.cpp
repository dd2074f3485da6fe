/*
 * Turns the conversation's mouse, wheel, key, context menu and focus events into selecting,
 * copying, opening links and folding reasoning. A viewport point gets m_top added to find its row,
 * and textOriginOf subtracted to find the place in that row's text. The selection lies between
 * m_anchor and m_cursor, each a row and an offset, in either order, and selectionIn cuts it into
 * one range per row. A press sets both ends and m_pressedLink, dragging moves m_cursor, and the
 * release opens the link or fills the primary selection.
 */
#include "ui/conversation/ConversationView.h"

#include "ui/style/SurfaceStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

// --- Selection, links and copying ----------------------------------------------------

const TextBlock *ConversationView::textOf(int row) const
{
    // The row must be a valid index. Even then the result can be null, because a message's bubble
    // may not have been made yet, so callers check it.
    switch (m_rows[size_t(row)]) {
    case RowKind::message:
        return m_bubbles[size_t(row)] ? &m_bubbles[size_t(row)]->text() : nullptr;
    case RowKind::live:
        return m_live ? &m_live->text() : nullptr;
    case RowKind::resume:
        return m_problem.get();
    default:
        return nullptr;
    }
}

QPoint ConversationView::textOriginOf(int row) const
{
    const QRect rect = rowRect(row);
    const RowKind kind = m_rows[size_t(row)];
    // A made bubble knows where its text starts; without one the shared MessageRow::textOrigin
    // stands in. Other kinds of row have their text right at the row's corner.
    if (kind == RowKind::message || kind == RowKind::live) {
        const MessageRow *made = bubble(row);
        return rect.topLeft() + (made ? made->textTop() : MessageRow::textOrigin());
    }
    return rect.topLeft();
}

ConversationView::Position ConversationView::positionAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + m_top);
    if (row < 0)
        return {};
    const TextBlock *text = textOf(row);
    // The row is still reported when its text is not at hand, so a selection can run across it.
    if (!text)
        return { row, 0 };
    // At or below the row's bottom edge the position is the end of its text. With m_top 100 and a
    // row at 200 that is 50 high, this starts at y 150 in the viewport.
    if (point.y() + m_top >= m_tops[size_t(row)] + m_heights[size_t(row)])
        return { row, text->length() };
    return { row, text->offsetAt(QPointF(point - textOriginOf(row))) };
}

std::optional<QUrl> ConversationView::linkAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + m_top);
    if (row < 0)
        return std::nullopt;
    const TextBlock *text = textOf(row);
    return text ? text->linkAt(QPointF(point - textOriginOf(row))) : std::nullopt;
}

// The range of characters selected in one row; an empty range means none. INT_MAX stands for the
// end of the row and must be clamped by the reader, as rowText does. From row 2 offset 5 to row 4
// offset 3, row 2 gives 5 to INT_MAX, row 3 gives 0 to INT_MAX and row 4 gives 0 to 3.
std::pair<int, int> ConversationView::selectionIn(int row) const
{
    const Position first = std::min(m_anchor, m_cursor);
    const Position last = std::max(m_anchor, m_cursor);
    if (first == last || first.row < 0 || row < first.row || row > last.row)
        return { 0, 0 };
    return { row == first.row ? first.offset : 0, row == last.row ? last.offset : INT_MAX };
}

std::optional<std::pair<int, int>> ConversationView::copyButtonAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + m_top);
    if (row < 0)
        return std::nullopt;
    const TextBlock *text = textOf(row);
    const MarkdownLayout *document = text ? text->markdown() : nullptr;
    if (!document)
        return std::nullopt;
    if (const std::optional<int> block = document->copyButtonAt(QPointF(point - textOriginOf(row))))
        return std::pair { row, *block };
    return std::nullopt;
}

// Null for rows that are neither a message nor the live reply, for a bubble not made yet and for
// text without a Markdown layout.
MarkdownLayout *ConversationView::markdownOf(int row)
{
    MessageRow *bubble = nullptr;
    if (m_rows[size_t(row)] == RowKind::message)
        bubble = m_bubbles[size_t(row)].get();
    else if (m_rows[size_t(row)] == RowKind::live)
        bubble = m_live.get();
    return bubble ? bubble->text().markdown() : nullptr;
}

void ConversationView::copyCode(int row, int block)
{
    MarkdownLayout *document = markdownOf(row);
    if (!document)
        return;
    QApplication::clipboard()->setText(document->block(block).code);
    // Takes the copied mark off the block copied before, so that two rows do not show it together.
    // The old row number only means the same row while the generation is unchanged. Within the
    // same row, setCopiedBlock below replaces the mark by itself.
    if (m_copiedRow >= 0 && m_copiedRow != row && m_copiedRow < rowCount()
        && m_copiedGeneration == m_rowsGeneration) {
        if (MarkdownLayout *previous = markdownOf(m_copiedRow))
            previous->setCopiedBlock(-1);
    }
    document->setCopiedBlock(block);
    m_copiedRow = row;
    m_copiedGeneration = m_rowsGeneration;
    m_copiedFeedback.start();
    viewport()->update();
}

QString ConversationView::sourceOf(int row) const
{
    // rowAt gives a negative row where there is none, and contextMenuEvent passes that straight
    // in.
    if (row < 0 || row >= rowCount())
        return {};
    if (m_rows[size_t(row)] == RowKind::live)
        return m_liveText;
    if (m_rows[size_t(row)] == RowKind::message && m_messages[row].role == Message::Role::assistant)
        return m_messages[row].text;
    return {};
}

QString ConversationView::rowText(int row, int from, int to) const
{
    if (const TextBlock *text = textOf(row))
        return text->shownText(from, qMin(to, text->length()));
    // A message whose bubble has not been made still takes part in a copy: its shown text is
    // derived from the message. For 20 characters selected from 5 to INT_MAX, the end is clamped
    // to 20 and 15 characters are taken.
    if (m_rows[size_t(row)] == RowKind::message) {
        const QString shown = shownTextOf(m_messages[row]);
        return shown.mid(from, qMin(to, int(shown.size())) - from);
    }
    return {};
}

QString ConversationView::selectedText() const
{
    const Position first = std::min(m_anchor, m_cursor);
    const Position last = std::max(m_anchor, m_cursor);
    if (first == last || first.row < 0)
        return {};
    QStringList parts;
    // Rows without text are left out, so they add no extra blank lines between the parts.
    for (int row = first.row; row <= last.row && row < rowCount(); ++row) {
        const auto [from, to] = selectionIn(row);
        const QString part = rowText(row, from, to);
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("\n\n"));
}

void ConversationView::copy() const
{
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
}

// The header, code copy and message copy areas are tried first and return before m_selecting is
// set. A click on them thus keeps the present selection, and its release opens no link.
void ConversationView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // A click on a finished reasoning's header line opens or closes it.
    if (const int row = thinkingHeaderAt(point); row >= 0) {
        toggleThinking(row);
        return;
    }
    if (const auto button = copyButtonAt(point)) {
        copyCode(button->first, button->second);
        return;
    }
    if (copyMessageAt(point))
        return;
    clearFocusedLink();
    m_pressedLink = linkAt(point);
    // Equal ends are an empty selection, so a plain click also drops the earlier one.
    m_anchor = m_cursor = positionAt(point);
    m_selecting = true;
    viewport()->update();
}

void ConversationView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (!m_selecting) {
        m_pointer = point;
        // Has to come before the copy test, which reads m_hoveredRow.
        setHoveredRow(messageRowAt(point));
        const bool overCopy = m_hoveredRow >= 0 && messageCopyRect(m_hoveredRow).contains(point);
        const bool clickable
            = linkAt(point) || copyButtonAt(point) || thinkingHeaderAt(point) >= 0 || overCopy;
        viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    // Dragging past an edge scrolls that way.
    if (point.y() < 0)
        setTop(m_top + point.y());
    else if (point.y() > viewport()->height())
        setTop(m_top + point.y() - viewport()->height());
    // Taken after the scrolling, since positionAt adds m_top. A pointer at y 640 over a viewport
    // 600 high first scrolls by 40, then extends the selection to what has come into view.
    const Position position = positionAt(point);
    if (position != m_cursor) {
        m_cursor = position;
        viewport()->update();
    }
}

void ConversationView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    const std::optional<QUrl> link = linkAt(event->position().toPoint());
    // A link opens only when the press and the release hit the same one and nothing was selected
    // in between. Testing m_pressedLink first also ensures that link holds a value once the two
    // compare equal.
    if (m_anchor == m_cursor && m_pressedLink && link == m_pressedLink && InlineMarkdown::isOpenable(*link))
        QDesktopServices::openUrl(*link);
    m_pressedLink.reset();
    // The X11 primary selection gets what was selected with the mouse.
    const QString text = selectedText();
    if (!text.isEmpty() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(text, QClipboard::Selection);
}

void ConversationView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectRowForKeyboard();
        event->accept();
        return;
    }
    // Enter on the keypad carries KeypadModifier, which must not count as a modifier here.
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // A focused link gets Enter before the reasoning section does; the order of these tests
    // decides it.
    if (enter && openFocusedLink()) {
        event->accept();
        return;
    }
    // Escape is used up only while there is a link to leave; otherwise it goes on to the base
    // class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isLinkFocused()) {
        clearFocusedLink();
        event->accept();
        return;
    }
    // With no finished reasoning the row is -1, toggleThinking returns false and the key is
    // handled further down.
    if (enter && toggleThinking(thinkingRowForKeyboard())) {
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier) {
        QScrollBar *bar = verticalScrollBar();
        std::optional<QAbstractSlider::SliderAction> action;
        switch (event->key()) {
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            break;
        }
        if (action) {
            // One arrow key press moves three text lines. Setting it right before the action keeps
            // it in step with the current font.
            bar->setSingleStep(QFontMetrics(font()).height() * 3);
            bar->triggerAction(*action);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Select All takes a single row, not the whole conversation.
void ConversationView::selectRowForKeyboard()
{
    // The row the reader last clicked in, else the lowest one in view that has text.
    int row = m_cursor.row >= 0 && m_cursor.row < rowCount() && textOf(m_cursor.row) ? m_cursor.row : -1;
    if (row < 0) {
        const int first = rowAt(m_top);
        int last = rowAt(m_top + viewport()->height() - 1);
        if (last < 0)
            last = rowCount() - 1; // the rows end above the viewport's bottom
        // The test against 0 is needed as well, because first can itself be negative when there is
        // no row at the top.
        for (int candidate = last; candidate >= 0 && candidate >= first; --candidate) {
            if (textOf(candidate)) {
                row = candidate;
                break;
            }
        }
    }
    if (row < 0)
        return;
    m_anchor = { row, 0 };
    m_cursor = { row, textOf(row)->length() };
    viewport()->update();
}

void ConversationView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("复制"), this, &ConversationView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(!selectedText().isEmpty());
    // The whole reply as the service wrote it, Markdown and all.
    const QString source = sourceOf(rowAt(event->pos().y() + m_top));
    // The text is captured by value: exec runs its own event loop, in which the rows may change
    // while the menu is open. What is copied is the reply as it was when the menu opened.
    if (!source.isEmpty())
        menu.addAction(QStringLiteral("复制全文"), this, [source] { QApplication::clipboard()->setText(source); });
    menu.exec(event->globalPos());
}

void ConversationView::wheelEvent(QWheelEvent *event)
{
    // Sideways (or with Shift) over a wide table scrolls the table.
    int steps = event->angleDelta().x();
    if (steps == 0 && event->modifiers().testFlag(Qt::ShiftModifier))
        steps = event->angleDelta().y();
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point.y() + m_top);
    if (steps != 0 && row >= 0) {
        // One notch to the right or left, 120 steps, moves the table by 48 in the opposite sign.
        // If scrollTableAt declines, the event falls through to the ordinary scrolling.
        if (MarkdownLayout *document = markdownOf(row)) {
            // 120 is one notch of the wheel.
            if (document->scrollTableAt(QPointF(point - textOriginOf(row)), -steps * 0.4)) {
                viewport()->update();
                event->accept();
                return;
            }
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

// Returns whether anything was toggled, so key handling can pass the event on. Any row number is
// accepted, including -1.
bool ConversationView::toggleThinking(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    const RowKind kind = m_rows[size_t(row)];
    MessageRow *made
        = kind == RowKind::live ? m_live.get() : kind == RowKind::message ? &messageBubble(row) : nullptr;
    if (!made || !made->toggleThinking())
        return false;
    // Without a width nothing can be laid out yet, so the toggled state alone is kept.
    if (m_width > 0) {
        // Only this row changes height; what lies below moves.
        const int top = m_top - m_tops[size_t(row)];
        // top and bottom are the viewport's edges measured from the row's own top. With m_top
        // 1000, the row at 900 and a viewport 600 high they are 100 and 700.
        const int bottom = top + viewport()->height();
        m_heights[size_t(row)]
            = kind == RowKind::live ? made->layout(m_width) : made->layout(m_width, top, bottom);
        m_exact[size_t(row)] = 1;
        ++m_layoutsBuilt;
        // Needs the new height stored above; the scroll range and the resume button are then
        // brought in line with the moved rows.
        recomputeTops(size_t(row));
        updateScrollRange();
        placeResumeButton();
    }
    viewport()->update();
    return true;
}

int ConversationView::thinkingHeaderAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + m_top);
    const MessageRow *made = row >= 0 ? bubble(row) : nullptr;
    if (!made || !made->thinking() || made->thinking()->isLive())
        return -1;
    // The section begins at the shared text origin, while the reply's own text begins at the
    // bubble's textTop, so textOriginOf would not do here.
    const QPoint sectionTop = rowRect(row).topLeft() + MessageRow::textOrigin();
    return made->thinking()->headerRect().translated(sectionTop).contains(point) ? row : -1;
}

// Prefers the row last clicked in, then the lowest one in view. A reasoning that is still live
// does not qualify, just as it cannot be clicked in thinkingHeaderAt.
int ConversationView::thinkingRowForKeyboard() const
{
    auto finished = [this](int row) {
        const MessageRow *made = bubble(row);
        return made && made->thinking() && !made->thinking()->isLive();
    };
    if (m_cursor.row >= 0 && m_cursor.row < rowCount() && finished(m_cursor.row))
        return m_cursor.row;
    const int first = rowAt(m_top);
    for (int row = rowAt(m_top + viewport()->height() - 1); row >= 0 && row >= first; --row) {
        if (finished(row))
            return row;
    }
    return -1;
}

void ConversationView::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = SurfaceStyle::showsFocusRing(event->reason(), m_keyboardFocus);
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ConversationView::focusOutEvent(QFocusEvent *event)
{
    // For the reasons keepsFocusRing accepts, the flag and the focused link survive, so the ring
    // can show again when the focus returns.
    if (!SurfaceStyle::keepsFocusRing(event->reason())) {
        m_keyboardFocus = false;
        m_focusedLink.reset();
    }
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
