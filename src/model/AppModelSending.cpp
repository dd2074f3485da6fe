// Sending: turning the composer's contents into a user message, creating the
// task when there is none, and handing the task to its run.
#include "AppModel.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "services/CodexClient.h"
#include "store/AttachedText.h"
#include "store/TaskSkill.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype titleLength = 32; // user-perceived characters

bool isLineSeparator(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

// The first line of the text, cut to its first 32 user-perceived characters.
QString titleFor(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && !isLineSeparator(text[end]))
        ++end;
    const QString line = text.first(end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype characters = 0;
    while (characters < titleLength && finder.toNextBoundary() != -1)
        ++characters;
    return characters < titleLength ? line : line.first(finder.position());
}

} // namespace

void AppModel::send()
{
    if (!canSend())
        return;
    const std::optional<TaskDocument> selected = task();
    if (m_selection.get() && !selected)
        return; // the selected task is gone: there is nothing to send to
    if (selected && selected->pendingWorkBuddyID && selected->service == Service(Service::workBuddy)) {
        m_notice.set(QStringLiteral("上一条消息已发给 WorkBuddy。请先继续等待本次回复，或新建任务。"));
        return;
    }

    // Nothing changes before every check has passed, so a refused message stays
    // in the composer as it was.
    const Draft draft = currentDraft();
    const QString text = draft.text.trimmed();
    const Service service = selected ? selected->service : m_data.get().defaultService;
    QList<AttachedText> attachments;
    TaskDocument target;
    try {
        preflight(service);
        // Read when attached; read again only when the file has changed since,
        // which checks it again too.
        for (const QUrl &file : draft.files) {
            const auto read = m_readFiles.constFind(file);
            if (read != m_readFiles.cend() && read->text && read->isCurrent())
                attachments.append(*read->text);
            else
                attachments.append(AttachedText::load(file));
        }
        if (selected) {
            target = *selected;
        } else {
            target.title = titleFor(text);
            target.service = service;
            target.model = model();
            target.folder = folder();
            if (service == Service(Service::deepSeek))
                target.thinking = m_data.get().settings.deepSeekThinking;
            target.updatedAt = Date::now();
        }
        if (service == Service(Service::codex))
            prepareWorkspace(target);
    } catch (const Error &error) {
        m_notice.set(error.description());
        return;
    }

    const std::optional<TaskSkill> skill = TaskSkill::resolve(draft.skillMode, draft.text);
    Message message;
    message.role = Message::Role::user;
    message.text = text;
    message.files = attachments;
    message.skillID = skill ? std::optional<QString>(skill->id) : std::nullopt;
    target.messages.append(message);
    target.problem.reset();
    target.updatedAt = Date::now();
    upsert(target);

    setCurrentDraft(Draft());
    forgetUnattachedFiles();
    m_refusals.set(Refusals());
    m_selection.set(target.id);
    m_notice.set(std::nullopt);
    start(target);
}

void AppModel::retry()
{
    const std::optional<TaskDocument> selected = task();
    if (!selected || isRunning(selected->id) || selected->messages.isEmpty()
        || selected->messages.last().role != Message::Role::user)
        return;
    TaskDocument target = *selected;
    try {
        preflight(target.service);
        if (target.service == Service(Service::codex))
            prepareWorkspace(target);
    } catch (const Error &error) {
        m_notice.set(error.description());
        return;
    }
    // A stored WorkBuddy message id stays: the run collects that reply.
    target.problem.reset();
    upsert(target);
    m_notice.set(std::nullopt);
    start(target);
}

void AppModel::preflight(Service service) const
{
    switch (service) {
    case Service::workBuddy:
        // One WorkBuddy assistant answers one task at a time.
        for (Service running : m_runningServices.get()) {
            if (running == Service(Service::workBuddy))
                throw AppError(QStringLiteral("WorkBuddy 本地助理正在回复另一项任务，请稍候。"));
        }
        token(Service::workBuddy);
        return;
    case Service::deepSeek:
        token(Service::deepSeek);
        return;
    case Service::codex:
        if (!CodexClient::executable(m_data.get().settings.codexPath))
            throw AppError(QStringLiteral("找不到 Codex CLI。请安装后在左侧「模型配置」中选择可执行文件。"));
        return;
    }
}

void AppModel::prepareWorkspace(TaskDocument &task) const
{
    if (!task.folder) {
        const QString name = task.id.toString(QUuid::WithoutBraces).toUpper();
        const QUrl folder = workspacesFolder().resolved(QUrl(name + QLatin1Char('/')));
        FileSystem::createPrivateDirectories(folder.toLocalFile());
        task.folder = folder;
        return;
    }
    const QString path = task.folder->isLocalFile() ? task.folder->toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        throw AppError(QStringLiteral("工作文件夹不可用，请重新选择。"));
}
