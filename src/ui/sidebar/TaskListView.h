#pragma once

#include <QListView>
#include <QPersistentModelIndex>

class TaskListModel;

// The scrolling task list: rows painted on demand by a delegate (no widget
// per task), 4 pixels apart, 15 pixels in from both sides. One stop in the
// tab order like every sidebar entry: the arrow keys move between rows,
// Return or Space opens one, the Menu key or Shift+F10 asks for its menu.
class TaskListView : public QListView
{
    Q_OBJECT

public:
    static constexpr int rowSpacing = 4;
    static constexpr int sideInset = 15;

    explicit TaskListView(QWidget *parent = nullptr);

    // The clickable entry of a row, inside the row's cell.
    QRect entryRect(const QModelIndex &index) const;
    // Only an entry's own rectangle belongs to its row: the gaps between rows
    // and the side padding hover, press and click nothing.
    QModelIndex indexAt(const QPoint &point) const override;
    // The row drawn dimmed: pressed, with the pointer still on it.
    QModelIndex pressedIndex() const { return m_pressInside ? QModelIndex(m_pressed) : QModelIndex(); }
    // The row the focus ring is drawn around, if any.
    QModelIndex focusRingIndex() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void requestMenuForCurrent();

    QPersistentModelIndex m_pressed;
    bool m_pressInside = false;
    bool m_keyboardFocus = false;
};
