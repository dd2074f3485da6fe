// Task runs: one asynchronous exchange between a task and its service while
// the reply shows live, and stopping it.
#include "AppModel.h"
#include "platform/ScratchFolder.h"
#include "platform/Error.h"

using namespace std::chrono_literals;

namespace {

// Messages handed to a service: the end of the conversation only.
constexpr qsizetype historyLength = 16;

const QString codexMissing = QStringLiteral("找不到 Codex CLI。请安装后在左侧「模型配置」中选择可执行文件。");

// Stores the reasoning of a reply with it, when there was any.
void keepThinking(
    Message &message, const QString &reasoning, std::optional<std::chrono::milliseconds> thought)
{
    if (reasoning.isEmpty())
        return;
    message.reasoning = reasoning;
    if (thought)
        message.reasoningSeconds = double(thought->count()) / 1000.0;
}

} // namespace

void AppModel::start(const TaskDocument &task)
{
    const QUuid id = task.id;
    const Service service = task.service;
    m_runningServices.update([&](QHash<QUuid, Service> &services) { services.insert(id, service); });
    m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.insert(id, QString()); });
    const RunHandle handle;
    m_runs.update([&](QHash<QUuid, RunHandle> &runs) { runs.insert(id, handle); });
    // Owned by its own frame: the coroutine frees itself when it ends.
    run(task, handle);
}

void AppModel::stop()
{
    if (!m_selection.get())
        return;
    const auto found = m_runs.get().constFind(*m_selection.get());
    if (found != m_runs.get().cend())
        found->cancel();
}

QCoro::Task<> AppModel::run(TaskDocument task, RunHandle handle)
{
    const auto working = m_lifetime.working();
    const std::shared_ptr<bool> alive = m_lifetime.alive;
    const QUuid id = task.id;
    const Service service = task.service;

    std::optional<ServiceReply> reply;
    QString failure;
    RunOutcome outcome = RunOutcome::failed;
    try {
        // The run begins only once start() has returned to the event loop.
        co_await sleepFor(0ms, handle.cancellation());
        if (!*alive)
            co_return;
        reply = co_await exchange(task, handle);
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // Whatever else was thrown, the run must end below, or it would show
        // as running forever.
        failure = QStringLiteral("发生未知错误。");
    }
    if (!*alive)
        co_return;

    if (reply) {
        Message answer;
        answer.role = Message::Role::assistant;
        answer.text = reply->text;
        answer.service = service;
        keepThinking(answer, reply->reasoning, reply->thought);
        answer.usage = reply->usage;
        edit(id, [&](TaskDocument &stored) {
            stored.messages.append(answer);
            stored.pendingWorkBuddyID.reset();
            // The text is kept; the person can ask for the rest.
            if (reply->truncated)
                stored.problem = DeepSeekClient::lengthLimitText();
            stored.updatedAt = Date::now();
        });
        refreshQuota(service);
        outcome = RunOutcome::replied;
    } else {
        const bool cancelled = handle.isCancelled();
        if (cancelled)
            outcome = RunOutcome::stopped;
        const QString partial = m_liveReplies.get().value(id);
        const LiveThinking thought = m_liveThinking.get().value(id);
        QString problem = failure;
        if (cancelled) {
            problem = service == Service(Service::workBuddy)
                ? QStringLiteral("已停止等待。已发送的任务可能仍在 WorkBuddy 中运行。")
                : QStringLiteral("已停止本次任务。");
        }
        // WorkBuddy's partial text is not kept: the reply is collected again later.
        edit(id, [&](TaskDocument &stored) {
            const bool shown = !partial.isEmpty() || !thought.reasoning.isEmpty();
            if (shown && service != Service(Service::workBuddy)) {
                Message kept;
                kept.role = Message::Role::assistant;
                kept.text = partial;
                kept.service = service;
                keepThinking(kept, thought.reasoning,
                    thought.thought ? thought.thought
                                    : std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - thought.since));
                stored.messages.append(kept);
            }
            stored.problem = problem;
        });
    }
    finishRun(id, handle);
    emit runEnded(id, outcome);
}

