#pragma once

#include <QApplication>
#include <memory>

class AppModel;
class MainWindow;

// The application: owns the one model, made before the window, and the one
// window, for the whole run.
class VelkinApp : public QApplication
{
    Q_OBJECT

public:
    VelkinApp(int &argc, char **argv);
    ~VelkinApp() override;

    AppModel &model() { return *m_model; }
    MainWindow &window() { return *m_window; }

    // The dark look every view starts from: Fusion, a palette from the theme,
    // the CJK interface font. Applied by the constructor; tools that make
    // their own QApplication call it too.
    static void applyLook();

private:
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;
};
