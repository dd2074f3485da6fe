#pragma once

#include "Date.h"
#include "Message.h"
#include "Service.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One task: one conversation with one service.
struct TaskDocument
{
    QUuid id = QUuid::createUuid();
    QString title;
    Service service = Service::deepSeek;
    QString model;
    std::optional<QUrl> folder;                // work folder, a file URL ending in a slash
    QList<Message> messages;                   // oldest first
    Date updatedAt = Date::now();
    std::optional<QString> problem;            // why the last run ended without a reply
    std::optional<QString> pendingWorkBuddyID; // submitted to WorkBuddy, reply not yet collected
    std::optional<bool> thinking;              // DeepSeek's deep thinking; none: on

    friend bool operator==(const TaskDocument &, const TaskDocument &) = default;
};
