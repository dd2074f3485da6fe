#pragma once

// Shared by the model's end-to-end tests: a task file in a folder of its own,
// models pointed at local servers with short client timings, the stand-in
// answers of the services and a fake codex program.

#include "model/AppModel.h"
#include "platform/HttpClient.h"
#include "store/Credentials.h"
#include "support/FakeProgram.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

// Reaches the model's internal operations and state.
struct AppModelInternals
{
    static void refreshQuota(AppModel &model, Service service) { model.refreshQuota(service); }
    static void invalidateQuota(AppModel &model, Service service) { model.invalidateQuota(service); }
    static void invalidateTest(AppModel &model, Service service) { model.invalidateTest(service); }
    static const QHash<QUuid, Service> &runningServices(const AppModel &model)
    {
        return model.m_runningServices.get();
    }
    static const AppModel::Draft currentDraft(const AppModel &model) { return model.currentDraft(); }
    static void upsert(AppModel &model, TaskDocument task) { model.upsert(std::move(task)); }
};

namespace ModelTest {

// Counts the exchanges of the shared HTTP client that have finished and been
// cleaned up. A reply is deleted only after the coroutine that awaited it has
// run on to its end, so a count reached proves those steps are over.
class EndedExchanges
{
public:
    EndedExchanges()
    {
        QObject::connect(HttpClient::shared().manager(), &QNetworkAccessManager::finished, &m_context,
            [this](QNetworkReply *reply) {
                QObject::connect(reply, &QObject::destroyed, &m_context, [this] { ++m_count; });
            });
    }
    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

// While it lives, every request of the shared HTTP session throws from inside
// the call that makes it (the session asks its cookie store there), as a
// failing library would: a standard exception reading "cookie store failed",
// or else an int.
class ThrowingRequests
{
public:
    explicit ThrowingRequests(bool standard)
    {
        // The session deletes the jar it had.
        HttpClient::shared().manager()->setCookieJar(new Jar(standard));
    }
    ~ThrowingRequests() { HttpClient::shared().manager()->setCookieJar(new QNetworkCookieJar); }
    ThrowingRequests(const ThrowingRequests &) = delete;
    ThrowingRequests &operator=(const ThrowingRequests &) = delete;

private:
    class Jar : public QNetworkCookieJar
    {
    public:
        explicit Jar(bool standard) : m_standard(standard) { }
        QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override
        {
            if (m_standard)
                throw std::runtime_error("cookie store failed");
            throw 42;
        }

    private:
        bool m_standard;
    };
};

inline const QString codexMissing
    = QStringLiteral("找不到 Codex CLI。请安装后在左侧「模型配置」中选择可执行文件。");
inline const QString stopped = QStringLiteral("已停止本次任务。");
inline const QString stoppedWaiting = QStringLiteral("已停止等待。已发送的任务可能仍在 WorkBuddy 中运行。");

inline QString fillIn(Service service)
{
    return QStringLiteral("请先在左侧「模型配置」中填写 ") + service.rawValue() + QStringLiteral(" 的凭据。");
}

inline ServiceTimings quickTimings()
{
    ServiceTimings timings;
    timings.deepSeek.updateInterval = 0ms;
    timings.deepSeek.requestTimeout = 5s;
    timings.deepSeek.balanceTimeout = 5s;
    timings.deepSeek.second = 1ms;
    timings.workBuddy.poll = 20ms;
    timings.workBuddy.quiet = 150ms;
    timings.workBuddy.deadline = 10s;
    timings.workBuddy.requestTimeout = 5s;
    timings.codex.poll = 20ms;
    timings.codex.graceInterval = 20ms;
    timings.codex.runLimit = 20s;
    timings.codex.checkLimit = 5s;
    timings.codex.limitsDeadline = 5s;
    return timings;
}

// A folder holding the task file; models made here use short timings.
class Storage
{
public:
    Storage() { QVERIFY(m_folder.isValid()); }

    QString path() const { return m_folder.path(); }
    QUrl url() const { return QUrl::fromLocalFile(m_folder.path() + QStringLiteral("/tasks.json")); }

