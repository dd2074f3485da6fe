#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// One line of text that shrinks, down to a smallest scale, to fit its width,
// and is elided only when even that is too wide.
class FittedText
{
public:
    FittedText() = delete;

    // The factor (minimumScale...1) the text is drawn at within `width`.
    static qreal scale(const QString &text, const QFont &font, qreal width, qreal minimumScale);
    // Draws the text centred in `rect` (horizontally and vertically).
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
        const QColor &colour, qreal minimumScale);
};
