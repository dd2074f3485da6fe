/*
 * Fixes one dimension at a single pixel, leaves the other to the layout, and fills the rectangle
 * with one colour.
 */
#include "ui/style/ColumnLine.h"

#include "ui/style/AccessibilityHidden.h"
#include "ui/style/Theme.h"

#include <QPainter>

ColumnLine::ColumnLine(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    // Promises Qt that paintEvent covers every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    AccessibilityHidden::apply(this);
}

void ColumnLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::stroke());
}
