#include "VelkinApp.h"

#include "FirstFrame.h"
#include "FontWarmup.h"
#include "MainWindow.h"
#include "QtTranslations.h"
#include "RunNotifications.h"
#include "WindowActivation.h"
#include "WindowPlace.h"
#include "model/AppModel.h"
#include "model/StartupReads.h"
#include "platform/ChineseFont.h"
#include "platform/DesktopNotifications.h"
#include "platform/InputMethods.h"
#include "platform/ScratchDirectory.h"
#include "platform/SingleInstance.h"
#include "platform/StartupHeap.h"
#include "platform/TerminationSignals.h"
#include "platform/ThreadPriority.h"
#include "ui/sheets/FileDialogOpenPanel.h"
#include "ui/sheets/FileDialogSavePanel.h"
#include "ui/style/Theme.h"
#include "ui/workspace/TaskWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QIcon>
#include <QPalette>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <future>
#include <system_error>

// The icon lives in this static library's resources, which the linker would
// otherwise drop.
static void initResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

// Two starts are the same instance when they would write the same file,
// however its path is spelt.
QString instanceKey(const QUrl &storage)
{
    const QFileInfo file(storage.toLocalFile());
    const QString folder = file.absoluteDir().canonicalPath();
    return folder.isEmpty() ? file.absoluteFilePath() : folder + QLatin1Char('/') + file.fileName();
}

// The workspace's skill catalog and mascot picture are read and decoded once
// per run; a view built later only takes them.
std::future<void> startBundledResources()
{
    const auto load = [] {
        ThreadPriority::lowerCurrent();
        TaskWorkspace::Resources::bundled();
    };
    try {
        return std::async(std::launch::async, load);
    } catch (const std::system_error &) {
        return {}; // the workspace reads them itself
    }
}

// The font system's answer takes its configuration's first load, some
// milliseconds better spent while the display is being reached.
std::future<QString> startChineseFamily()
{
    try {
        return std::async(std::launch::async, [] {
            ThreadPriority::lowerCurrent();
            return ChineseFont::preferredFamily();
        });
    } catch (const std::system_error &) {
        return {}; // asked when the look is applied
    }
}

} // namespace

VelkinApp::EarlyStart::EarlyStart()
{
    StartupHeap::prepare();
    // Two starts are one copy when they would write the same task file.
    instance = std::make_unique<SingleInstance>(instanceKey(AppModel::defaultStorage()));
    // A later start never reads the task file: it only forwards, once it can.
    if (instance->lock()) {
        // The task list first; the messages once the window is up.
        reads = std::make_unique<StartupReads>(std::nullopt, StartupReads::Messages::later);
        // What a killed copy left of a person's request and reply; a minute
        // untouched, like the task file's copies, and held by nobody.
        removeStaleScratchDirectories(QDir::tempPath(), std::chrono::minutes(1));
        chineseFamily = startChineseFamily();
        // Before Qt picks its input method, which it does once.
        inputMethodNotice = InputMethods::prepare();
    } else {
        // The launcher's id for this start, which the running copy's window
        // needs to come forward and end the launch: Wayland's activation
        // token, or X11's startup id (which Qt's connection takes away).
        launchId = qgetenv("XDG_ACTIVATION_TOKEN");
        if (launchId.isEmpty())
            launchId = qgetenv("DESKTOP_STARTUP_ID");
    }
}

VelkinApp::EarlyStart::EarlyStart(EarlyStart &&) noexcept = default;
VelkinApp::EarlyStart::~EarlyStart() = default;

VelkinApp::VelkinApp(int &argc, char **argv) : VelkinApp(EarlyStart(), argc, argv)
{ }

