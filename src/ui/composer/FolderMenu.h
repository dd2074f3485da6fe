#pragma once

#include "ui/style/SurfaceStyle.h"

class AppModel;
class QMenu;

// The work folder of the current context as a borderless button: its name (or
// "选择文件夹") opens a menu to choose, switch, show or clear the folder.
class FolderMenu : public SurfaceStyle
{
    Q_OBJECT

public:
    static constexpr int maximumWidth = 185;

    explicit FolderMenu(AppModel &model, QWidget *parent = nullptr);

    // A fresh menu with the items for the model's state now.
    QMenu *makeMenu(QWidget *parent);

    // The name a folder location is shown by: its last component.
    static QString folderName(const QUrl &folder);

    QSize sizeHint() const override;

private:
    void refresh();
    void showMenu();

    AppModel &m_model;
};
