#pragma once

#include "ui/sidebar/SidebarRowPainter.h"
#include "ui/style/SurfaceStyle.h"

// One entry of the sidebar: a plain surface button whose label is a symbol,
// a title, an optional running dot and an optional accessory symbol.
class SidebarEntry : public SurfaceStyle
{
    Q_OBJECT

public:
    SidebarEntry(const QString &title, const QString &icon, QWidget *parent = nullptr);

    const SidebarRowPainter::Look &look() const { return m_look; }
    void setSelected(bool selected);
    void setRunning(bool running);
    void setAccessory(const QString &symbol);

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &rect, const QColor &colour) override;

private:
    SidebarRowPainter::Look m_look;
};
