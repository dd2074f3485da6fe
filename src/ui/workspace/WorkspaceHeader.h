#pragma once

#include <QWidget>

class AppModel;
class QLabel;
class SurfaceStyle;

// The workspace's header bar: the back button (only with a task selected) and
// the task's title on one line, or "新建任务" with no task; with a task, the
// export button at the right. The title's tooltip tells the tokens the task's
// replies used.
class WorkspaceHeader : public QWidget
{
    Q_OBJECT

public:
    explicit WorkspaceHeader(AppModel &model, QWidget *parent = nullptr);

    SurfaceStyle *backButton() const { return m_back; }
    SurfaceStyle *exportButton() const { return m_export; }
    QLabel *titleLabel() const { return m_title; }
    // The whole title, before eliding.
    QString title() const { return m_fullTitle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void elide();

    AppModel &m_model;
    SurfaceStyle *m_back;
    SurfaceStyle *m_export;
    QLabel *m_title;
    QString m_fullTitle;
};
