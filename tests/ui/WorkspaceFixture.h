/*
 * Puts a real TaskWorkspace window on a real AppModel and lets tests push that model into states a
 * run would cause. Records built by the helpers are saved to tasks.json in a temporary folder, and
 * the model is then constructed on the same URL, so tasks reach it through the file. From there
 * AppModelInternals changes the model's private state in place, with no program or server started.
 * Workspace owns the folder, the model and the view, and their declaration order matters for
 * teardown.
 */
#pragma once

// Shared by the workspace tests: a task file written from records, a model on
// it, a workspace showing a catalog of the test's own, and the model's run
// state driven the way a run drives it.

#include "model/AppModel.h"
#include "store/LocalData.h"
#include "store/TaskSkill.h"
#include "ui/workspace/TaskWorkspace.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Reaches the model's internal state (each test file defines this struct once).
struct AppModelInternals
{
    static void setRunning(AppModel &model, const QUuid &id, bool running)
    {
        // The handle is a default one with no process behind it. Removing an id that isn't running
        // changes nothing.
        model.m_runs.update([&](QHash<QUuid, AppModel::RunHandle> &runs) {
            if (running)
                runs.insert(id, AppModel::RunHandle());
            else
                runs.remove(id);
        });
        // Only the live reply is dropped when a run ends. Thinking and notes stay until a test
        // changes them itself.
        if (!running)
            model.m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.remove(id); });
    }
    static void setLive(AppModel &model, const QUuid &id, const QString &text)
    {
        model.m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.insert(id, text); });
    }
    static void setThinking(AppModel &model, const QUuid &id, std::optional<LiveThinking> thinking)
    {
        model.m_liveThinking.update([&](QHash<QUuid, LiveThinking> &all) {
            if (thinking)
                all.insert(id, *thinking);
            else
                all.remove(id);
        });
    }
    static void setNote(AppModel &model, const QUuid &id, const QString &note)
    {
        model.m_runNotes.update([&](QHash<QUuid, QString> &notes) { notes.insert(id, note); });
    }
    static void setStorageIssue(AppModel &model, std::optional<QString> issue)
    {
        model.m_storageIssue.set(std::move(issue));
    }
    static void upsert(AppModel &model, TaskDocument task) { model.upsert(std::move(task)); }
};

namespace WorkspaceTest {

// Ids count from 1: catalog(3) gives skill-1 to skill-3, and catalog(0) an empty list.
inline QList<TaskSkill> catalog(int count)
{
    QList<TaskSkill> skills;
    for (int i = 1; i <= count; ++i) {
        TaskSkill skill;
        skill.id = QStringLiteral("skill-%1").arg(i);
        skill.title = QStringLiteral("技能 %1").arg(i);
        skill.icon = QStringLiteral("sparkles");
        skill.example = QStringLiteral("示例请求 %1").arg(i);
        skills.append(skill);
    }
    return skills;
}

inline Message message(Message::Role role, const QString &text, std::optional<Service> service = std::nullopt)
{
    Message message;
    message.role = role;
    message.text = text;
    message.service = service;
    return message;
}

inline TaskDocument task(
    Service service, QList<Message> messages, const QString &title = QStringLiteral("任务"))
{
    TaskDocument task;
    task.title = title;
    task.service = service;
    task.messages = std::move(messages);
    return task;
}

// Alternating questions and replies of mixed length.
inline QList<Message> conversation(int count)
{
    QList<Message> messages;
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        QString text = user ? QStringLiteral("第 %1 个问题：请帮我看看这段内容。").arg(i)
                            : QStringLiteral("第 %1 条回复，**要点**如下。").arg(i);
        // Picks i = 3, 10, 17 and so on. As 7 is odd, the long text falls on replies (3) and
        // questions (10) in turn.
        if (i % 7 == 3)
            text += QStringLiteral("\n这一行更长一些，用来让气泡换行显示多行文字，看看高度是否正确计算。")
                        .repeated(3);
        messages.append(message(user ? Message::Role::user : Message::Role::assistant, text,
            user ? std::nullopt : std::optional<Service>(Service::deepSeek)));
    }
    return messages;
}

// A model on a task file holding the tasks, and the workspace on it.
class Workspace
{
public:
    // The file must be saved before the model is constructed on it, and the view needs the
    // finished model.
    explicit Workspace(const QList<TaskDocument> &tasks = {}, int skills = 3,
        std::optional<QImage> mascot = std::nullopt, QSize size = QSize(680, 757))
    {
        LocalData data;
        data.tasks = tasks;
        data.save(url());
        model = std::make_unique<AppModel>(url());
        view = std::make_unique<TaskWorkspace>(*model, TaskWorkspace::Resources { catalog(skills), mascot });
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("the workspace was not shown");
    }

    QUrl url() const { return QUrl::fromLocalFile(m_folder.path() + QStringLiteral("/tasks.json")); }

    // Members are destroyed in reverse: the view, which was given a reference to the model, then
    // the model, then the folder with its file.
    QTemporaryDir m_folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<TaskWorkspace> view;
};

} // namespace WorkspaceTest
