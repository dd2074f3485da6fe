#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The tokens one reply used, as the service reported them. Each count is
// present only when the service sent it.
struct TokenUsage
{
    std::optional<qint64> prompt; // input tokens
    std::optional<qint64> cacheHit; // of the input, served from the service's cache
    std::optional<qint64> cacheMiss; // of the input, not from the cache
    std::optional<qint64> completion; // output tokens, reasoning included
    std::optional<qint64> reasoning; // of the output, spent thinking

    bool isEmpty() const { return !prompt && !cacheHit && !cacheMiss && !completion && !reasoning; }

    // The counts of both added up; a count present in either is present in the sum.
    TokenUsage &operator+=(const TokenUsage &other);

    // "输入 1,234 · 缓存命中 1,000 · 输出 567 · 思考 321", only the parts present.
    QString summary() const;

    friend bool operator==(const TokenUsage &, const TokenUsage &) = default;
};
