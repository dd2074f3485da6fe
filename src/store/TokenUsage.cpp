/*
 * Adds up token counts that may be absent and formats those present for display, with summary()
 * leaving cacheMiss out.
 */
#include "TokenUsage.h"

#include <QStringList>

namespace {

// Two absent counts stay absent, while a reported 0 makes the sum present.
void add(std::optional<qint64> &sum, std::optional<qint64> value)
{
    if (value)
        sum = sum.value_or(0) + *value;
}

// Digits grouped by thousands with a comma, whatever the system locale says.
QString grouped(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    // Works from the right: 1234567 becomes 1234,567 at 4, then 1,234,567 at 1, and -2 ends the
    // loop.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

TokenUsage &TokenUsage::operator+=(const TokenUsage &other)
{
    add(prompt, other.prompt);
    add(cacheHit, other.cacheHit);
    add(cacheMiss, other.cacheMiss);
    add(completion, other.completion);
    add(reasoning, other.reasoning);
    return *this;
}

QString TokenUsage::summary() const
{
    QStringList parts;
    auto part = [&](const char16_t *label, std::optional<qint64> value) {
        if (value)
            parts.append(QString::fromUtf16(label) + QLatin1Char(' ') + grouped(*value));
    };
    part(u"输入", prompt);
    part(u"缓存命中", cacheHit);
    part(u"输出", completion);
    part(u"思考", reasoning);
    return parts.join(QStringLiteral(" · "));
}
