#pragma once

// The model over a private task file, and the records the model tests start from.
#include "model/AppModel.h"
#include "platform/Error.h"
#include "platform/OpenPanel.h"
#include "store/Credentials.h"
#include "store/TaskFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// The model's internal state, for tests.
struct AppModelInternals
{
    static void setRunning(AppModel &model, const QUuid &id)
    {
        model.m_runs.update([&](auto &runs) { runs.insert(id, AppModel::RunHandle()); });
    }
    static void upsert(AppModel &model, TaskDocument task) { model.upsert(std::move(task)); }
    static QString token(const AppModel &model, Service service) { return model.token(service); }
    static AppModel::Draft newDraft(const AppModel &model) { return model.m_newDraft.get(); }
    static const QHash<QUuid, AppModel::Draft> &drafts(const AppModel &model) { return model.m_drafts.get(); }
    static const std::optional<QUrl> &defaultFolder(const AppModel &model)
    {
        return model.m_defaultFolder.get();
    }
};

Q_DECLARE_METATYPE(std::function<void(AppModel &)>)

using namespace Qt::Literals::StringLiterals;


// Answers the open panel as a person would, and remembers what it was shown.
class AnsweringPanel : public OpenPanel
{
public:
    explicit AnsweringPanel(QList<QUrl> answer) : answer(std::move(answer)) { }
    QList<QUrl> run(const Options &options) override
    {
        shown.append(options);
        return answer;
    }
    QList<QUrl> answer;
    QList<Options> shown;
};

inline TaskDocument makeTask(const QString &title, double updatedAt, Service service = Service::deepSeek,
    const QStringList &texts = {})
{
    TaskDocument task;
    task.title = title;
    task.service = service;
    task.model = service.defaultModel();
    task.updatedAt = Date { updatedAt };
    for (const QString &text : texts) {
        Message message;
        message.text = text;
        task.messages.append(message);
    }
    return task;
}

// A real text file of that name in the test's own folder (files are read when attached).
inline QUrl file(const QString &name)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    if (!QFile::exists(path)) {
        QFile text(path);
        if (!text.open(QIODevice::WriteOnly) || text.write("参考文字 " + name.toUtf8()) <= 0)
            qFatal("cannot write a reference file");
    }
    return QUrl::fromLocalFile(path);
}

// Attaches the files and waits until they are read.
inline void attach(AppModel &model, const QList<QUrl> &files)
{
    model.addFiles(files);
    QTRY_COMPARE(model.filesReading(), 0);
}

// A model over a task file in a private folder, holding the given record.
class Fixture
{
public:
    explicit Fixture(const LocalData &data = LocalData())
    {
        data.save(url());
        model = std::make_unique<AppModel>(url());
    }
    QUrl url() const { return QUrl::fromLocalFile(folder.filePath(u"tasks.json"_s)); }
    LocalData onDisk() const
    {
        model->flushSaves(); // changes are written on a thread of their own
        QFile file(folder.filePath(u"tasks.json"_s));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("task file missing");
        return TaskFile::decode(file.readAll());
    }

    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

inline QStringList titles(const QList<TaskDocument> &tasks)
{
    QStringList result;
    for (const TaskDocument &task : tasks)
        result.append(task.title);
    return result;
}

// Search fixture: equal times for Alpha and Gamma; text that must not be
// searched (attachments, reasoning, problems, models) in Gamma and Delta.
inline LocalData searchRecord()
{
    LocalData data;
    TaskDocument gamma = makeTask(u"gamma"_s, 100, Service::deepSeek, { u"nothing here"_s });
    gamma.messages[0].files = { { u"a.txt"_s, u"hello"_s } };
    gamma.messages[0].reasoning = u"hello"_s;
    gamma.problem = u"hello"_s;
    TaskDocument delta = makeTask(u"delta"_s, 200);
    delta.model = u"hello-model"_s;
    data.tasks = { makeTask(u"Alpha report"_s, 100, Service::deepSeek, { u"first"_s, u"Say Hello World"_s }),
        makeTask(u"周报"_s, 300, Service::codex, { u"包含 DeepSeek 字样"_s }), gamma, delta };
    return data;
}
