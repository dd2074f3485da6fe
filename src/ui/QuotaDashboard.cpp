/*
 * Paints the column as one flat fill in the panel colour.
 */
#include "QuotaDashboard.h"

#include "Theme.h"
#include "model/AppModel.h"

#include <QPainter>

QuotaDashboard::QuotaDashboard(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // Qt no longer erases behind the widget, so paintEvent() must cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QuotaDashboard::~QuotaDashboard() = default;

void QuotaDashboard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel());
}