    // A model over the file as it is now: every change the models made here
    // before is on disk first (they write on threads of their own).
    std::unique_ptr<AppModel> model() const
    {
        flush();
        auto model = std::make_unique<AppModel>(url());
        model->setServiceTimings(quickTimings());
        m_models.append(model.get());
        return model;
    }

    void write(const LocalData &data) const
    {
        flush();
        data.save(url());
    }

    void flush() const
    {
        for (const QPointer<AppModel> &model : std::as_const(m_models)) {
            if (model)
                model->flushSaves();
        }
    }

private:
    QTemporaryDir m_folder;
    mutable QList<QPointer<AppModel>> m_models;
};

// Points the model's clients at the servers, and keeps the keyring clean.
inline void useServers(const LocalHttpServer *deepSeek, const LocalHttpServer *workBuddy)
{
    qputenv("VELKIN_DEEPSEEK_BASE_URL",
        deepSeek ? deepSeek->url().toEncoded() : QByteArray("http://127.0.0.1:9"));
    qputenv("VELKIN_WORKBUDDY_BASE_URL",
        workBuddy ? workBuddy->url(QStringLiteral("/openapi/v2/localassistant")).toEncoded()
                  : QByteArray("http://127.0.0.1:9"));
}

inline void clearCredentials()
{
    Credentials::remove(Service::deepSeek);
    Credentials::remove(Service::workBuddy);
}

inline Message message(Message::Role role, const QString &text)
{
    Message message;
    message.role = role;
    message.text = text;
    return message;
}

inline TaskDocument task(Service service, const QString &model, QList<Message> messages = {})
{
    TaskDocument task;
    task.title = QStringLiteral("任务");
    task.service = service;
    task.model = model;
    task.messages = std::move(messages);
    task.updatedAt = Date { 1000 };
    return task;
}

inline std::optional<TaskDocument> stored(const AppModel &model, const QUuid &id)
{
    for (const TaskDocument &task : model.data().tasks) {
        if (task.id == id)
            return task;
    }
    return std::nullopt;
}

// --- DeepSeek ------------------------------------------------------------------

inline QByteArray chunk(const QString &content)
{
    const QJsonObject delta { { QStringLiteral("content"), content } };
    const QJsonObject choice { { QStringLiteral("index"), 0 }, { QStringLiteral("delta"), delta } };
    const QJsonObject payload { { QStringLiteral("choices"), QJsonArray { choice } } };
    return "data: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "\n\n";
}

inline QByteArray reasoningChunk(const QString &reasoning)
{
    const QJsonObject delta { { QStringLiteral("content"), QJsonValue::Null },
        { QStringLiteral("reasoning_content"), reasoning } };
    const QJsonObject choice { { QStringLiteral("index"), 0 }, { QStringLiteral("delta"), delta } };
    const QJsonObject payload { { QStringLiteral("choices"), QJsonArray { choice } } };
    return "data: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "\n\n";
}

inline LocalHttpServer::Reply balanceReply(const QByteArray &amount = "12.50")
{
    return LocalHttpServer::Reply::json(
        R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":")" + amount
        + R"(","granted_balance":"0.00","topped_up_balance":")" + amount + R"("}]})");
}

inline LocalHttpServer::Reply modelsReply(const QStringList &ids)
{
    QJsonArray data;
    for (const QString &id : ids)
        data.append(QJsonObject {
            { QStringLiteral("id"), id }, { QStringLiteral("object"), QStringLiteral("model") } });
    return LocalHttpServer::Reply::json(QJsonDocument(
        QJsonObject { { QStringLiteral("object"), QStringLiteral("list") },
            { QStringLiteral("data"),
                data } }).toJson(QJsonDocument::Compact));
}

inline int requestsTo(const LocalHttpServer &server, const QString &pathEnd)
{
    int count = 0;
    for (const LocalHttpServer::Request &request : server.requests()) {
        if (request.url().path().endsWith(pathEnd))
            ++count;
    }
    return count;
}

inline QList<LocalHttpServer::Request> requestsOf(const LocalHttpServer &server, const QString &pathEnd)
{
    QList<LocalHttpServer::Request> found;
    for (const LocalHttpServer::Request &request : server.requests()) {
        if (request.url().path().endsWith(pathEnd))
            found.append(request);
    }
    return found;
}

// --- WorkBuddy -----------------------------------------------------------------

