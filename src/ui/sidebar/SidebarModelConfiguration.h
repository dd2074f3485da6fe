#pragma once

#include "store/Service.h"

#include <QWidget>

class AppModel;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ProgressSpinner;

// The card under "模型配置" in the sidebar: service and model of the current
// task (or of new tasks), the service settings menu and the connection test.
// Keeps no state: everything is redrawn from the model.
class SidebarModelConfiguration : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarModelConfiguration(AppModel &model, QWidget *parent = nullptr);
    ~SidebarModelConfiguration() override;

    // The selected task's service, or the one a new task gets.
    Service currentService() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One labelled picker row; the picker is returned for filling.
    QComboBox *selectionMenu(const QString &title, QVBoxLayout *column);
    void addActions(QVBoxLayout *column);

    void showPickers();
    void showTest();
    void showFeedback();
    bool selectedTaskIsRunning() const;

    AppModel &m_model;
    QComboBox *m_service = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QPushButton *m_settings = nullptr;
    QPushButton *m_test = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_feedback = nullptr;
};
