#pragma once

#include <QWidget>

// The logo mark: two round ears above an oval face, 27 × 24, drawn in the
// foreground colour of its palette (it has no colour of its own).
class VelkinMark : public QWidget
{
    Q_OBJECT

public:
    explicit VelkinMark(QWidget *parent = nullptr);

    QSize sizeHint() const override { return { 27, 24 }; }
    static void paint(QPainter &painter, const QRectF &frame, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
};
