#pragma once

#include <QApplication>
#include <future>
#include <optional>
#include <memory>

class AppModel;
class MainWindow;
class RunNotifications;
class SingleInstance;
class StartupReads;
class TerminationSignals;

// The application: owns the one model, made before the window, and the one
// window, for the whole run. A start while another copy runs on the same task
// file only brings that copy's window forward.
class VelkinApp : public QApplication
{
    Q_OBJECT

public:
    VelkinApp(int &argc, char **argv);
    ~VelkinApp() override;

    // Runs the event loop; a start that found another copy returns at once.
    int run();

    // Only while this process is the one running (see run()).
    AppModel &model() { return *m_model; }
    MainWindow &window() { return *m_window; }

    // The desktop entry's name without ".desktop"; also the icon's name.
    static QString desktopId();

    // The dark look every view starts from: Fusion, a palette from the theme,
    // the desktop's interface font at the theme's size, with the font
    // system's preferred family for Chinese behind it for Han text. Applied
    // by the constructor; tools that make their own QApplication call it too.
    static void applyLook();
    static void applyLook(const QString &chineseFamily);

private:
    // What a start does before the application object exists, since
    // connecting to the display takes tens of milliseconds: take the
    // single-instance lock and, in the copy that runs, begin the model's reads.
    struct EarlyStart
    {
        EarlyStart();
        EarlyStart(EarlyStart &&) noexcept;
        ~EarlyStart();
        std::unique_ptr<SingleInstance> instance;
        std::unique_ptr<StartupReads> reads; // only in the copy that runs
        std::future<QString> chineseFamily; // likewise
        std::optional<QString> inputMethodNotice; // likewise
        QByteArray launchId; // only in a later start, read before Qt takes it
    };
    VelkinApp(EarlyStart early, int &argc, char **argv);

    std::unique_ptr<SingleInstance> m_instance;
    int m_exitCode = -1; // set when this start only forwarded to another copy
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<RunNotifications> m_notifications;
    std::unique_ptr<TerminationSignals> m_signals;
};
