/*
 * Checks the JSON type before each conversion, because Qt's own converters quietly return a
 * default on a mismatch. The require functions go through one helper that refuses absent and null
 * values, the optional functions through another that maps both to an empty result. Every mismatch
 * ends in the same exception, which does not say which key was at fault.
 */
#include "StrictJson.h"

#include "platform/Error.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <limits>

QString StrictJson::failureText()
{
    return QStringLiteral("未能读取数据，因为它的格式不正确。");
}

// Callers convert right after their check without an else branch, so this must never return.
void StrictJson::fail()
{
    throw SystemError(failureText());
}

QJsonObject StrictJson::parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with an array at the top level is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        StrictJson::fail();
    return document.object();
}

QJsonObject StrictJson::object(const QJsonValue &value)
{
    if (!value.isObject())
        StrictJson::fail();
    return value.toObject();
}

// QJsonObject::value gives Undefined for a missing key and Null for an explicit null; both are
// refused here, leaving callers only the type to check.
static QJsonValue present(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        StrictJson::fail();
    return value;
}

QJsonObject StrictJson::requireObject(const QJsonObject &object, QLatin1StringView key)
{
    return StrictJson::object(present(object, key));
}

QJsonArray StrictJson::requireArray(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        StrictJson::fail();
    return value.toArray();
}

QString StrictJson::string(const QJsonValue &value)
{
    if (!value.isString())
        StrictJson::fail();
    return value.toString();
}

QString StrictJson::requireString(const QJsonObject &object, QLatin1StringView key)
{
    return string(present(object, key));
}

bool StrictJson::requireBool(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        StrictJson::fail();
    return value.toBool();
}

static qint64 integer(const QJsonValue &value)
{
    // A fraction or a number beyond the integer range is not an integer.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    // toInteger returns the fallback for anything that is not a whole number in range: 42.0 gives
    // 42, while 42.5 gives the fallback and fails. The minimum value serves as that marker, so it
    // is refused as input too.
    const qint64 whole = value.toInteger(notWhole);
    if (!value.isDouble() || whole == notWhole)
        StrictJson::fail();
    return whole;
}

qint64 StrictJson::requireInteger(const QJsonObject &object, QLatin1StringView key)
{
    return integer(present(object, key));
}

double StrictJson::requireNumber(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isDouble())
        StrictJson::fail();
    return value.toDouble();
}

// Only presence is decided here; a value of the wrong type is passed on for the caller to reject.
static std::optional<QJsonValue> optional(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QJsonObject> StrictJson::optionalObject(const QJsonObject &object, QLatin1StringView key)
{
    if (auto value = optional(object, key))
        return StrictJson::object(*value);
    return std::nullopt;
}

std::optional<QString> StrictJson::optionalString(const QJsonObject &object, QLatin1StringView key)
{
    if (auto value = optional(object, key))
        return string(*value);
    return std::nullopt;
}

std::optional<qint64> StrictJson::optionalInteger(const QJsonObject &object, QLatin1StringView key)
{
    // The condition tests presence, not the number, so a 0 on the wire comes back as 0 rather than
    // as no value.
    if (auto value = optional(object, key))
        return integer(*value);
    return std::nullopt;
}

std::optional<double> StrictJson::optionalNumber(const QJsonObject &object, QLatin1StringView key)
{
    if (auto value = optional(object, key)) {
        if (!value->isDouble())
            StrictJson::fail();
        return value->toDouble();
    }
    return std::nullopt;
}
