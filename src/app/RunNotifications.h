#pragma once

#include "model/AppModel.h"

#include <QObject>
#include <memory>

class Notifier;
class QWidget;

// Tells the person when a run ends while they are in another window, and
// brings the window back with that task selected when they click the message.
class RunNotifications : public QObject
{
    Q_OBJECT

public:
    RunNotifications(
        AppModel &model, QWidget *window, std::unique_ptr<Notifier> notifier, QObject *parent = nullptr);
    ~RunNotifications() override;

    // The message for a run's end: the task's title and what came of it;
    // none when there is nothing to tell (a stop, a task deleted since).
    struct Message
    {
        QString title;
        QString body;
    };
    static std::optional<Message> message(
        const AppModel &model, const QUuid &taskID, AppModel::RunOutcome outcome);

private:
    void runEnded(const QUuid &taskID, AppModel::RunOutcome outcome);
    void activated(const QString &key);

    AppModel &m_model;
    QWidget *m_window;
    Notifier *m_notifier; // a child
};
