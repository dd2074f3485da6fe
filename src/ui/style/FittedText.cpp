/*
 * Works out a shrink factor for one line of text and paints with the painter scaled by it. Eliding
 * happens only once the factor has stopped at the minimum.
 */
#include "ui/style/FittedText.h"

#include <QFontMetricsF>
#include <QPainter>

qreal FittedText::scale(const QString &text, const QFont &font, qreal width, qreal minimumScale)
{
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width || natural <= 0)
        return 1.0;
    // Text 200 wide in a width of 150 gives 0.75; with a minimum of 0.8 the result is 0.8, and
    // paint() elides.
    return qMax(minimumScale, width / natural);
}

void FittedText::paint(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
    const QColor &colour, qreal minimumScale)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const qreal factor = scale(text, font, rect.width(), minimumScale);
    const QFontMetricsF metrics(font);
    // Scaling the painter keeps the shrink exact where font sizes are whole pixels.
    const qreal room = rect.width() / factor;
    const QString shown
        = metrics.horizontalAdvance(text) > room ? metrics.elidedText(text, Qt::ElideRight, room) : text;
    painter.save();
    painter.translate(rect.center());
    painter.scale(factor, factor);
    painter.setFont(font);
    painter.setPen(colour);
    // Coordinates are now unscaled and centred on the origin: a width of 150 at 0.8 becomes 187.5,
    // from -93.75 to 93.75.
    const QRectF local(-room / 2, -rect.height() / (2 * factor), room, rect.height() / factor);
    painter.drawText(local, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}
