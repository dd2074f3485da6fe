/*
 * Turns the end of a run into a notification, and a click on that notification into a selected
 * task. The task's id travels as the notification's key: runEnded() writes it without braces and
 * activated() parses it back. Both look the task up in the model at that moment, so for a task
 * deleted meanwhile no message appears, and a click only brings the window forward.
 */
#include "RunNotifications.h"

#include "WindowActivation.h"
#include "platform/Notifier.h"

#include <QWidget>

RunNotifications::RunNotifications(
    AppModel &model, QWidget *window, std::unique_ptr<Notifier> notifier, QObject *parent)
    : QObject(parent), m_model(model), m_window(window), m_notifier(notifier.release())
{
    // release() in the initialiser left the notifier without an owner; as a child it is deleted
    // with this object.
    m_notifier->setParent(this);
    connect(&m_model, &AppModel::runEnded, this, &RunNotifications::runEnded);
    connect(m_notifier, &Notifier::activated, this, &RunNotifications::activated);
}

RunNotifications::~RunNotifications() = default;

std::optional<RunNotifications::Message> RunNotifications::message(
    const AppModel &model, const QUuid &taskID, AppModel::RunOutcome outcome)
{
    // A stop is the person's own doing, made in the window: nothing to tell.
    if (outcome == AppModel::RunOutcome::stopped)
        return std::nullopt;
    for (const TaskDocument &task : model.data().tasks) {
        if (task.id != taskID)
            continue;
        const QString title = task.title.isEmpty() ? QStringLiteral("维尔金") : task.title;
        if (outcome == AppModel::RunOutcome::replied)
            return Message { title, QStringLiteral("回复已完成。") };
        // Every outcome other than stopped and replied ends here; the general sentence appears
        // only when the task recorded no problem.
        return Message { title, task.problem.value_or(QStringLiteral("任务未能完成。")) };
    }
    return std::nullopt;
}

void RunNotifications::runEnded(const QUuid &taskID, AppModel::RunOutcome outcome)
{
    // The person is looking at the window: the result shows there.
    if (m_window->isActiveWindow())
        return;
    if (const std::optional<Message> shown = message(m_model, taskID, outcome))
        m_notifier->notify(taskID.toString(QUuid::WithoutBraces), shown->title, shown->body);
}

void RunNotifications::activated(const QString &key)
{
    const QUuid taskID = QUuid::fromString(key);
    for (const TaskDocument &task : m_model.data().tasks) {
        if (task.id == taskID) {
            m_model.setSelection(taskID);
            break;
        }
    }
    WindowActivation::bringForward(m_window);
}
