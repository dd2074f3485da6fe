// Task editing: deleting a task, choosing its service, model and work folder,
// and the reference files of the draft.
#include "AppModel.h"
#include "platform/Error.h"
#include "platform/OpenPanel.h"
#include "store/TaskFileWriter.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorosignal.h>

namespace {

constexpr qsizetype maximumFiles = 6;

// The picker's first filter: the usual names of text files, and PDF.
const QString textAndPdf = QStringLiteral("文本和 PDF (*.txt *.md *.markdown *.csv *.tsv *.json *.jsonl "
                                          "*.xml *.html *.yaml *.yml *.toml *.ini *.log "
                                          "*.tex *.rst *.sql *.sh *.py *.js *.ts *.c *.h *.cpp *.hpp *.java "
                                          "*.go *.rs *.swift *.kt *.rb *.php *.pdf)");

} // namespace

void AppModel::deleteTask(const QUuid &taskID)
{
    if (!m_canWrite.get() || m_runs.get().contains(taskID))
        return;
    const QList<TaskDocument> &tasks = m_data.get().tasks;
    if (std::none_of(
            tasks.cbegin(), tasks.cend(), [&](const TaskDocument &task) { return task.id == taskID; }))
        return;
    // The deletion writes the whole record itself: it needs every message.
    completeHistory();
    if (!m_canWrite.get())
        return;

    // Written before memory changes, so a task whose deletion could not be
    // written stays in the list.
    LocalData remaining = m_data.get();
    remaining.tasks.removeIf([&](const TaskDocument &task) { return task.id == taskID; });
    try {
        // Behind any change still being written, and waited for: the task
        // leaves the list only once its deletion is on disk.
        if (m_writer)
            m_writer->flush();
        remaining.save(m_storage);
    } catch (const Error &) {
        m_storageIssue.set(QStringLiteral("无法删除任务记录。请检查磁盘空间和应用数据目录的权限。"));
        return;
    }
    m_data.set(std::move(remaining));
    m_storageIssue.set(std::nullopt);
    if (m_drafts.get().contains(taskID))
        m_drafts.update([&](QHash<QUuid, Draft> &drafts) { drafts.remove(taskID); });
    forgetUnattachedFiles();
    if (m_selection.get() == taskID) {
        m_selection.set(std::nullopt);
        m_notice.set(std::nullopt);
    }
}

void AppModel::chooseService(Service service)
{
    if (selectedTaskIsRunning())
        return;
    const std::optional<TaskDocument> selected = task();
    const Service current = selected ? selected->service : m_data.get().defaultService;
    if (current == service)
        return;
    if (!m_selection.get()) {
        m_data.update([&](LocalData &data) { data.defaultService = service; });
        save();
        return;
    }
    if (selected && selected->pendingWorkBuddyID) {
        m_notice.set(QStringLiteral("请先完成 WorkBuddy 的回复，或在新任务中切换服务。"));
        return;
    }
    const QString model = m_data.get().models.value(service, service.defaultModel());
    edit(*m_selection.get(), [&](TaskDocument &task) {
        task.service = service;
        task.model = model;
    });
}

void AppModel::chooseModel(const QString &model)
{
    if (selectedTaskIsRunning())
        return;
    const std::optional<TaskDocument> selected = task();
    const Service service = selected ? selected->service : m_data.get().defaultService;
    // Also the remembered model of the service for the next new task.
    m_data.update([&](LocalData &data) { data.models.insert(service, model); });
    if (selected)
        edit(selected->id, [&](TaskDocument &task) { task.model = model; });
    else
        save(); // new-task mode, or a selection whose task is gone: the map still changed
}

bool AppModel::thinking() const
{
    const std::optional<TaskDocument> selected = task();
    const std::optional<bool> chosen = selected ? selected->thinking : m_data.get().settings.deepSeekThinking;
    return chosen.value_or(true);
}

void AppModel::setThinking(bool thinking)
{
    if (selectedTaskIsRunning())
        return;
    const std::optional<TaskDocument> selected = task();
    // Also the choice for the next new task, as with the model.
    m_data.update([&](LocalData &data) { data.settings.deepSeekThinking = thinking; });
    if (selected)
        edit(selected->id, [&](TaskDocument &task) { task.thinking = thinking; });
    else
        save();
}

QStringList AppModel::models(Service service) const
{
    QStringList list;
    switch (service) {
    case Service::workBuddy:
        list.append(service.defaultModel());
        break;
    case Service::deepSeek:
        list = m_data.get().settings.deepSeekModels;
        break;
    case Service::codex:
        list.append(service.defaultModel());
        if (!m_data.get().settings.codexModel.isEmpty())
            list.append(m_data.get().settings.codexModel);
        break;
    }
    const std::optional<TaskDocument> selected = task();
    const Service current = selected ? selected->service : m_data.get().defaultService;
    if (service == current) {
        // The picker can always show the value in use.
        const QString inUse = model();
        if (!list.contains(inUse))
            list.append(inUse);
    }
    return list;
}

