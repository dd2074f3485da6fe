/*
 * Decodes the balance response strictly and formats single amounts for display. One malformed
 * entry throws and discards the entire result; an empty list is accepted. Amounts remain strings
 * throughout, so no rounding can occur.
 */
#include "DeepSeekBalance.h"

#include "StrictJson.h"

QString DeepSeekBalance::CurrencyBalance::displayAmount() const
{
    // The match is exact and case-sensitive: "CNY" with "12.50" gives "¥12.50", while "EUR" gives
    // "EUR 12.50".
    if (currency == QLatin1StringView("CNY"))
        return QStringLiteral("¥") + totalBalance;
    if (currency == QLatin1StringView("USD"))
        return QStringLiteral("$") + totalBalance;
    return currency + QLatin1Char(' ') + totalBalance;
}

DeepSeekBalance DeepSeekBalance::decode(const QByteArray &json)
{
    return fromJson(StrictJson::parseObject(json));
}

DeepSeekBalance DeepSeekBalance::fromJson(const QJsonObject &object)
{
    DeepSeekBalance balance;
    balance.isAvailable = StrictJson::requireBool(object, QLatin1StringView("is_available"));
    const QJsonArray infos = StrictJson::requireArray(object, QLatin1StringView("balance_infos"));
    balance.balanceInfos.reserve(infos.size());
    for (const QJsonValue &value : infos) {
        const QJsonObject info = StrictJson::object(value);
        balance.balanceInfos.append({ StrictJson::requireString(info, QLatin1StringView("currency")),
            StrictJson::requireString(info, QLatin1StringView("total_balance")) });
    }
    return balance;
}
