/*
 * Keeps the look of one sidebar row and hands it to SidebarRowPainter when the label is painted.
 * Each setter changes one field and asks for a repaint only if the value differs, so setting the
 * same state again costs no repaint.
 */
#include "ui/sidebar/SidebarEntry.h"

SidebarEntry::SidebarEntry(const QString &title, const QString &icon, QWidget *parent)
    : SurfaceStyle(Kind::plain, parent)
{
    m_look.title = title;
    m_look.icon = icon;
    setText(title);
    setAccessibleName(title);
    setFixedHeight(SidebarRowPainter::height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarEntry::setSelected(bool selected)
{
    if (m_look.selected == selected)
        return;
    m_look.selected = selected;
    update();
}

void SidebarEntry::setRunning(bool running)
{
    if (m_look.running == running)
        return;
    m_look.running = running;
    update();
}

void SidebarEntry::setAccessory(const QString &symbol)
{
    if (m_look.accessory == symbol)
        return;
    m_look.accessory = symbol;
    update();
}

QSize SidebarEntry::sizeHint() const
{
    // The width is only a wish: the expanding policy lets the row grow.
    return { 160, SidebarRowPainter::height };
}

void SidebarEntry::paintLabel(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    SidebarRowPainter::paint(painter, rect, m_look, colour);
}
