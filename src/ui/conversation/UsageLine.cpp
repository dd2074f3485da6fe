/*
 * Paints a ready-made usage summary as one faint line, cut with an ellipsis at the given width.
 */
#include "ui/conversation/UsageLine.h"

#include "ui/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr qreal size = 11;
} // namespace

int UsageLine::height()
{
    return QFontMetrics(Theme::font(size)).height();
}

void UsageLine::paint(QPainter &painter, const QPoint &topLeft, int width) const
{
    const QFont font = Theme::font(size);
    const QFontMetrics metrics(font);
    QColor colour = Theme::secondary();
    colour.setAlphaF(0.7f); // quieter than the reply's other details
    painter.setFont(font);
    painter.setPen(colour);
    // The position is the baseline, so adding the ascent puts the text's top at topLeft.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()),
        metrics.elidedText(m_text, Qt::ElideRight, width));
}
