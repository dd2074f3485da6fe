/*
 * Turns a JSON array of skills into a list and picks at most one of them for a request. catalog()
 * finds the bundle and goes through loadCatalog() and decodeCatalog(), where decodeSkill() checks
 * each entry; a failure on this path ends as an empty list, not as an error for the caller.
 * resolve() then looks a mode up by id or, for "auto", scores every skill by those of its keywords
 * that the request contains.
 */
#include "TaskSkill.h"

#include "AppResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace {

// Counts characters as a reader sees them, so a base letter with a combining mark scores 1
// although its size() is 2.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Leaves out untouched when the key is absent or holds another type, such as a number.
bool readString(const QJsonObject &object, QLatin1StringView key, QString &out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

std::optional<TaskSkill> decodeSkill(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    TaskSkill skill;
    if (!readString(object, QLatin1StringView("id"), skill.id)
        || !readString(object, QLatin1StringView("title"), skill.title)
        || !readString(object, QLatin1StringView("icon"), skill.icon)
        || !readString(object, QLatin1StringView("summary"), skill.summary)
        || !readString(object, QLatin1StringView("example"), skill.example)
        || !readString(object, QLatin1StringView("instructions"), skill.instructions))
        return std::nullopt;
    const QJsonValue keywords = object.value(QLatin1StringView("keywords"));
    if (!keywords.isArray())
        return std::nullopt;
    // An empty array passes; such a skill scores 0, so its id can select it but "auto" cannot.
    for (const QJsonValue &keyword : keywords.toArray()) {
        if (!keyword.isString())
            return std::nullopt;
        skill.keywords.append(keyword.toString());
    }
    return skill;
}

} // namespace

const QList<TaskSkill> &TaskSkill::catalog()
{
    // A function-local static is initialised once, even under concurrent first use.
    static const QList<TaskSkill> skills = [] {
        const std::optional<QString> &bundle = AppResources::bundle();
        return bundle ? loadCatalog(*bundle) : QList<TaskSkill>();
    }();
    return skills;
}

QList<TaskSkill> TaskSkill::loadCatalog(const QString &bundleFolder)
{
    const std::optional<QString> path
        = AppResources::resource(bundleFolder, QStringLiteral("Skills"), QStringLiteral("json"));
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeCatalog(file.readAll());
}

QList<TaskSkill> TaskSkill::decodeCatalog(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<TaskSkill> skills;
    for (const QJsonValue &value : document.array()) {
        std::optional<TaskSkill> skill = decodeSkill(value);
        if (!skill)
            return {}; // never a partial catalog
        skills.append(std::move(*skill));
    }
    return skills;
}

std::optional<TaskSkill> TaskSkill::resolve(const QString &mode, const QString &text)
{
    return resolve(mode, text, catalog());
}

std::optional<TaskSkill> TaskSkill::resolve(
    const QString &mode, const QString &text, const QList<TaskSkill> &catalog)
{
    // "off" is looked up like an id, so it gives no skill as long as no entry has that id.
    if (mode != QLatin1StringView("auto")) {
        for (const TaskSkill &skill : catalog) {
            if (skill.id == mode)
                return skill;
        }
        return std::nullopt;
    }
    // Composed forms on both sides, so that an accent typed as a combining mark
    // still matches its precomposed spelling. Keywords are not lowered: one
    // written with capitals never matches.
    const QString lowered = text.toLower().normalized(QString::NormalizationForm_C);
    const TaskSkill *best = nullptr;
    qsizetype bestScore = 0;
    for (const TaskSkill &skill : catalog) {
        qsizetype score = 0;
        for (const QString &keyword : skill.keywords) {
            const QString composed = keyword.normalized(QString::NormalizationForm_C);
            // A keyword counts once however often it occurs, and an empty one matches any text but
            // adds 0.
            if (lowered.contains(composed))
                score += graphemeCount(composed);
        }
        // Strictly greater, so a tie goes to the skill earlier in the list and a score of 0
        // selects none: with scores 2, 5 and 5 the second skill wins.
        if (score > bestScore) {
            best = &skill;
            bestScore = score;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}
