/*
 * Paints a round button with a downward chevron, plus a dot while new content is arriving.
 * setArriving and the enter and leave events only store a flag and ask for a repaint; paintEvent
 * reads the flags and the pressed state.
 */
#include "ui/conversation/LatestButton.h"

#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QPainter>

LatestButton::LatestButton(QWidget *parent) : QAbstractButton(parent)
{
    setAccessibleName(QStringLiteral("回到最新"));
    setToolTip(QStringLiteral("回到最新"));
    // End does the same from the keyboard; the button stays out of the Tab order.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
}

void LatestButton::setArriving(bool arriving)
{
    // Repeated calls with the same value cost no repaint.
    if (arriving == m_arriving)
        return;
    m_arriving = arriving;
    setAccessibleDescription(arriving ? QStringLiteral("下方有新内容") : QString());
    update();
}

void LatestButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline and for the dot, which reaches 1 pixel past the
    // circle.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = Theme::control();
    if (m_hovering || isDown())
        fill = fill.lighter(isDown() ? 105 : 125);
    painter.setPen(QPen(Theme::strongStroke(), 1));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    const qreal symbol = 14;
    // The symbol's corner lies 7 left of and 6 above the centre, so it sits 1 pixel lower than
    // exact centring would put it.
    Symbols::paint(painter,
        QRectF(circle.center() - QPointF(symbol / 2, symbol / 2 - 1), QSizeF(symbol, symbol)),
        QStringLiteral("chevron.down"), Theme::label());
    if (m_arriving) {
        const qreal dot = 8;
        // An outline in the canvas colour sets the dot off from the circle.
        painter.setPen(QPen(Theme::canvas(), 1.5));
        painter.setBrush(Theme::cyan());
        painter.drawEllipse(QRectF(circle.right() - dot + 1, circle.top() - 1, dot, dot));
    }
}

void LatestButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LatestButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
