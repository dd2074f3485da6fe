#pragma once

#include <QWidget>

class AppModel;
class Composer;

// The middle column: the task's header, the welcome or the conversation, the
// warning lines and the composer.
class TaskWorkspace : public QWidget
{
    Q_OBJECT

public:
    explicit TaskWorkspace(AppModel &model, QWidget *parent = nullptr);
    ~TaskWorkspace() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
};
