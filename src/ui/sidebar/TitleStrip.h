#pragma once

#include <QPoint>
#include <QWidget>

class QAbstractButton;

// The window's own title bar: the application's name centred on the header
// colour, the close/minimise/zoom buttons at its left end. Dragging it moves
// the window; double-clicking zooms or restores it.
class TitleStrip : public QWidget
{
    Q_OBJECT

public:
    static constexpr int stripHeight = 42;

    explicit TitleStrip(QWidget *parent = nullptr);

    QAbstractButton *closeButton() const { return m_close; }
    QAbstractButton *minimiseButton() const { return m_minimise; }
    QAbstractButton *zoomButton() const { return m_zoom; }

    static void toggleZoom(QWidget *window);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *m_close;
    QAbstractButton *m_minimise;
    QAbstractButton *m_zoom;
    bool m_manualMove = false;
    QPoint m_pressOffset;
};