QCoro::Task<AppModel::ServiceReply> AppModel::exchange(TaskDocument task, RunHandle handle)
{
    const std::shared_ptr<bool> alive = m_lifetime.alive;
    const QUuid id = task.id;
    const QList<Message> history
        = task.messages.mid(qMax<qsizetype>(0, task.messages.size() - historyLength));
    const ServiceTimings timings = m_serviceTimings;

    // Live text replaces what the run showed before; main thread, like the client.
    auto update = [this, alive, id, handle](const QString &text) {
        if (!*alive || handle.isCancelled() || !m_runs.get().contains(id))
            return;
        m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.insert(id, text); });
    };

    applyProxy(); // before a client takes the shared session or starts a child
    switch (task.service) {
    case Service::deepSeek: {
        DeepSeekClient client;
        client.cancellation = handle.cancellation();
        client.timing = timings.deepSeek;
        const QString credential = token(Service::deepSeek);
        auto progress = [this, alive, id, handle, update](const DeepSeekClient::Progress &progress) {
            update(progress.text);
            if (!*alive || handle.isCancelled() || !m_runs.get().contains(id) || progress.reasoning.isEmpty())
                return;
            m_liveThinking.update([&](QHash<QUuid, LiveThinking> &all) {
                LiveThinking &live = all[id];
                if (live.reasoning.isEmpty())
                    live.since = std::chrono::steady_clock::now();
                live.reasoning = progress.reasoning;
                live.thought = progress.thought;
            });
        };
        auto retrying = [this, alive, id, handle](const std::optional<DeepSeekClient::Retry> &retry) {
            if (!*alive || handle.isCancelled() || !m_runs.get().contains(id))
                return;
            m_runNotes.update([&](QHash<QUuid, QString> &notes) {
                if (!retry) {
                    notes.remove(id);
                    return;
                }
                notes.insert(id,
                    QStringLiteral("DeepSeek 繁忙，%1 秒后重试（第 %2/%3 次）…")
                        .arg(retry->seconds)
                        .arg(retry->number)
                        .arg(retry->of));
            });
        };
        DeepSeekClient::Answer answer = co_await client.answer(
            history, task.model, task.thinking.value_or(true), credential, progress, retrying);
        co_return ServiceReply { std::move(answer.text), std::move(answer.reasoning), answer.thought,
            answer.usage, answer.truncated };
    }
    case Service::workBuddy: {
        WorkBuddyClient client;
        client.cancellation = handle.cancellation();
        client.timing = timings.workBuddy;
        const QString credential = token(Service::workBuddy);
        QString messageID;
        if (task.pendingWorkBuddyID) {
            // Already submitted: collect its reply without sending it again.
            messageID = *task.pendingWorkBuddyID;
        } else {
            if (history.isEmpty())
                throw AppError(QStringLiteral("没有可发送的消息。"));
            messageID = co_await client.submit(history.last().promptText(), credential);
            if (!*alive)
                throw CancellationError();
            // Stored at once, so a stop or a restart never submits it twice.
            edit(id, [&](TaskDocument &stored) { stored.pendingWorkBuddyID = messageID; });
        }
        // Awaited into a named value: GCC mishandles an await inside a braced initialiser.
        QString text = co_await client.reply(messageID, credential, update);
        co_return ServiceReply { std::move(text) };
    }
    case Service::codex: {
        const ScratchFolder scratch;
        const std::optional<QUrl> executable = CodexClient::executable(m_data.get().settings.codexPath);
        if (!executable)
            throw AppError(codexMissing);
        if (!task.folder)
            throw AppError(QStringLiteral("工作文件夹不可用，请重新选择。"));
        const CodexClient client(timings.codex);
        QString text = co_await client.reply(
            history, task.model, *executable, *task.folder, scratch.url(), handle.cancellation());
        co_return ServiceReply { std::move(text) };
    }
    }
    Q_UNREACHABLE();
}

void AppModel::finishRun(const QUuid &taskID, const RunHandle &handle)
{
    // Only the run that registered itself may end the task's live state.
    if (m_runs.get().value(taskID) != handle)
        return;
    m_runs.update([&](QHash<QUuid, RunHandle> &runs) { runs.remove(taskID); });
    m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.remove(taskID); });
    if (m_liveThinking.get().contains(taskID))
        m_liveThinking.update([&](QHash<QUuid, LiveThinking> &all) { all.remove(taskID); });
    if (m_runNotes.get().contains(taskID))
        m_runNotes.update([&](QHash<QUuid, QString> &notes) { notes.remove(taskID); });
    m_runningServices.update([&](QHash<QUuid, Service> &services) { services.remove(taskID); });
}
