#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// Paints one sidebar entry's label: symbol, title, running dot and accessory
// chevron, on the selection tint. Shared by the entry buttons and the task
// list rows, so both look the same.
class SidebarRowPainter
{
public:
    struct Look
    {
        QString title;
        QString icon;
        bool selected = false;
        bool running = false;
        QString accessory; // empty: none
    };

    static constexpr int height = 37;
    static constexpr qreal padding = 9;
    static constexpr qreal spacing = 10;
    static constexpr qreal iconSlot = 20;
    static constexpr qreal iconPointSize = 15;
    static constexpr qreal fontSize = 13;
    static constexpr qreal dotSize = 5;
    static constexpr qreal accessoryPointSize = 9;
    static constexpr qreal tintRadius = 8;
    static constexpr qreal tintOpacity = 0.12;

    SidebarRowPainter() = delete;

    static void paint(QPainter &painter, const QRectF &rect, const Look &look, const QColor &foreground);
    // Where the running dot is drawn for a row in `rect`.
    static QRectF dotRect(const QRectF &rect, const Look &look);
};
