#include "VelkinApp.h"

#include "MainWindow.h"
#include "model/AppModel.h"
#include "ui/FileDialogOpenPanel.h"
#include "ui/Theme.h"

#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>

VelkinApp::VelkinApp(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Velkin"));
    setApplicationDisplayName(QStringLiteral("维尔金"));
    applyLook();

    m_model = std::make_unique<AppModel>();
    m_window = std::make_unique<MainWindow>(*m_model);
    m_model->setOpenPanel(std::make_shared<FileDialogOpenPanel>(m_window.get()));
    if (const QScreen *screen = primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
}

VelkinApp::~VelkinApp()
{
    // The window's views hold the model: close them first.
    m_window.reset();
    m_model.reset();
}

void VelkinApp::applyLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setFamilies({ QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans") });
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::PreferAntialias);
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
