#pragma once

#include <QApplication>

#include <memory>

class AppModel;
class QWidget;

// The application: owns the one model and the one window.
class VelkinApp : public QApplication
{
    Q_OBJECT

public:
    VelkinApp(int &argc, char **argv);
    ~VelkinApp() override;

    AppModel &model() { return *m_model; }
    QWidget &window() { return *m_window; }

private:
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QWidget> m_window;
};
