/*
 * Paints a ring of spokes that fade with their distance behind a leading one. Show and hide events
 * start and stop the timer; each tick advances m_step and requests a repaint, and paintEvent only
 * reads it.
 */
#include "ui/style/ProgressSpinner.h"

#include "ui/style/AccessibilityHidden.h"
#include "ui/style/Theme.h"

#include <QPainter>
#include <QTimerEvent>

namespace {
constexpr int spokes = 12;
// A full turn takes 12 × 80 = 960 milliseconds.
constexpr int stepMilliseconds = 80;
} // namespace

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration: the control it sits in says what is going on.
    AccessibilityHidden::apply(this);
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin(width(), height()) / 2.0;
    const qreal thickness = qMax(1.2, radius * 0.2);
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is brightest; the ones behind it fade.
        const int age = (m_step - i + spokes) % spokes;
        QColor colour = Theme::secondary();
        // Opacity runs from 1.0 at age 0 to 0.25 at age 11. With m_step at 2, spoke 2 has age 0,
        // spoke 1 has age 1 and spoke 3 has age 11.
        colour.setAlphaF(float(1.0 - 0.75 * age / (spokes - 1)));
        painter.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
        // Restored after each spoke, so the rotations do not add up.
        painter.save();
        painter.rotate(i * 360.0 / spokes);
        // Stops half a thickness short of the radius, leaving room for the round cap.
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius + thickness / 2));
        painter.restore();
    }
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start(stepMilliseconds, this);
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spokes;
    update();
}
