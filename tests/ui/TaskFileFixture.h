/*
 * Builds the whole JSON document in memory during construction and saves it once, so a model can
 * be opened on url() as soon as the fixture exists. Titles come from the caller or from
 * numberedTitles(), and their order decides the timestamps. The file lasts only as long as the
 * fixture object.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

// A task file in a throw-away folder, holding one task per title, the first
// title the newest. Written as JSON directly so the views are tested against
// the file format, not against our own writer.
class TaskFileFixture
{
public:
    explicit TaskFileFixture(const QStringList &titles)
    {
        QJsonArray tasks;
        double updatedAt = 787000000.0;
        for (const QString &title : titles) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // The title doubles as the text of the task's single user message, so a search for it
            // can match both places.
            QJsonObject message { { QStringLiteral("id"),
                                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
                { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("text"), title },
                { QStringLiteral("files"), QJsonArray() }, { QStringLiteral("createdAt"), updatedAt } };
            tasks.append(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("title"), title },
                { QStringLiteral("service"), QStringLiteral("DeepSeek") },
                { QStringLiteral("model"), QStringLiteral("deepseek-flash") },
                { QStringLiteral("messages"), QJsonArray { message } },
                { QStringLiteral("updatedAt"), updatedAt } });
            // Each later title is 60 lower: three titles get 787000000, 786999940 and 786999880,
            // so no two tasks tie when sorted by time.
            updatedAt -= 60;
        }
        const QJsonObject root { { QStringLiteral("tasks"), tasks },
            { QStringLiteral("folders"), QJsonArray() },
            { QStringLiteral("settings"),
                QJsonObject { { QStringLiteral("codexPath"), QString() },
                    { QStringLiteral("codexModel"), QString() },
                    { QStringLiteral("deepSeekModels"), QJsonArray() } } },
            { QStringLiteral("defaultService"), QStringLiteral("DeepSeek") },
            { QStringLiteral("models"), QJsonArray() } };
        // QFile creates the file but not its parent folder, so this must come before the open.
        QDir().mkpath(m_folder.path() + QStringLiteral("/Velkin"));
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    }

    QString path() const { return m_folder.path() + QStringLiteral("/Velkin/tasks.json"); }
    QUrl url() const { return QUrl::fromLocalFile(path()); }

    // A count of 3 gives "任务 0", "任务 1" and "任务 2"; passed to the constructor, number 0 is the
    // newest.
    static QStringList numberedTitles(int count)
    {
        QStringList titles;
        titles.reserve(count);
        for (int i = 0; i < count; ++i)
            titles.append(QStringLiteral("任务 %1").arg(i));
        return titles;
    }

private:
    // Deletes the folder and the task file in its destructor, so the fixture must outlive whatever
    // uses path() or url().
    QTemporaryDir m_folder;
};
