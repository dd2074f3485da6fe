#pragma once

#include "platform/OpenPanel.h"

#include <QPointer>
#include <QWidget>

// The open panel as a modal file dialog over the window.
class FileDialogOpenPanel : public OpenPanel
{
public:
    explicit FileDialogOpenPanel(QWidget *window = nullptr);

    QList<QUrl> run(const Options &options) override;

private:
    QPointer<QWidget> m_window;
};
