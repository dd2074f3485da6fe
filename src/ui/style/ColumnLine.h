#pragma once

#include <QWidget>

// A 1-pixel separator line in the stroke colour, horizontal or vertical.
class ColumnLine : public QWidget
{
    Q_OBJECT

public:
    explicit ColumnLine(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
