#pragma once

#include "store/TaskDocument.h"
#include "store/TaskSkill.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

class AppModel;

// Takes a task out of the application: asks where to save it (Markdown or
// PDF, named after the task, in the documents folder), then writes the file
// through a temporary file renamed into place, so a failed write leaves
// nothing behind. A failure is shown as the model's notice.
class TaskExporter
{
public:
    enum class Format { markdown, pdf };

    // The save panel's filters, in Format order.
    static QStringList filters();

    // window: the save panel's parent when the model has no panel of its own.
    TaskExporter(AppModel &model, QWidget *window);

    // Returns the file written; empty when cancelled or failed.
    QString exportTask(const QUuid &taskID);

    // Writes one task to path. Throws AppError "无法导出「name」：reason",
    // and then nothing is left at path that was not there before.
    static void write(
        const TaskDocument &task, const QList<TaskSkill> &catalog, Format format, const QString &path);

    // The title as a file name without its ending: no path separators or
    // characters file systems refuse, not hidden, short enough for any of them.
    static QString fileNameFor(const QString &title);

private:
    AppModel &m_model;
    QPointer<QWidget> m_window;
};
