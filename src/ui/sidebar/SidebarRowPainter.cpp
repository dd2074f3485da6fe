/*
 * Lays out and paints a sidebar row from a Look, keeping no state of its own. The icon is placed
 * from the left; the accessory and then the running dot, where present, take their room from the
 * right, and the title gets what remains, elided if too long.
 */
#include "ui/sidebar/SidebarRowPainter.h"

#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
qreal accessoryBox()
{
    return Symbols::boxFor(SidebarRowPainter::accessoryPointSize);
}
} // namespace

// paint draws its dot here, so the room taken off for the accessory has to match what paint takes
// off, or the dot would run into the symbol or the title.
QRectF SidebarRowPainter::dotRect(const QRectF &rect, const Look &look)
{
    qreal right = rect.right() - padding;
    if (!look.accessory.isEmpty())
        right -= accessoryBox() + spacing;
    return { right - dotSize, rect.center().y() - dotSize / 2, dotSize, dotSize };
}

void SidebarRowPainter::paint(
    QPainter &painter, const QRectF &rect, const Look &look, const QColor &foreground)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.selected) {
        QColor tint = Theme::cyan();
        tint.setAlphaF(tintOpacity);
        QPainterPath path;
        path.addRoundedRect(rect, tintRadius, tintRadius);
        painter.fillPath(path, tint);
    }

    const qreal centreY = rect.center().y();
    qreal left = rect.left() + padding;
    qreal right = rect.right() - padding;

    const qreal iconBox = Symbols::boxFor(iconPointSize);
    // The symbol is centred in a slot of fixed width, so titles start at the same place whatever
    // the icon.
    Symbols::paint(painter, QRectF(left + (iconSlot - iconBox) / 2, centreY - iconBox / 2, iconBox, iconBox),
        look.icon, foreground);
    left += iconSlot + spacing;

    if (!look.accessory.isEmpty()) {
        const qreal box = accessoryBox();
        Symbols::paint(
            painter, QRectF(right - box, centreY - box / 2, box, box), look.accessory, Theme::secondary());
        right -= box + spacing;
    }
    if (look.running) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::cyan());
        painter.drawEllipse(dotRect(rect, look));
        right -= dotSize + spacing;
    }

    const QFont font = Theme::font(fontSize, look.selected ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF metrics(font);
    // In a very narrow row right can fall below left; the width then stays 0.
    const QRectF textRect(left, rect.top(), qMax<qreal>(0, right - left), rect.height());
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metrics.elidedText(look.title, Qt::ElideRight, textRect.width()));
    painter.restore();
}