void AppModel::chooseFolder()
{
    if (!m_openPanel)
        return;
    const QList<QUrl> chosen = m_openPanel->run({ .title = QStringLiteral("选择工作文件夹"),
        .prompt = QStringLiteral("选择"),
        .canChooseFiles = false,
        .canChooseDirectories = true,
        .allowsMultipleSelection = false,
        .directory = folder() });
    if (chosen.isEmpty())
        return;
    QUrl location = chosen.first();
    // Folder locations end in a slash, so one folder is always one location.
    if (location.isLocalFile() && !location.path().endsWith(QLatin1Char('/')))
        location.setPath(location.path() + QLatin1Char('/'));
    setFolder(location);
}

void AppModel::setFolder(std::optional<QUrl> folder)
{
    if (selectedTaskIsRunning())
        return;
    if (folder && !m_data.get().folders.contains(*folder))
        m_data.update([&](LocalData &data) { data.folders.prepend(*folder); });
    if (!m_selection.get()) {
        m_defaultFolder.set(folder);
        save();
        return;
    }
    if (task())
        edit(*m_selection.get(), [&](TaskDocument &task) { task.folder = folder; });
    else
        save(); // the remembered list may have changed
}

void AppModel::chooseFiles()
{
    if (!m_openPanel)
        return;
    const QList<QUrl> chosen = m_openPanel->run({ .title = QStringLiteral("添加参考文件"),
        .prompt = QStringLiteral("添加"),
        .canChooseFiles = true,
        .canChooseDirectories = false,
        .allowsMultipleSelection = true,
        .directory = std::nullopt,
        .nameFilters = { textAndPdf, QStringLiteral("所有文件 (*)") } });
    if (!chosen.isEmpty())
        addFiles(chosen);
}

void AppModel::addFiles(const QList<QUrl> &locations)
{
    if (selectedTaskIsRunning())
        return;
    const QList<QUrl> present = currentDraft().files;
    QList<QUrl> fresh;
    for (const QUrl &location : locations) {
        if (location.isLocalFile() && !present.contains(location) && !fresh.contains(location))
            fresh.append(location);
    }
    if (fresh.isEmpty())
        return;
    // Owned by its own frame: the coroutine frees itself when it ends.
    readFiles(m_selection.get(), std::move(fresh));
}

QCoro::Task<> AppModel::readFiles(std::optional<QUuid> draftKey, QList<QUrl> locations)
{
    const auto working = m_lifetime.working();
    const std::shared_ptr<bool> alive = m_lifetime.alive;
    m_filesReading.set(m_filesReading.get() + int(locations.size()));

    // A PDF of many pages takes long enough to freeze the window if read here.
    auto promise = std::make_shared<QPromise<QList<ReadFile>>>();
    QFuture<QList<ReadFile>> future = promise->future();
    QThreadPool::globalInstance()->start([promise, locations] {
        promise->start();
        QList<ReadFile> read;
        for (const QUrl &location : locations)
            read.append(ReadFile::read(location));
        promise->addResult(std::move(read));
        promise->finish();
    });
    // Told through the event loop even when the reading is already done, so the
    // draft never changes within addFiles.
    QFutureWatcher<QList<ReadFile>> watcher;
    watcher.setFuture(future);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    const QList<ReadFile> read = future.result();
    if (!*alive)
        co_return;
    m_filesReading.set(m_filesReading.get() - int(locations.size()));

    const bool isNewTask = !draftKey;
    Draft draft = isNewTask ? m_newDraft.get() : m_drafts.get().value(*draftKey, Draft());
    QStringList reasons;
    for (const ReadFile &file : read) {
        if (!file.text) {
            reasons.append(file.refusal);
            continue;
        }
        if (draft.files.contains(file.location))
            continue;
        m_readFiles.insert(file.location, file);
        draft.files.append(file.location);
    }
    const bool tooMany = draft.files.size() > maximumFiles;
    if (tooMany)
        draft.files.resize(maximumFiles);
    // The task may have started running meanwhile: its draft stays as it is.
    if (isNewTask)
        m_newDraft.set(std::move(draft));
    else if (!m_runs.get().contains(*draftKey))
        m_drafts.update([&](QHash<QUuid, Draft> &drafts) { drafts.insert(*draftKey, std::move(draft)); });
    forgetUnattachedFiles();
    m_refusals.set(Refusals { draftKey, reasons });
    if (m_selection.get() == draftKey)
        m_notice.set(tooMany ? std::optional<QString>(QStringLiteral("每条消息最多添加 6 个参考文件。"))
                             : std::nullopt);
}

QStringList AppModel::refusedFiles() const
{
    const Refusals &refusals = m_refusals.get();
    return refusals.draftKey == m_selection.get() ? refusals.reasons : QStringList();
}

std::optional<ReadFile> AppModel::readFile(const QUrl &location) const
{
    const auto found = m_readFiles.constFind(location);
    return found == m_readFiles.cend() ? std::nullopt : std::optional<ReadFile>(*found);
}

void AppModel::forgetUnattachedFiles()
{
    QSet<QUrl> attached(m_newDraft.get().files.cbegin(), m_newDraft.get().files.cend());
    for (const Draft &draft : m_drafts.get())
        attached.unite(QSet<QUrl>(draft.files.cbegin(), draft.files.cend()));
    m_readFiles.removeIf([&](const auto &entry) { return !attached.contains(entry.key()); });
}

void AppModel::removeFile(const QUrl &location)
{
    Draft draft = currentDraft();
    draft.files.removeAll(location);
    setCurrentDraft(std::move(draft));
    forgetUnattachedFiles();
    m_refusals.set(Refusals());
}
