#include "VelkinApp.h"

#include "model/AppModel.h"

#include <QPalette>
#include <QWidget>

VelkinApp::VelkinApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Velkin"));
    setApplicationDisplayName(QStringLiteral("维尔金"));

    m_model = std::make_unique<AppModel>();

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(QStringLiteral("维尔金"));
    m_window->resize(1260, 800);
    m_window->setMinimumSize(1000, 650);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, QColor(0x0d, 0x10, 0x16));
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    m_window->show();
}

VelkinApp::~VelkinApp() = default;
