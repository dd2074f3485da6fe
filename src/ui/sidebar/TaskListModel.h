#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

class AppModel;

// The sidebar's task list as an item model over the application model's
// filtered, ordered tasks. Rows are only painted as they scroll into view.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, SelectedRole, RunningRole };

    explicit TaskListModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    QUuid idAt(int row) const;
    int rowOf(const QUuid &id) const;

private:
    struct Row
    {
        QUuid id;
        QString title;
    };

    void reload();
    void refreshStates();

    AppModel &m_model;
    QList<Row> m_rows;
};
