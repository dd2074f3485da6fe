/*
 * Fills the middle column with a theme background worked out for the widget's current rectangle.
 */
#include "TaskWorkspace.h"

#include "Theme.h"
#include "model/AppModel.h"

#include <QPainter>

TaskWorkspace::TaskWorkspace(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // Qt skips its own erase, so the fill must span the full rect().
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TaskWorkspace::~TaskWorkspace() = default;

void TaskWorkspace::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background(QRectF(rect())));
}
