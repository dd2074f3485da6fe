#include "AppModel.h"

#include "TaskSearch.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/OpenPanel.h"
#include "platform/ThreadPriority.h"
#include "services/HttpConventions.h"
#include "store/Credentials.h"
#include "store/TaskFile.h"
#include "store/TaskFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

QString AppModel::Sheet::id() const
{
    switch (m_kind) {
    case Kind::configure:
        return QStringLiteral("configuration-") + m_service.value_or(Service::deepSeek).rawValue();
    case Kind::settings:
        return QStringLiteral("settings");
    case Kind::workspaces:
        return QStringLiteral("workspaces");
    }
    Q_UNREACHABLE();
}

AppModel::AppModel(std::optional<QUrl> storage, QObject *parent)
    : AppModel(StartupReads(std::move(storage)), parent)
{ }

AppModel::AppModel(StartupReads reads, QObject *parent) : QObject(parent), m_storage(reads.storage())
{
    // The task file, then the keyring's answer: both were read meanwhile.
    load(reads.takeTaskFile());
    m_configured.set(reads.takeConfigured());
}

// Runs end first (they may store a last change), then the writer writes what
// is still waiting: members go in reverse order of declaration. A save that
// waits for the rest of the history is made before.
AppModel::~AppModel()
{
    m_lifetime.end();
    if (m_saveWaiting)
        completeHistory();
    else if (m_rest.valid())
        m_rest.wait(); // the thread decoding it ends before the model does
}

void AppModel::shutDown()
{
    m_lifetime.end();
    flushSaves();
}

void AppModel::Lifetime::end()
{
    using namespace std::chrono_literals;
    *alive = false;
    shutdown.cancel();
    // Copies: a cancel may resume work at once, which must find the maps intact.
    const QList<RunHandle> runs = model->m_runs.get().values();
    const QList<FetchHandle> fetches = model->m_quotaRequests.get().values();
    for (const RunHandle &handle : runs)
        handle.cancel();
    for (const FetchHandle &handle : fetches)
        handle.cancel();

    // Cancelled work still has to run to its end: a frame left suspended would
    // keep its child process, its scratch folder and its memory for good.
    const auto finished = [this] { return *frames == 0 && ChildProcess::abandoned() == 0; };
    if (finished() || !QCoreApplication::instance())
        return;
    // Well past the stop's grace period; only a wedged service could reach it.
    constexpr qint64 limitMs = 5000;
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished() || elapsed.elapsed() > limitMs)
            loop.quit();
    });
    poll.start(10ms);
    loop.exec();
}

QUrl AppModel::defaultStorage()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QUrl::fromLocalFile(folder + QStringLiteral("/Velkin/tasks.json"));
}

void AppModel::setSelection(std::optional<QUuid> selection)
{
    if (selection)
        readMessagesOf(*selection);
    m_selection.set(std::move(selection));
}

void AppModel::setOpenPanel(std::shared_ptr<OpenPanel> panel)
{
    m_openPanel = std::move(panel);
}

// --- Derived values ---------------------------------------------------------

std::optional<TaskDocument> AppModel::task() const
{
    if (!m_selection.get())
        return std::nullopt;
    for (const TaskDocument &task : m_data.get().tasks) {
        if (task.id == *m_selection.get())
            return task;
    }
    return std::nullopt;
}

