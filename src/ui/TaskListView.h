#pragma once

#include <QListView>
#include <QPersistentModelIndex>

class TaskListModel;

// The scrolling task list: rows painted on demand by a delegate (no widget
// per task), 4 pixels apart, 15 pixels in from both sides.
class TaskListView : public QListView
{
    Q_OBJECT

public:
    static constexpr int rowSpacing = 4;
    static constexpr int sideInset = 15;

    explicit TaskListView(QWidget *parent = nullptr);

    // The clickable entry of a row, inside the row's cell.
    QRect entryRect(const QModelIndex &index) const;
    QModelIndex pressedIndex() const { return m_pressed; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPersistentModelIndex m_pressed;
};
