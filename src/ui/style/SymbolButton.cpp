/*
 * Draws a symbol-only button by passing the glyph to Symbols and the focus ring to SurfaceStyle.
 * The focus handlers maintain a keyboard flag, and painting shows the ring while that flag and
 * real focus are both present.
 */
#include "ui/style/SymbolButton.h"

#include "ui/style/SurfaceStyle.h"
#include "ui/style/Symbols.h"

#include <QFocusEvent>
#include <QPainter>

SymbolButton::SymbolButton(const QString &symbol, qreal pointSize, const QColor &colour, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_pointSize(pointSize), m_colour(colour)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

QSize SymbolButton::sizeHint() const
{
    const int side = qCeil(Symbols::boxFor(m_pointSize));
    return { side, side };
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.6 : 1.0);
    Symbols::paint(painter, QRectF(rect()), m_symbol, m_colour);
    if (showsFocusRing()) {
        // Reset from the dimmed value above, so pressing does not fade the ring along with the
        // glyph.
        painter.setOpacity(1.0);
        SurfaceStyle::paintFocusRing(painter, QRectF(rect()), SurfaceStyle::Kind::plain);
    }
}

void SymbolButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = SurfaceStyle::showsFocusRing(event->reason(), m_keyboardFocus);
    QAbstractButton::focusInEvent(event);
    update();
}

void SymbolButton::focusOutEvent(QFocusEvent *event)
{
    // When the flag survives this loss, the next focusInEvent passes it on as the earlier state.
    if (!SurfaceStyle::keepsFocusRing(event->reason()))
        m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}