inline LocalHttpServer::Reply envelope(const QJsonObject &data)
{
    return LocalHttpServer::Reply::json(
        QJsonDocument(QJsonObject { { QStringLiteral("code"), 0 }, { QStringLiteral("data"), data } })
            .toJson(QJsonDocument::Compact));
}

inline LocalHttpServer::Reply onlineReply(bool online = true)
{
    return envelope(QJsonObject { { QStringLiteral("online"), online } });
}

// The history of a submitted message: the message itself and, when given, the answer.
inline LocalHttpServer::Reply historyReply(const QString &sentID, const QString &answer = QString())
{
    auto entry = [](const QString &id, const QString &role, const QString &text) {
        QJsonObject object;
        object.insert(QStringLiteral("message_id"), id);
        object.insert(QStringLiteral("role"), role);
        object.insert(QStringLiteral("content"), QJsonArray::fromStringList({ text }));
        object.insert(QStringLiteral("msg_type"), QStringLiteral("text"));
        return object;
    };
    QJsonArray messages;
    messages.append(entry(sentID, QStringLiteral("user"), QStringLiteral("请求")));
    if (!answer.isEmpty())
        messages.append(entry(sentID + QStringLiteral("-answer"), QStringLiteral("assistant"), answer));
    return envelope(QJsonObject { { QStringLiteral("messages"), messages } });
}

// --- Codex ---------------------------------------------------------------------

// A fake codex program. A task turn writes the reply named by the file "reply"
// in its folder (default "完成了。") and notes its scratch folder and work
// folder; "exec-mode" = "hang" makes it wait until stopped, "fail" exit 2.
// The app-server answers with the windows of the file "limits" (default: one
// primary window), or never when "limits-mode" = "hang". "login status" exits
// with the number in "login" (default 0). Every start is noted in "starts".
inline QByteArray codexScript()
{
    return R"SH(#!/bin/sh
dir=$(dirname "$0")
echo "$1" >> "$dir/starts"
case "$1" in
app-server)
  echo $$ > "$dir/appserver-pid"
  pwd > "$dir/appserver-scratch"
  if [ "$(cat "$dir/limits-mode" 2>/dev/null)" = hang ]; then
    touch "$dir/appserver-ready"
    sleep 300 & wait
    exit 0
  fi
  limits=$(cat "$dir/limits" 2>/dev/null)
  [ -n "$limits" ] || limits='{"primary":{"usedPercent":25,"windowDurationMins":300,"resetsAt":1900000000}}'
  printf '{"id":1,"result":{}}\n{"id":2,"result":{"rateLimits":%s}}\n' "$limits"
  cat > /dev/null
  ;;
login)
  pwd > "$dir/login-scratch"
  exit "$(cat "$dir/login" 2>/dev/null || echo 0)"
  ;;
*)
  reply=""
  work=""
  while [ $# -gt 0 ]; do
    case "$1" in
    --output-last-message) reply="$2"; shift ;;
    --cd) work="$2"; shift ;;
    esac
    shift
  done
  dirname "$reply" > "$dir/exec-scratch"
  echo "$work" > "$dir/exec-work"
  cat > "$dir/exec-stdin"
  case "$(cat "$dir/exec-mode" 2>/dev/null)" in
  hang) echo $$ > "$dir/exec-pid"; touch "$dir/exec-ready"; sleep 300 & wait; exit 0 ;;
  fail) exit 2 ;;
  esac
  if [ -f "$dir/reply" ]; then cat "$dir/reply" > "$reply"; else printf '完成了。\n' > "$reply"; fi
  ;;
esac
)SH";
}

inline void writeNote(const FakeProgram &program, const QString &name, const QByteArray &content)
{
    QFile file(QDir(program.folder()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The scratch folder a fake codex noted it ran in ("exec-scratch", "login-scratch", "appserver-scratch").
inline QString notedScratch(const FakeProgram &program, const QString &note)
{
    return QString::fromLocal8Bit(program.note(note).trimmed());
}

inline int startsOf(const FakeProgram &program, const QByteArray &command)
{
    int count = 0;
    for (const QByteArray &line : program.note(QStringLiteral("starts")).split('\n')) {
        if (line == command)
            ++count;
    }
    return count;
}

} // namespace ModelTest