QList<TaskDocument> AppModel::tasks() const
{
    const QList<TaskDocument> &all = m_data.get().tasks;
    const QString query = m_query.get().trimmed();
    QList<qsizetype> order;
    order.reserve(all.size());
    if (query.isEmpty()) {
        m_lastSearch = {};
        for (qsizetype i = 0; i < all.size(); ++i)
            order.append(i);
    } else {
        // While the record is unchanged and the new query contains the last
        // one (typing on), only the tasks that matched before can match now.
        const QString folded = query.toCaseFolded();
        QList<qsizetype> candidates;
        if (m_lastSearch.generation == m_data.generation() && !m_lastSearch.folded.isEmpty()
            && folded.contains(m_lastSearch.folded)) {
            candidates = m_lastSearch.matches;
        } else {
            candidates.reserve(all.size());
            for (qsizetype i = 0; i < all.size(); ++i)
                candidates.append(i);
        }

        const TaskSearch search(query);
        const qsizetype count = candidates.size();
        std::vector<char> found(size_t(count), 0);
        // The scan reads every text and waits on memory far more than it
        // computes, so a long list is shared among a few threads. They only
        // read; the model stays untouched until they have all finished.
        std::atomic<qsizetype> next = 0;
        auto scan = [&] {
            constexpr qsizetype chunk = 8;
            for (qsizetype start; (start = next.fetch_add(chunk)) < count;) {
                for (qsizetype i = start; i < std::min(start + chunk, count); ++i)
                    found[size_t(i)] = search.matches(all[candidates[i]]);
            }
        };
        const unsigned threads = count < 64 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        std::vector<std::thread> helpers;
        try {
            for (unsigned i = 1; i < threads; ++i)
                helpers.emplace_back(scan);
        } catch (const std::system_error &) {
            // No thread to spare: this one scans whatever the others do not.
        }
        scan();
        for (std::thread &helper : helpers)
            helper.join();
        for (qsizetype i = 0; i < count; ++i) {
            if (found[size_t(i)])
                order.append(candidates[i]);
        }
        m_lastSearch = { m_data.generation(), folded, order };
    }
    std::stable_sort(order.begin(), order.end(),
        [&all](qsizetype a, qsizetype b) { return all[a].updatedAt > all[b].updatedAt; });
    QList<TaskDocument> result;
    result.reserve(order.size());
    for (qsizetype index : order)
        result.append(all[index]);
    return result;
}

QString AppModel::model() const
{
    if (const auto selected = task())
        return selected->model;
    const Service service = m_data.get().defaultService;
    return m_data.get().models.value(service, service.defaultModel());
}

std::optional<QUrl> AppModel::folder() const
{
    if (!m_selection.get())
        return m_defaultFolder.get();
    if (const auto selected = task())
        return selected->folder;
    return std::nullopt;
}

AppModel::Draft AppModel::currentDraft() const
{
    if (!m_selection.get())
        return m_newDraft.get();
    return m_drafts.get().value(*m_selection.get(), Draft());
}

void AppModel::setCurrentDraft(Draft draft)
{
    if (!m_selection.get()) {
        m_newDraft.set(std::move(draft));
        return;
    }
    const QUuid id = *m_selection.get();
    m_drafts.update([&](QHash<QUuid, Draft> &drafts) { drafts.insert(id, std::move(draft)); });
}

void AppModel::setInput(QString text)
{
    Draft draft = currentDraft();
    draft.text = std::move(text);
    setCurrentDraft(std::move(draft));
}

void AppModel::setSkillMode(QString mode)
{
    Draft draft = currentDraft();
    draft.skillMode = std::move(mode);
    setCurrentDraft(std::move(draft));
}

bool AppModel::canSend() const
{
    if (selectedTaskIsRunning())
        return false;
    // A file still being read would be missing from the message.
    return m_filesReading.get() == 0 && !currentDraft().text.trimmed().isEmpty();
}

bool AppModel::selectedTaskIsRunning() const
{
    return m_selection.get() && m_runs.get().contains(*m_selection.get());
}

QString AppModel::token(Service service) const
{
    std::optional<QString> credential = Credentials::read(service);
    if (!credential)
        throw AppError(missingCredentialText(service));
    return *credential;
}

QString AppModel::missingCredentialText(Service service)
{
    return QStringLiteral("请先在左侧「模型配置」中填写 ") + service.rawValue() + QStringLiteral(" 的凭据。");
}

std::optional<Service> AppModel::credentialProblemOf(const QString &text)
{
    for (Service service : { Service::deepSeek, Service::workBuddy }) {
        if (text == missingCredentialText(service) || text == HttpConventions::statusText(401, service)
            || text == HttpConventions::statusText(403, service))
            return service;
    }
    return std::nullopt;
}

QUrl AppModel::workspacesFolder() const
{
    return m_storage.resolved(QUrl(QStringLiteral("Workspaces/")));
}

// --- The task file ------------------------------------------------------------

void AppModel::load(StartupReads::FileRead file)
{
    if (file.data)
        m_data.set(std::move(*file.data));
    if (file.unreadable)
        refuseWriting();
    if (file.history) {
        m_history = std::move(file.history);
        const QList<TaskDocument> &tasks = m_data.get().tasks;
        m_unread.reserve(tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i)
            m_unread.insert(tasks[i].id, i);
        m_historyLoaded.set(false);
    }
}

