#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Reads wire records the way a strict decoder does: a required key that is
// missing or null, or a value of the wrong JSON type, is a decoding failure
// (SystemError with the decoder's text). Unknown keys are ignored.
class StrictJson
{
public:
    // The text every decoding failure carries.
    static QString failureText();
    [[noreturn]] static void fail();

    static QJsonObject parseObject(const QByteArray &bytes);
    static QJsonObject object(const QJsonValue &value);

    static QJsonObject requireObject(const QJsonObject &object, QLatin1StringView key);
    static QJsonArray requireArray(const QJsonObject &object, QLatin1StringView key);
    static QString requireString(const QJsonObject &object, QLatin1StringView key);
    static bool requireBool(const QJsonObject &object, QLatin1StringView key);
    static qint64 requireInteger(const QJsonObject &object, QLatin1StringView key);
    static double requireNumber(const QJsonObject &object, QLatin1StringView key);

    // Absent and null both mean "no value"; any other wrong type still fails.
    static std::optional<QJsonObject> optionalObject(const QJsonObject &object, QLatin1StringView key);
    static std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key);
    static std::optional<qint64> optionalInteger(const QJsonObject &object, QLatin1StringView key);
    static std::optional<double> optionalNumber(const QJsonObject &object, QLatin1StringView key);

    static QString string(const QJsonValue &value);
};
