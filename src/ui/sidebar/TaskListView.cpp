/*
 * Shows the task rows and turns mouse and keyboard input into the clicked and
 * customContextMenuRequested signals. The delegate reads a row's content from the model's roles
 * and asks the view whether that row is pressed or carries the focus ring. Painting and hit
 * testing share one geometry: a cell is the entry plus its side insets and the gap below it. The
 * event handlers keep the press and keyboard-focus flags up to date and repaint the viewport when
 * these change.
 */
#include "ui/sidebar/TaskListView.h"

#include "ui/sidebar/SidebarRowPainter.h"
#include "ui/sidebar/TaskListModel.h"
#include "ui/style/ScrollIndicator.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/Theme.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
class TaskRowDelegate : public QStyledItemDelegate
{
public:
    explicit TaskRowDelegate(TaskListView *view) : QStyledItemDelegate(view), m_view(view) { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // 37 + 4 = 41 pixels: the gap is part of the cell, and paint() and entryRect() take it off
        // again.
        return { 120, SidebarRowPainter::height + TaskListView::rowSpacing };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The same insets as in TaskListView::entryRect(). Change both together, or the painted
        // entry and the clickable one drift apart.
        const QRectF entry = option.rect.adjusted(
            TaskListView::sideInset, 0, -TaskListView::sideInset, -TaskListView::rowSpacing);
        const bool hovering = option.state.testFlag(QStyle::State_MouseOver);
        const bool pressed = m_view->pressedIndex() == index;
        SidebarRowPainter::Look look;
        look.title = index.data(Qt::DisplayRole).toString();
        look.icon = QStringLiteral("text.bubble");
        look.selected = index.data(TaskListModel::SelectedRole).toBool();
        look.running = index.data(TaskListModel::RunningRole).toBool();
        // The rows share one painter, so a dimmed row must not pass its opacity on to the next.
        painter->save();
        painter->setOpacity(SurfaceStyle::opacity(true, pressed));
        SurfaceStyle::paintSurface(*painter, entry, SurfaceStyle::Kind::plain, hovering);
        SidebarRowPainter::paint(*painter, entry, look, SurfaceStyle::foreground(SurfaceStyle::Kind::plain));
        // The focus ring is drawn at full strength even around a dimmed entry.
        painter->setOpacity(1.0);
        if (m_view->focusRingIndex() == index)
            SurfaceStyle::paintFocusRing(*painter, entry, SurfaceStyle::Kind::plain);
        painter->restore();
    }

private:
    TaskListView *m_view;
};
} // namespace

TaskListView::TaskListView(QWidget *parent) : QListView(parent)
{
    setItemDelegate(new TaskRowDelegate(this));
    // Holds because the delegate's size hint ignores the index. Rows of different heights would
    // need this switched off.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    // Input does not change the selection. The highlight comes from SelectedRole, and TaskSidebar
    // sets the selection model from code.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click opens a row without taking the focus from where the person is typing.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalScrollBar()->setSingleStep(SidebarRowPainter::height / 2);
    ScrollIndicator::apply(this);
}

QRect TaskListView::entryRect(const QModelIndex &index) const
{
    return visualRect(index).adjusted(sideInset, 0, -sideInset, -rowSpacing);
}

QModelIndex TaskListView::indexAt(const QPoint &point) const
{
    // In a cell from y = 0 to 40 the entry covers 0 to 36, so y = 38 hits the cell but gives no
    // index. The base class calls this override for its own mouse handling too.
    const QModelIndex index = QListView::indexAt(point);
    return index.isValid() && entryRect(index).contains(point) ? index : QModelIndex();
}

QModelIndex TaskListView::focusRingIndex() const
{
    // The current index outlives the focus, so it alone does not call for a ring.
    return hasFocus() && m_keyboardFocus ? currentIndex() : QModelIndex();
}

void TaskListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Kept as a persistent index, so it follows its row or turns invalid if the model is reset
        // during the press.
        m_pressed = indexAt(event->position().toPoint());
        m_pressInside = m_pressed.isValid();
        viewport()->update();
    }
    QListView::mousePressEvent(event);
}

void TaskListView::mouseMoveEvent(QMouseEvent *event)
{
    // Like a button: dimmed only while the pointer is on the pressed entry.
    if (m_pressed.isValid()) {
        const bool inside = entryRect(m_pressed).contains(event->position().toPoint());
        if (inside != m_pressInside) {
            m_pressInside = inside;
            viewport()->update(visualRect(m_pressed));
        }
    }
    QListView::mouseMoveEvent(event);
}

void TaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first: it emits clicked() from this call, while the entry still counts
    // as pressed.
    QListView::mouseReleaseEvent(event);
    if (m_pressed.isValid()) {
        m_pressed = QPersistentModelIndex();
        m_pressInside = false;
        viewport()->update();
    }
}

void TaskListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid() && event->modifiers() == Qt::NoModifier) {
            // The same signal as a mouse click, so listeners need only one path for opening a row.
            emit clicked(current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_F10:
        if (event->modifiers() == Qt::ShiftModifier) {
            requestMenuForCurrent();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool TaskListView::event(QEvent *event)
{
    // The Menu key: the menu of the focused row, not of where the pointer is.
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        requestMenuForCurrent();
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void TaskListView::requestMenuForCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // Scroll first: the rectangle depends on the scroll position, and the menu of a row out of
    // view would open away from the list. The centre lies inside the entry, so indexAt() leads the
    // receiver back to this row.
    scrollTo(current);
    emit customContextMenuRequested(entryRect(current).center());
}

void TaskListView::focusInEvent(QFocusEvent *event)
{
    // The flag is both input and result: the answer depends on the focus reason and on the state
    // before.
    m_keyboardFocus = SurfaceStyle::showsFocusRing(event->reason(), m_keyboardFocus);
    QListView::focusInEvent(event);
    // Arriving by the keyboard lands on a row, so the ring has something to show.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
    viewport()->update();
}

void TaskListView::focusOutEvent(QFocusEvent *event)
{
    // The flag may outlast the focus, for focusInEvent() to see on return. No ring shows
    // meanwhile, as focusRingIndex() also checks hasFocus().
    if (!SurfaceStyle::keepsFocusRing(event->reason()))
        m_keyboardFocus = false;
    QListView::focusOutEvent(event);
    viewport()->update();
}

void TaskListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // m_pressed stays, so coming back with the button still down dims the entry again in
    // mouseMoveEvent().
    m_pressInside = false;
    viewport()->update();
}
