/*
 * Supplies the shared colours, the background gradient and the interface font. The colours are
 * function-local statics, built at first call and returned by reference, so callers can keep the
 * reference but must copy a colour before changing it. The gradient and the font are built anew
 * for each call.
 */
#include "ui/style/Theme.h"

#include <QGuiApplication>

namespace {
QColor rgb(float red, float green, float blue)
{
    return QColor::fromRgbF(red, green, blue, 1.0f);
}
} // namespace

const QColor &Theme::canvas()
{
    static const QColor colour = rgb(0.066f, 0.072f, 0.123f);
    return colour;
}

const QColor &Theme::panel()
{
    static const QColor colour = rgb(0.073f, 0.08f, 0.13f);
    return colour;
}

const QColor &Theme::header()
{
    static const QColor colour = rgb(0.106f, 0.113f, 0.163f);
    return colour;
}

const QColor &Theme::control()
{
    static const QColor colour = rgb(0.121f, 0.125f, 0.186f);
    return colour;
}

const QColor &Theme::label()
{
    static const QColor colour = rgb(0.95f, 0.96f, 0.99f);
    return colour;
}

const QColor &Theme::secondary()
{
    static const QColor colour = rgb(0.67f, 0.7f, 0.79f);
    return colour;
}

const QColor &Theme::stroke()
{
    static const QColor colour = rgb(0.25f, 0.27f, 0.36f);
    return colour;
}

const QColor &Theme::strongStroke()
{
    static const QColor colour = rgb(0.37f, 0.4f, 0.5f);
    return colour;
}

const QColor &Theme::cyan()
{
    static const QColor colour = rgb(0.34f, 0.93f, 0.96f);
    return colour;
}

const QColor &Theme::error()
{
    static const QColor colour = rgb(1.0f, 0.64f, 0.62f);
    return colour;
}

const QColor &Theme::match()
{
    // Warm, apart from the accent the selection uses, and faint enough to read through.
    static const QColor colour = QColor::fromRgbF(1.0f, 0.78f, 0.32f, 0.3f);
    return colour;
}

const QColor &Theme::currentMatch()
{
    // The same components as match() but opaque, so the current match stands out from the fainter
    // ones.
    static const QColor colour = rgb(1.0f, 0.78f, 0.32f);
    return colour;
}

const QColor &Theme::backgroundCentre()
{
    static const QColor colour = rgb(0.088f, 0.103f, 0.177f);
    return colour;
}

QRadialGradient Theme::background(const QRectF &area)
{
    // For an area of 1000 by 800 at the origin this is (500, 320), slightly above the middle.
    const QPointF centre(area.left() + 0.5 * area.width(), area.top() + 0.4 * area.height());
    // The focal circle carries the start radius, so the inner colour fills it.
    QRadialGradient gradient(centre, 345.0, centre, 6.0);
    gradient.setColorAt(0.0, backgroundCentre());
    gradient.setColorAt(1.0, canvas());
    // The radius does not grow with the area, so everything beyond 345 stays in the canvas colour.
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

QFont Theme::font(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // QFont takes whole pixels, so 12.4 becomes 12. A size that rounds to 0 or less is refused
    // with a warning, and the font keeps the application's size.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}
