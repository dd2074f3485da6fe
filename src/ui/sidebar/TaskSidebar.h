#pragma once

#include "store/TaskDocument.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QVBoxLayout;
class SidebarEntry;
class SurfaceStyle;
class SymbolButton;
class TaskListModel;
class TaskListView;

// The left column: header, new-task button, search, the work-folder and
// model-configuration entries, the task list with its running state and
// export and deletion, and the settings entry at the bottom.
class TaskSidebar : public QWidget
{
    Q_OBJECT

public:
    explicit TaskSidebar(AppModel &model, QWidget *parent = nullptr);
    ~TaskSidebar() override;

    bool showsModelConfiguration() const { return m_showsModelConfiguration; }
    const std::optional<TaskDocument> &taskToDelete() const { return m_taskToDelete; }

    // The parts, for the window and for tests.
    SurfaceStyle *newTaskButton() const { return m_newTask; }
    SidebarEntry *searchEntry() const { return m_searchEntry; }
    QWidget *searchField() const { return m_searchField; }
    QLineEdit *searchEdit() const { return m_searchEdit; }
    SymbolButton *closeSearchButton() const { return m_closeSearch; }
    SidebarEntry *workspacesEntry() const { return m_workspaces; }
    SidebarEntry *modelConfigurationEntry() const { return m_modelConfigurationEntry; }
    // Holds the model section while it is expanded.
    QWidget *modelConfigurationArea() const { return m_modelConfigurationArea; }
    QLabel *sectionTitle() const { return m_sectionTitle; }
    QLabel *emptyText() const { return m_emptyText; }
    TaskListView *taskList() const { return m_list; }
    TaskListModel *taskListModel() const { return m_listModel; }
    SidebarEntry *settingsEntry() const { return m_settings; }
    QMessageBox *deleteAlert() const { return m_deleteAlert; }

    // The context menu of a task's entry (caller owns it).
    QMenu *makeTaskMenu(const QUuid &taskID, QWidget *parent);
    // Asks to delete a task: keeps a copy and shows the confirmation.
    void confirmDeletion(const TaskDocument &task);

signals:
    // The search closed with nothing to give the focus back to.
    void focusEditorRequested();
    // Return and Shift+Return in the search field: on to the next or previous
    // place the search text is found in the open task.
    void findStepRequested(bool forward);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeSearchField();
    void closeSearch();
    void showNewTask();
    void toggleModelConfiguration();
    void updateSearch(bool moveFocus);
    void updateSection();
    void updateListSelection();
    void showTaskMenu(const QPoint &position);

    AppModel &m_model;
    bool m_showsModelConfiguration = false;
    std::optional<TaskDocument> m_taskToDelete;
    // Where the focus was when the search field took it, to return it there.
    QPointer<QWidget> m_focusBeforeSearch;
    QMetaObject::Connection m_focusWatch;

    SurfaceStyle *m_newTask = nullptr;
    SidebarEntry *m_searchEntry = nullptr;
    QWidget *m_searchField = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    SymbolButton *m_closeSearch = nullptr;
    SidebarEntry *m_workspaces = nullptr;
    SidebarEntry *m_modelConfigurationEntry = nullptr;
    QWidget *m_modelConfigurationArea = nullptr;
    QLabel *m_sectionTitle = nullptr;
    QWidget *m_emptyBox = nullptr;
    QLabel *m_emptyText = nullptr;
    TaskListView *m_list = nullptr;
    TaskListModel *m_listModel = nullptr;
    SidebarEntry *m_settings = nullptr;
    QMessageBox *m_deleteAlert = nullptr;
};
