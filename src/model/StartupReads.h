#pragma once

#include "store/LocalData.h"
#include "store/Service.h"

#include <QSet>
#include <QUrl>
#include <future>
#include <optional>

// The two reads the model makes when it is constructed: the task file and
// which services have a credential in the keyring. Both begin on threads of
// their own as soon as this is made, so a caller can prepare other things
// (the window's fonts) while the file is decoded and the keyring answers over
// D-Bus; the model's constructor then waits for them.
class StartupReads
{
public:
    struct FileRead
    {
        // None when there is no file yet, or when it could not be read.
        std::optional<LocalData> data;
        bool unreadable = false;
    };

    // storage: the task file; none means AppModel::defaultStorage().
    explicit StartupReads(std::optional<QUrl> storage = std::nullopt);
    // Whatever was not taken is waited for when this goes.
    StartupReads(StartupReads &&) = default;
    StartupReads &operator=(StartupReads &&) = default;

    const QUrl &storage() const { return m_storage; }

    // Each waits for its read and may be taken once.
    FileRead takeTaskFile();
    QSet<Service> takeConfigured();

private:
    QUrl m_storage;
    std::future<FileRead> m_taskFile;
    std::future<QSet<Service>> m_configured;
};
