/*
 * Serves the application model's tasks as list rows from a local copy of their ids and titles.
 * reload() refreshes that copy when the tasks or the query change, and resets the model only if
 * the ids or their order differ. Selection and running state are not copied: data() asks the
 * application model when a row is read, so refreshStates() only has to announce that those two
 * roles changed.
 */
#include "ui/sidebar/TaskListModel.h"

#include "model/AppModel.h"

#include <QTextDocument>

TaskListModel::TaskListModel(AppModel &model, QObject *parent) : QAbstractListModel(parent), m_model(model)
{
    reload();
    connect(&m_model, &AppModel::dataChanged, this, &TaskListModel::reload);
    connect(&m_model, &AppModel::queryChanged, this, &TaskListModel::reload);
    connect(&m_model, &AppModel::selectionChanged, this, &TaskListModel::refreshStates);
    connect(&m_model, &AppModel::runsChanged, this, &TaskListModel::refreshStates);
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case Qt::ToolTipRole:
        // Tooltips take markup; a title is the person's own text.
        return Qt::convertFromPlainText(row.title, Qt::WhiteSpaceNormal);
    case IdRole:
        return row.id;
    case SelectedRole:
        // With nothing selected the optional is empty and equals no id.
        return m_model.selection() == row.id;
    case RunningRole:
        return m_model.isRunning(row.id);
    default:
        return {};
    }
}

QUuid TaskListModel::idAt(int row) const
{
    // The null id answers for any row outside the list, so a -1 from rowOf() may be passed in.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QUuid();
}

int TaskListModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).id == id)
            return row;
    return -1;
}

void TaskListModel::reload()
{
    const QList<TaskDocument> tasks = m_model.tasks();
    bool sameOrder = tasks.size() == m_rows.size();
    // The sizes are compared first, so the loop cannot read past m_rows. Going from [A, B] to [B,
    // A] stops at i = 0 and leads to the reset below.
    for (qsizetype i = 0; sameOrder && i < tasks.size(); ++i)
        sameOrder = tasks.at(i).id == m_rows.at(i).id;
    if (sameOrder) {
        // Same tasks in the same order: keep the rows (and the scroll position).
        for (qsizetype i = 0; i < tasks.size(); ++i)
            m_rows[i].title = tasks.at(i).title;
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    // A reset invalidates the current and pressed index a view holds, which is why it is kept for
    // real changes of the rows.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(tasks.size());
    for (const TaskDocument &task : tasks)
        m_rows.append({ task.id, task.title });
    endResetModel();
}

void TaskListModel::refreshStates()
{
    // Only the painted rows are redrawn; nothing is rebuilt.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { SelectedRole, RunningRole });
}
