#pragma once

#include "CodexQuotaWindow.h"
#include "DeepSeekBalance.h"
#include "store/Date.h"

#include <QList>
#include <variant>

// What the application knows about one service's remaining allowance, and when
// it learned it.
struct QuotaSnapshot
{
    // Exactly one of: the DeepSeek balance, or the Codex figures.
    struct Reading
    {
        std::variant<DeepSeekBalance, QList<CodexQuotaWindow>> value;

        static Reading balance(DeepSeekBalance balance) { return { std::move(balance) }; }
        static Reading rateLimits(QList<CodexQuotaWindow> windows) { return { std::move(windows) }; }

        const DeepSeekBalance *balanceValue() const { return std::get_if<DeepSeekBalance>(&value); }
        const QList<CodexQuotaWindow> *rateLimitsValue() const
        {
            return std::get_if<QList<CodexQuotaWindow>>(&value);
        }

        friend bool operator==(const Reading &, const Reading &) = default;
    };

    Reading reading;
    Date fetchedAt;

    friend bool operator==(const QuotaSnapshot &, const QuotaSnapshot &) = default;
};
