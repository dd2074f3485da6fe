/*
 * Draws the task rows through a delegate and tracks the row being pressed. A left press stores the
 * index under the pointer and asks for a repaint, in which the delegate reads it back through
 * pressedIndex(); the release clears it and repaints again. The delegate and entryRect() cut the
 * same insets from a cell, so the painted entry and the reported one stay equal.
 */
#include "TaskListView.h"

#include "SidebarRowPainter.h"
#include "SurfaceStyle.h"
#include "TaskListModel.h"
#include "Theme.h"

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
        // The gap belongs to the cell: each row is rowSpacing taller than its entry, and paint()
        // takes those 4 pixels off the bottom.
        return { 120, SidebarRowPainter::height + TaskListView::rowSpacing };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRectF entry = option.rect.adjusted(
            TaskListView::sideInset, 0, -TaskListView::sideInset, -TaskListView::rowSpacing);
        const bool hovering = option.state.testFlag(QStyle::State_MouseOver);
        const bool pressed = m_view->pressedIndex() == index;
        SidebarRowPainter::Look look;
        look.title = index.data(Qt::DisplayRole).toString();
        look.icon = QStringLiteral("text.bubble");
        look.selected = index.data(TaskListModel::SelectedRole).toBool();
        look.running = index.data(TaskListModel::RunningRole).toBool();
        // The view paints its rows with one painter, so without save and restore a pressed row's
        // opacity would carry over to the next.
        painter->save();
        painter->setOpacity(SurfaceStyle::opacity(true, pressed));
        SurfaceStyle::paintSurface(*painter, entry, SurfaceStyle::Kind::plain, hovering);
        SidebarRowPainter::paint(*painter, entry, look, SurfaceStyle::foreground(SurfaceStyle::Kind::plain));
        painter->restore();
    }

private:
    TaskListView *m_view;
};
} // namespace

TaskListView::TaskListView(QWidget *parent) : QListView(parent)
{
    setItemDelegate(new TaskRowDelegate(this));
    // Lets the view measure one row and reuse the size, which holds only while sizeHint() ignores
    // the index.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    // The selected look comes from the model's SelectedRole, so the view keeps no selection of its
    // own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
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
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(Theme::strongStroke().name()));
}

QRect TaskListView::entryRect(const QModelIndex &index) const
{
    // A cell 200 pixels wide at x = 0 gives an entry 170 wide at x = 15.
    return visualRect(index).adjusted(sideInset, 0, -sideInset, -rowSpacing);
}

void TaskListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Over empty space indexAt() returns an invalid index, so no row counts as pressed. Being
        // persistent, the stored index follows its row when others are inserted or removed.
        m_pressed = indexAt(event->position().toPoint());
        viewport()->update();
    }
    QListView::mousePressEvent(event);
}

void TaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so slots it triggers, such as those on clicked, still see the
    // pressed row.
    QListView::mouseReleaseEvent(event);
    if (m_pressed.isValid()) {
        m_pressed = QPersistentModelIndex();
        viewport()->update();
    }
}

void TaskListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    viewport()->update();
}
