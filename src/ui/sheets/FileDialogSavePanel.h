#pragma once

#include "platform/SavePanel.h"

#include <QPointer>
#include <QWidget>

// The save panel as a modal file dialog over the window.
class FileDialogSavePanel : public SavePanel
{
public:
    explicit FileDialogSavePanel(QWidget *window = nullptr);

    std::optional<Choice> run(const Options &options) override;

private:
    QPointer<QWidget> m_window;
};
