/*
 * Draws the mark as three filled ellipses placed around the centre of a frame; the widget's own
 * painting goes through the same static function that any other painter can use.
 */
#include "ui/sidebar/VelkinMark.h"

#include "ui/style/AccessibilityHidden.h"

#include <QPainter>

VelkinMark::VelkinMark(QWidget *parent) : QWidget(parent)
{
    setFixedSize(27, 24);
    // Decoration only: assistive technologies skip it.
    AccessibilityHidden::apply(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VelkinMark::paint(QPainter &painter, const QRectF &frame, const QColor &colour)
{
    // The offsets and radii are fixed, so the frame only positions the mark and never scales it.
    // It reaches 12 to either side of the centre, 10 above and 11 below.
    const QPointF centre = frame.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre + QPointF(-8, -6), 4.0, 4.0);
    painter.drawEllipse(centre + QPointF(8, -6), 4.0, 4.0);
    painter.drawEllipse(centre + QPointF(0, 2), 11.5, 9.0);
    painter.restore();
}

void VelkinMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), palette().color(QPalette::WindowText));
}
