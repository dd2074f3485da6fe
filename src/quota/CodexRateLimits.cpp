/*
 * Turns the decoded answer into nested optional records, and those into display figures. Decoding
 * runs downwards, from the whole answer to its buckets and then to their windows and spend limits,
 * with StrictJson checking each field read. A failed check throws through all the levels, so a
 * caller gets a complete value or none. Formatting is a separate later step that works on the
 * stored raw numbers.
 */
#include "CodexRateLimits.h"

#include "StrictJson.h"

#include <algorithm>

// Moves the zero point from 1970 to the one Date counts from; the unit stays seconds.
static Date dateFromUnixSeconds(double seconds)
{
    return Date { seconds - Date::referenceOffset };
}

// Clamps while still 64 bits wide: 4294967301 gives 100, whereas narrowing to int first could turn
// it into 5.
static int clampedPercent(qint64 percent)
{
    return int(std::clamp<qint64>(percent, 0, 100));
}

CodexQuotaWindow CodexRateLimits::Bucket::Window::quota(const QString &id, const QString &fallback) const
{
    QString label = fallback;
    // Without the lower bound, a duration of 0 would pass the first modulo test and be labelled as
    // zero days.
    if (windowDurationMins && *windowDurationMins >= 1) {
        const qint64 minutes = *windowDurationMins;
        // Largest unit first, since whole days are also whole hours: 10080 minutes gives 7 days,
        // 300 gives 5 hours, and 90 stays in minutes.
        if (minutes % 1440 == 0)
            label = QString::number(minutes / 1440) + QStringLiteral(" 天");
        else if (minutes % 60 == 0)
            label = QString::number(minutes / 60) + QStringLiteral(" 小时");
        else
            label = QString::number(minutes) + QStringLiteral(" 分钟");
    }
    std::optional<Date> resets;
    if (resetsAt)
        resets = dateFromUnixSeconds(*resetsAt);
    // The wire carries the used share, so it is inverted after clamping: 130 used leaves 0, and -5
    // used leaves 100.
    return { id, label, 100 - clampedPercent(usedPercent), resets };
}

QList<CodexQuotaWindow> CodexRateLimits::Bucket::windows() const
{
    QList<CodexQuotaWindow> result;
    if (primary)
        result.append(primary->quota(QStringLiteral("primary"), QStringLiteral("主要限额")));
    if (secondary)
        result.append(secondary->quota(QStringLiteral("secondary"), QStringLiteral("次要限额")));
    if (individualLimit) {
        // This percentage already states what remains, so unlike the windows it is not subtracted
        // from 100.
        result.append({ QStringLiteral("spend"), QStringLiteral("个人支出"),
            clampedPercent(individualLimit->remainingPercent),
            dateFromUnixSeconds(individualLimit->resetsAt) });
    }
    return result;
}

CodexRateLimits::Bucket::Window CodexRateLimits::Bucket::Window::fromJson(const QJsonObject &object)
{
    Window window;
    window.usedPercent = StrictJson::requireInteger(object, QLatin1StringView("usedPercent"));
    window.windowDurationMins = StrictJson::optionalInteger(object, QLatin1StringView("windowDurationMins"));
    window.resetsAt = StrictJson::optionalNumber(object, QLatin1StringView("resetsAt"));
    return window;
}

CodexRateLimits::Bucket::SpendLimit CodexRateLimits::Bucket::SpendLimit::fromJson(const QJsonObject &object)
{
    return { StrictJson::requireInteger(object, QLatin1StringView("remainingPercent")),
        StrictJson::requireNumber(object, QLatin1StringView("resetsAt")) };
}

CodexRateLimits::Bucket CodexRateLimits::Bucket::fromJson(const QJsonObject &object)
{
    Bucket bucket;
    if (auto primary = StrictJson::optionalObject(object, QLatin1StringView("primary")))
        bucket.primary = Window::fromJson(*primary);
    if (auto secondary = StrictJson::optionalObject(object, QLatin1StringView("secondary")))
        bucket.secondary = Window::fromJson(*secondary);
    if (auto limit = StrictJson::optionalObject(object, QLatin1StringView("individualLimit")))
        bucket.individualLimit = SpendLimit::fromJson(*limit);
    return bucket;
}

CodexRateLimits CodexRateLimits::decode(const QByteArray &json)
{
    return fromJson(StrictJson::parseObject(json));
}

CodexRateLimits CodexRateLimits::fromJson(const QJsonValue &value)
{
    const QJsonObject object = StrictJson::object(value);
    CodexRateLimits limits;
    limits.rateLimits = Bucket::fromJson(StrictJson::requireObject(object, QLatin1StringView("rateLimits")));
    // A missing or null map leaves the optional empty, while an empty object yields an empty map.
    // Inside the map, a null entry fails the whole decode.
    if (auto byId = StrictJson::optionalObject(object, QLatin1StringView("rateLimitsByLimitId"))) {
        QMap<QString, Bucket> buckets;
        for (auto it = byId->constBegin(); it != byId->constEnd(); ++it)
            buckets.insert(it.key(), Bucket::fromJson(StrictJson::object(it.value())));
        limits.rateLimitsByLimitId = std::move(buckets);
    }
    return limits;
}
