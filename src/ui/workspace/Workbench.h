#pragma once

#include "model/AppModel.h"

#include <QWidget>
#include <functional>

class ColumnLine;
class QDialog;
class QuotaDashboard;
class TaskSidebar;
class TaskWorkspace;
class TitleStrip;

// The root view of the window: the title strip, a separator, and the three
// columns (task sidebar, task workspace, quota dashboard) whose widths follow
// the window's width. Presents the model's sheets and starts the first quota
// refresh when it first comes into view.
class Workbench : public QWidget
{
    Q_OBJECT

public:
    explicit Workbench(AppModel &model, QWidget *parent = nullptr);
    ~Workbench() override;

    static int sidebarWidth(int width);
    static int dashboardWidth(int width);

    TitleStrip *titleStrip() const { return m_titleStrip; }
    TaskSidebar *sidebar() const { return m_sidebar; }
    TaskWorkspace *workspace() const { return m_workspace; }
    QuotaDashboard *dashboard() const { return m_dashboard; }
    // The sheet dialog on screen, if any.
    QDialog *sheetDialog() const { return m_sheetDialog; }

    // Builds the content of a sheet; the default is makeSheet (tests may replace it).
    using SheetFactory
        = std::function<QDialog *(AppModel &model, const AppModel::Sheet &sheet, QWidget *parent)>;
    void setSheetFactory(SheetFactory factory) { m_sheetFactory = std::move(factory); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void layoutBody();
    void presentSheet();
    // The one quota refresh made when the workbench first appears.
    void startFirstQuotaRefresh();

    AppModel &m_model;
    TitleStrip *m_titleStrip;
    ColumnLine *m_titleLine;
    QWidget *m_body;
    TaskSidebar *m_sidebar;
    ColumnLine *m_leftLine;
    TaskWorkspace *m_workspace;
    ColumnLine *m_rightLine;
    QuotaDashboard *m_dashboard;
    QDialog *m_sheetDialog = nullptr;
    SheetFactory m_sheetFactory;
    bool m_shownOnce = false;
};
