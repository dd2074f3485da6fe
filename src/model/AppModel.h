#pragma once

#include "store/LocalData.h"

#include <QObject>
#include <QUrl>

#include <optional>

// The one object holding everything the window shows; carries out every user operation.
class AppModel : public QObject
{
    Q_OBJECT

public:
    // storage: the task file to use; none means tasks.json in the application data folder.
    explicit AppModel(std::optional<QUrl> storage = std::nullopt, QObject *parent = nullptr);

    const QUrl &storage() const { return m_storage; }

private:
    QUrl m_storage;
    LocalData m_data;
};