void AppModel::refuseWriting()
{
    m_canWrite.set(false);
    m_storageIssue.set(QStringLiteral("任务记录无法读取。本次启动将暂存更改，以保留原有文件。"));
}

namespace {

// Every task's messages, in file order; neither when some are not valid, which
// makes the file one that cannot be read (the outline holds the rest, decoded
// as strictly as any start decodes it). An outline from a cache that turns out
// not to describe the file is replaced by the whole file, decoded as a start
// without a cache decodes it.
AppModel::HistoryRest decodeRest(const StartupReads::MappedHistory &history)
{
    try {
        if (history.cache && !history.cache->describes(history.file.bytes()))
            return { std::nullopt, TaskFile::decodePadded(history.file.bytes()) };
        return { TaskFile::decodeMessages(history.arrays), std::nullopt };
    } catch (const Error &) {
        return {};
    }
}

} // namespace

void AppModel::loadHistory()
{
    if (!m_history || m_rest.valid())
        return;
    try {
        m_rest = std::async(std::launch::async, [this, history = m_history] {
            ThreadPriority::lowerCurrent();
            HistoryRest rest = decodeRest(*history);
            QMetaObject::invokeMethod(this, &AppModel::completeHistory, Qt::QueuedConnection);
            return rest;
        });
    } catch (const std::system_error &) {
        completeHistory(); // no thread to spare: here, then
    }
}

void AppModel::readMessagesOf(const QUuid &taskID)
{
    const auto found = m_unread.constFind(taskID);
    if (found == m_unread.cend())
        return;
    const qsizetype index = *found;
    QList<Message> messages;
    try {
        messages = TaskFile::decodeMessages(m_history->arrays[index]);
    } catch (const Error &) {
        // The file is not valid after all, and decoding the rest will say so
        // too; or the cache that placed this array was wrong, which decoding
        // the rest finds and mends.
        if (!m_history->cache)
            refuseWriting();
        return;
    }
    m_unread.erase(found);
    m_data.update([&](LocalData &data) {
        for (TaskDocument &task : data.tasks) {
            if (task.id == taskID) {
                task.messages = std::move(messages);
                return;
            }
        }
    });
}

void AppModel::completeHistory()
{
    if (!m_history)
        return;
    HistoryRest rest = m_rest.valid() ? m_rest.get() : decodeRest(*m_history);
    m_history.reset();
    const QHash<QUuid, qsizetype> unread = std::exchange(m_unread, {});
    if (rest.replacement) {
        // What was changed meanwhile was changed on a task list that was not
        // the file's; the file is what stays.
        m_data.set(std::move(*rest.replacement));
    } else if (!rest.messages) {
        refuseWriting();
    } else if (!unread.isEmpty()) {
        m_data.update([&](LocalData &data) {
            for (TaskDocument &task : data.tasks) {
                const auto found = unread.constFind(task.id);
                if (found != unread.cend())
                    task.messages = std::move((*rest.messages)[*found]);
            }
        });
    }
    m_historyLoaded.set(true);
    if (std::exchange(m_saveWaiting, false))
        save();
}

TaskFileWriter &AppModel::writer()
{
    if (!m_writer) {
        m_writer = std::make_unique<TaskFileWriter>(m_storage);
        connect(m_writer.get(), &TaskFileWriter::written, this, [this](bool succeeded) {
            if (succeeded)
                m_storageIssue.set(std::nullopt);
            else
                m_storageIssue.set(QStringLiteral("无法保存任务记录。请检查磁盘空间和应用数据目录的权限。"));
        });
    }
    return *m_writer;
}

void AppModel::save()
{
    if (!m_canWrite.get())
        return;
    // Never a record with messages missing: the first save waits for the rest.
    if (m_history) {
        m_saveWaiting = true;
        return;
    }
    // A snapshot: the writer's copy shares the record until the next change.
    writer().submit(m_data.get());
}

void AppModel::flushSaves()
{
    if (m_saveWaiting)
        completeHistory();
    if (!m_writer)
        return;
    m_writer->flush();
    // The outcome is known now; let storageIssue say so before returning.
    QCoreApplication::sendPostedEvents(m_writer.get(), QEvent::MetaCall);
}

void AppModel::upsert(TaskDocument task)
{
    m_data.update([&](LocalData &data) {
        for (TaskDocument &existing : data.tasks) {
            if (existing.id == task.id) {
                existing = std::move(task);
                return;
            }
        }
        data.tasks.append(std::move(task));
    });
    save();
}
