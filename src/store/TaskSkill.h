#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A named set of standing instructions for one kind of request. Skills come
// from the catalog file "Skills.json" of the resource bundle.
struct TaskSkill
{
    QString id; // stored in messages and used as a skill mode
    QString title; // shown to the user and named in the prompt
    QString icon; // symbol name
    QString summary;
    QString example; // an example request
    QStringList keywords; // lower case; select the skill automatically
    QString instructions; // put in front of the request

    // All skills in file order, loaded on first use and never reloaded; empty
    // when the catalog is missing or invalid. Safe to call from any thread.
    static const QList<TaskSkill> &catalog();

    // Reads the catalog of a bundle folder: all skills, or none at all when the
    // file is missing, unreadable or any entry is malformed.
    static QList<TaskSkill> loadCatalog(const QString &bundleFolder);
    // The same for the catalog file's bytes.
    static QList<TaskSkill> decodeCatalog(const QByteArray &json);

    // The skill a draft's mode selects for a request: "auto" picks by keywords,
    // "off" none, anything else is a skill id.
    static std::optional<TaskSkill> resolve(const QString &mode, const QString &text);
    static std::optional<TaskSkill> resolve(
        const QString &mode, const QString &text, const QList<TaskSkill> &catalog);

    friend bool operator==(const TaskSkill &, const TaskSkill &) = default;
};
