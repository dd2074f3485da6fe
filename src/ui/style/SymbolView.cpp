/*
 * Paints one decorative symbol in a fixed square, with the mouse passing through to whatever lies
 * beneath. Painting reads the stored name and colour, so a setter just stores its value and asks
 * for a repaint.
 */
#include "ui/style/SymbolView.h"

#include "ui/style/AccessibilityHidden.h"
#include "ui/style/Symbols.h"

#include <QPainter>

SymbolView::SymbolView(const QString &symbol, qreal pointSize, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A symbol only decorates: what it stands for is said by the control or text beside it.
    AccessibilityHidden::apply(this);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = qCeil(Symbols::boxFor(m_pointSize));
    return { side, side };
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Until setColour is called the palette is read at paint time, so a palette change is
    // followed.
    Symbols::paint(
        painter, QRectF(rect()), m_symbol, m_colour.value_or(palette().color(QPalette::WindowText)));
}
