/*
 * Holds the model by reference, so the model must outlive this widget.
 */
#include "SidebarModelConfiguration.h"

#include "model/AppModel.h"

SidebarModelConfiguration::SidebarModelConfiguration(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
}

SidebarModelConfiguration::~SidebarModelConfiguration() = default;
