#include "StartupReads.h"

#include "AppModel.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPriority.h"
#include "store/Credentials.h"
#include "store/TaskFile.h"

#include <chrono>
#include <system_error>

namespace {

// The outline from the cache beside the file, when one was written for the
// file as it is mapped; fills in where the file's arrays lie.
std::optional<LocalData> cachedOutline(const QString &path, StartupReads::MappedHistory &history)
{
    std::optional<OutlineCache::Entry> entry = OutlineCache::load(path, history.file.identity());
    if (!entry || history.file.bytes().size() != history.file.identity().size)
        return std::nullopt;
    try {
        TaskFile::Outline outline
            = TaskFile::decodeOutline(entry->outline(), entry->arraysIn(history.file.bytes()));
        history.arrays = std::move(outline.arrays);
        history.cache = std::move(entry);
        return std::move(outline.data);
    } catch (const AppError &) {
        return std::nullopt;
    }
}

StartupReads::FileRead readTaskFile(const QString &path, StartupReads::Messages messages)
{
    if (path.isEmpty())
        return {};
    // Copies left by a save that a crash interrupted; a minute untouched means
    // no save of another instance is still writing them.
    FileSystem::removeStaleTemporaryFiles(path, std::chrono::minutes(1));
    FileSystem::removeStaleTemporaryFiles(OutlineCache::pathFor(path), std::chrono::minutes(1));
    if (!FileSystem::exists(path))
        return {}; // the fresh record; the first save creates folder and file
    try {
        if (messages == StartupReads::Messages::later) {
            auto history = std::make_shared<StartupReads::MappedHistory>(path);
            if (std::optional<LocalData> data = cachedOutline(path, *history))
                return { std::move(*data), false, std::move(history) };
            try {
                TaskFile::Outline outline = TaskFile::decodeOutline(history->file.bytes());
                history->arrays = std::move(outline.arrays);
                return { std::move(outline.data), false, std::move(history) };
            } catch (const AppError &) {
                // A file the outline cannot take (one that is not valid, or
                // whose tasks share an id) is decided on whole, as always.
            }
            return { TaskFile::decodePadded(history->file.bytes()), false, nullptr };
        }
        const FileSystem::MappedFile file(path, TaskFile::padding);
        return { TaskFile::decodePadded(file.bytes()), false, nullptr };
    } catch (const Error &) {
        return { std::nullopt, true, nullptr };
    }
}

QSet<Service> readConfigured()
{
    QSet<Service> configured;
    for (Service service : { Service::workBuddy, Service::deepSeek }) {
        try {
            if (Credentials::read(service))
                configured.insert(service);
        } catch (const Error &) {
            // An unusable keyring counts as no credential here; using the
            // service reports the keyring's problem.
        }
    }
    return configured;
}

// On a thread of its own, below the interface's priority: the window is built
// meanwhile and needs the result only once it is. Where no thread can be
// started, the work runs when its result is first asked for.
template<typename Work> auto begin(Work &&work)
{
    try {
        return std::async(std::launch::async, [work = std::forward<Work>(work)]() mutable {
            ThreadPriority::lowerCurrent();
            return work();
        });
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, std::forward<Work>(work));
    }
}

} // namespace

StartupReads::MappedHistory::MappedHistory(const QString &path) : file(path, TaskFile::padding) { }

StartupReads::StartupReads(std::optional<QUrl> storage, Messages messages)
    : m_storage(storage ? *storage : AppModel::defaultStorage())
{
    // The keyring first: its answer is a D-Bus round trip, mostly waiting.
    m_configured = begin(readConfigured);
    m_taskFile = begin([path = m_storage.toLocalFile(), messages] { return readTaskFile(path, messages); });
}

StartupReads::FileRead StartupReads::takeTaskFile()
{
    return m_taskFile.get();
}

QSet<Service> StartupReads::takeConfigured()
{
    return m_configured.get();
}
