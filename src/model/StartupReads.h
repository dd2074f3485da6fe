#pragma once

#include "platform/FileSystem.h"
#include "store/LocalData.h"
#include "store/OutlineCache.h"
#include "store/Service.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QUrl>
#include <future>
#include <memory>
#include <optional>

// The two reads the model makes when it is constructed: the task file and
// which services have a credential in the keyring. Both begin on threads of
// their own as soon as this is made, so a caller can prepare other things
// (the window's fonts) while the file is decoded and the keyring answers over
// D-Bus; the model's constructor then waits for them.
class StartupReads
{
public:
    // When the texts of the tasks' messages are decoded.
    enum class Messages {
        // With the rest of the file, before the model is made.
        withRecord,
        // Later: the read gives the record without them (the task list, the
        // settings), which takes a fraction of the time with months of
        // history; the model decodes them after the window is up (see
        // AppModel::loadHistory()).
        later,
    };

    // The task file as mapped at start-up, while its tasks' messages are
    // still to be decoded: where each task's messages lie in it.
    struct MappedHistory
    {
        explicit MappedHistory(const QString &path);
        const FileSystem::MappedFile file;
        QList<QByteArrayView> arrays; // the messages array of the file's task i, in file
        // When the outline came from the cache beside the file: the cache,
        // which must describe the file itself before its arrays are trusted.
        // None when the outline came from the file.
        std::optional<OutlineCache::Entry> cache;
    };

    struct FileRead
    {
        // None when there is no file yet, or when it could not be read.
        std::optional<LocalData> data;
        bool unreadable = false;
        // Read with Messages::later: the tasks in data have no messages yet,
        // they are still here. Null when data holds them all.
        std::shared_ptr<const MappedHistory> history;
    };

    // storage: the task file; none means AppModel::defaultStorage().
    explicit StartupReads(std::optional<QUrl> storage = std::nullopt, Messages messages = Messages::withRecord);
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
