#pragma once

#include "model/AppModel.h"

#include <QDialog>

class ProxySettingsBlock;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet of the settings: where data is kept and the network proxy, or the
// remembered work folders with the one of the current task checked. Redrawn from the model.
class WorkspaceSettings : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 435;
    static constexpr int listHeightLimit = 220;

    WorkspaceSettings(AppModel &model, const AppModel::Sheet &sheet, QWidget *parent = nullptr);
    ~WorkspaceSettings() override;

    // The scrolling list of remembered folders; null on the settings section.
    QScrollArea *folderList() const { return m_scroll; }

private:
    void addWorkspaceItems();
    void addSettingsItems();
    void addButtons();
    // One button per remembered folder; the current one carries the check mark.
    void showFolders();
    QWidget *makeFolderRow(const QUrl &folder, bool current);
    // The folder rows and "选择文件夹…" are locked while the selected task runs.
    void showBusy();
    void orderTabs();
    bool selectedTaskIsRunning() const;

    AppModel &m_model;
    QVBoxLayout *m_column = nullptr;
    const AppModel::Sheet m_sheet;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_done = nullptr;
    ProxySettingsBlock *m_proxy = nullptr; // the settings section only
};
