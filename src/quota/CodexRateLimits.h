#pragma once

#include "CodexQuotaWindow.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The rate limits the Codex app-server reports for the signed-in account.
struct CodexRateLimits
{
    struct Bucket
    {
        struct Window
        {
            qint64 usedPercent = 0;
            std::optional<qint64> windowDurationMins;
            std::optional<double> resetsAt; // seconds since 1970-01-01 UTC

            // The figure for this window; `fallback` names it when its duration is unusable.
            CodexQuotaWindow quota(const QString &id, const QString &fallback) const;

            static Window fromJson(const QJsonObject &object);
            friend bool operator==(const Window &, const Window &) = default;
        };

        struct SpendLimit
        {
            qint64 remainingPercent = 0;
            double resetsAt = 0; // seconds since 1970-01-01 UTC

            static SpendLimit fromJson(const QJsonObject &object);
            friend bool operator==(const SpendLimit &, const SpendLimit &) = default;
        };

        std::optional<Window> primary;
        std::optional<Window> secondary;
        std::optional<SpendLimit> individualLimit;

        // The figures in fixed order: primary, secondary, personal spending;
        // absent parts are left out.
        QList<CodexQuotaWindow> windows() const;

        static Bucket fromJson(const QJsonObject &object);
        friend bool operator==(const Bucket &, const Bucket &) = default;
    };

    Bucket rateLimits; // the account's default limit set
    std::optional<QMap<QString, Bucket>> rateLimitsByLimitId; // limit sets by limit id

    // Decodes the rate-limits result; throws SystemError when it does not match.
    static CodexRateLimits decode(const QByteArray &json);
    static CodexRateLimits fromJson(const QJsonValue &value);

    friend bool operator==(const CodexRateLimits &, const CodexRateLimits &) = default;
};
