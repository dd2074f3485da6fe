#pragma once

#include <QColor>
#include <QFont>
#include <QRadialGradient>
#include <QRectF>

// The palette of every view. Each colour is an opaque sRGB colour made once on
// first use; the float components are the definition.
class Theme
{
public:
    Theme() = delete;

    static const QColor &canvas(); // window background, text on accent buttons
    static const QColor &panel(); // sidebar background
    static const QColor &header(); // window title strip
    static const QColor &control(); // fields, composer, user bubbles, bordered buttons
    static const QColor &label(); // default text and icon colour
    static const QColor &secondary(); // secondary text and icons
    static const QColor &stroke(); // separators, borders, attachment chips
    static const QColor &strongStroke(); // hovered borders, composer border
    static const QColor &cyan(); // the accent
    static const QColor &error(); // problem and notice lines
    static const QColor &match(); // the places a find in the task matched
    static const QColor &currentMatch(); // the one of them stepped to
    static const QColor &backgroundCentre();

    // The workspace background: a radial gradient centred at (0.5, 0.4) of the
    // filled area, from backgroundCentre() at radius 6 to canvas() at radius 345.
    static QRadialGradient background(const QRectF &area);

    // The interface font at a size in logical pixels with a weight.
    static QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
};
