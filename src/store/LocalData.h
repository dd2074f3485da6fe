#pragma once

#include "ProviderSettings.h"
#include "Service.h"
#include "TaskDocument.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

// The root of the task file: everything the application keeps between runs
// except the credentials. A default-constructed value is the fresh record.
struct LocalData
{
    QList<TaskDocument> tasks;
    QList<QUrl> folders; // remembered work folders
    ProviderSettings settings;
    Service defaultService = Service::deepSeek;
    QMap<Service, QString> models; // model chosen per service for new tasks

    // Writes the whole record to the file atomically, creating missing folders
    // with mode 0700. Throws SystemError on any file-system failure.
    void save(const QUrl &location) const;

    friend bool operator==(const LocalData &, const LocalData &) = default;
};
