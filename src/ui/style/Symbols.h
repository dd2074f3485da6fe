#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The symbol icons, looked up by symbol name ("plus", "magnifyingglass", ...).
// Every name resolves to something drawable: an unknown name gets a fallback
// glyph so nothing ever renders blank.
class Symbols
{
public:
    Symbols() = delete;

    // The resource path of a name's icon, or of the fallback glyph.
    static QString path(const QString &name);
    static bool contains(const QString &name);
    static QString fallbackName();

    // The icon in one colour, square, `size` logical pixels, for a device pixel ratio.
    static QPixmap pixmap(
        const QString &name, qreal size, const QColor &colour, qreal devicePixelRatio = 1.0);
    // Draws the icon in `colour`, as large as fits and centred in `rect`.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour);
    // A QIcon for menus and standard controls, in the given colour.
    static QIcon icon(const QString &name, const QColor &colour);

    // The box a symbol shown beside text of `pointSize` pixels is drawn in.
    static qreal boxFor(qreal pointSize) { return pointSize * 1.15; }
};
