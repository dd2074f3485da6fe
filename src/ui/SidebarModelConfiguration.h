#pragma once

#include <QWidget>

class AppModel;

// The card under "模型配置" in the sidebar: service and model of the current
// task (or of new tasks), the service settings menu and the connection test.
class SidebarModelConfiguration : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarModelConfiguration(AppModel &model, QWidget *parent = nullptr);
    ~SidebarModelConfiguration() override;

private:
    AppModel &m_model;
};
