#pragma once

#include <QWidget>

class AppModel;
class QAction;
class Workbench;

// The one window: frameless (the workbench's title strip is its title bar),
// dark, at least 1000 × 650 (less on a smaller screen, see WindowPlace), with
// the application's commands as shortcuts.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize defaultSize { 1260, 800 };
    static constexpr QSize minimumContentSize { 1000, 650 };

    explicit MainWindow(AppModel &model, QWidget *parent = nullptr);
    ~MainWindow() override;

    Workbench *workbench() const { return m_workbench; }
    QAction *newTaskAction() const { return m_newTask; }
    QAction *searchAction() const { return m_search; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Qt::Edges edgesAt(const QPoint &position) const;

    AppModel &m_model;
    Workbench *m_workbench;
    QAction *m_newTask;
    QAction *m_search;
    QAction *m_settings;
    QAction *m_quit;
    bool m_edgeCursor = false;
};