VelkinApp::VelkinApp(EarlyStart early, int &argc, char **argv)
    : QApplication(argc, argv), m_instance(std::move(early.instance))
{
    setApplicationName(QStringLiteral("Velkin"));
    setApplicationDisplayName(QStringLiteral("维尔金"));
    setDesktopFileName(desktopId());

    switch (m_instance->claim(early.launchId)) {
    case SingleInstance::Role::primary:
        break;
    case SingleInstance::Role::forwarded:
        m_exitCode = 0;
        return;
    case SingleInstance::Role::unreachable:
        std::fputs("维尔金已在运行，但没有响应。\n", stderr);
        m_exitCode = 1;
        return;
    }

    // The model's reads (task file, keyring) run on threads of their own since
    // before the display was reached, and the bundled skills and mascot start
    // on another; this thread prepares the look and the fonts meanwhile. The
    // model is still whole before any view exists.
    std::future<void> bundled = startBundledResources();
    initResources();
    // The same mark the launcher shows, from our own resources: the window
    // has it wherever the program runs from.
    setWindowIcon(QIcon(QStringLiteral(":/velkin/icon.svg")));
    QtTranslations::install(*this);
    applyLook(early.chineseFamily.valid() ? early.chineseFamily.get() : ChineseFont::preferredFamily());
    FontWarmup::prepare();

    // From here on a signal to end is a request to quit (see run()).
    m_signals = std::make_unique<TerminationSignals>();
    connect(m_signals.get(), &TerminationSignals::received, this, [] { QCoreApplication::exit(0); });

    m_model = std::make_unique<AppModel>(std::move(*early.reads));
    m_window = std::make_unique<MainWindow>(*m_model);
    if (early.inputMethodNotice)
        m_model->setNotice(early.inputMethodNotice);
    m_model->setOpenPanel(std::make_shared<FileDialogOpenPanel>(m_window.get()));
    m_model->setSavePanel(std::make_shared<FileDialogSavePanel>(m_window.get()));
    m_notifications = std::make_unique<RunNotifications>(*m_model, m_window.get(),
        std::make_unique<DesktopNotifications>(applicationDisplayName(), desktopId()));
    connect(m_instance.get(), &SingleInstance::activationRequested, m_window.get(),
        [this](const QByteArray &launchId) { WindowActivation::bringForward(m_window.get(), launchId); });
    const bool maximised = WindowPlace::restore(
        m_window.get(), *WindowPlace::settings(), MainWindow::defaultSize, MainWindow::minimumContentSize);
    if (maximised)
        m_window->showMaximized();
    else
        m_window->show();
    FirstFrame::whenPainted(m_window.get(), [model = m_model.get()] {
        StartupHeap::finish();
        model->loadHistory();
    });
    // A window that is never exposed (started on a hidden desktop) still gets
    // its search and its saves.
    QTimer::singleShot(std::chrono::seconds(2), m_model.get(), &AppModel::loadHistory);
}

VelkinApp::~VelkinApp()
{
    // The window's views hold the model: close them first.
    m_notifications.reset();
    m_window.reset();
    m_model.reset();
    m_signals.reset();
}

int VelkinApp::run()
{
    if (m_exitCode >= 0)
        return m_exitCode;
    const int status = exec();
    // However the loop ended (the window closed, Ctrl+Q, the session's end, a
    // signal), running work ends here, while the loop can still finish it: the
    // window goes first, then the model waits for its work to end. A second
    // signal (Ctrl+C pressed twice) must not cut that wait short.
    m_signals->disconnect(this);
    WindowPlace::save(m_window.get(), *WindowPlace::settings());
    m_window->hide();
    m_model->shutDown();
    return status;
}

QString VelkinApp::desktopId()
{
    return QStringLiteral(VELKIN_APP_ID);
}

void VelkinApp::applyLook()
{
    applyLook(ChineseFont::preferredFamily());
}

void VelkinApp::applyLook(const QString &chineseFamily)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // The desktop's own family; only the size is the theme's.
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Han text in this Chinese interface takes Simplified Chinese forms
    // whatever the locale, and each font is spared walking the fallback list
    // to find them. The desktop's family is named as the font system
    // resolves it: a generic name first in a list would let the second
    // family take Latin text too.
    if (!chineseFamily.isEmpty()) {
        const QString desktop = QFontInfo(font).family();
        if (desktop != chineseFamily)
            font.setFamilies({ desktop, chineseFamily });
    }
    QApplication::setFont(font);

    QPalette palette;
    const QColor disabledText = Theme::secondary().darker(150);
    palette.setColor(QPalette::Window, Theme::canvas());
    palette.setColor(QPalette::WindowText, Theme::label());
    palette.setColor(QPalette::Base, Theme::control());
    palette.setColor(QPalette::AlternateBase, Theme::panel());
    palette.setColor(QPalette::Text, Theme::label());
    palette.setColor(QPalette::PlaceholderText, Theme::secondary());
    palette.setColor(QPalette::Button, Theme::control());
    palette.setColor(QPalette::ButtonText, Theme::label());
    palette.setColor(QPalette::BrightText, Theme::error());
    palette.setColor(QPalette::Highlight, Theme::cyan());
    palette.setColor(QPalette::HighlightedText, Theme::canvas());
    palette.setColor(QPalette::Link, Theme::cyan());
    palette.setColor(QPalette::LinkVisited, Theme::cyan());
    palette.setColor(QPalette::ToolTipBase, Theme::header());
    palette.setColor(QPalette::ToolTipText, Theme::label());
    palette.setColor(QPalette::Light, Theme::strongStroke());
    palette.setColor(QPalette::Midlight, Theme::stroke());
    palette.setColor(QPalette::Mid, Theme::stroke());
    palette.setColor(QPalette::Dark, Theme::canvas());
    palette.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    QApplication::setPalette(palette);
}
