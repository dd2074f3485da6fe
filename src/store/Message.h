#pragma once

#include "AttachedText.h"
#include "Date.h"
#include "Service.h"
#include "TokenUsage.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One turn of a conversation.
struct Message
{
    enum class Role { user, assistant };

    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    QString text;
    QList<AttachedText> files;          // attachments of a user message; empty for replies
    std::optional<Service> service;      // the service the message was exchanged with
    std::optional<QString> skillID;      // skill applied when a user message was sent
    Date createdAt = Date::now();
    // Of a reply: what the model reasoned before answering, kept apart from
    // the text and never sent back; how long it reasoned; the tokens it used.
    std::optional<QString> reasoning;
    std::optional<double> reasoningSeconds;
    std::optional<TokenUsage> usage;

    // The text a connector sends for this message: skill line, text, attachment
    // notice and blocks, joined by blank lines.
    QString promptText() const;

    friend bool operator==(const Message &, const Message &) = default;
};
