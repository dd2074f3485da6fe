#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The account balance the DeepSeek API reports. Amounts stay exactly as the
// service formats them.
struct DeepSeekBalance
{
    struct CurrencyBalance
    {
        QString currency; // wire key "currency", e.g. "CNY"
        QString totalBalance; // wire key "total_balance", a string on the wire

        // Entries are listed by currency.
        const QString &id() const { return currency; }
        // "¥12.50", "$3.00", or the code, a space and the amount for other currencies.
        QString displayAmount() const;

        friend bool operator==(const CurrencyBalance &, const CurrencyBalance &) = default;
    };

    bool isAvailable = false; // wire key "is_available"
    QList<CurrencyBalance> balanceInfos; // wire key "balance_infos", in the service's order

    // Decodes the response body; throws SystemError when it does not match.
    static DeepSeekBalance decode(const QByteArray &json);
    static DeepSeekBalance fromJson(const QJsonObject &object);

    friend bool operator==(const DeepSeekBalance &, const DeepSeekBalance &) = default;
};
