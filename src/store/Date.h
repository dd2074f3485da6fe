#pragma once

#include <QDateTime>

#include <compare>

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form the task
// file stores. Kept as a double so a value read from the file is written back
// bit for bit.
struct Date
{
    // Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
    static constexpr double referenceOffset = 978307200.0;

    double secondsSinceReference = 0;

    static Date now()
    {
        return {double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceOffset};
    }
    static Date fromDateTime(const QDateTime &dateTime)
    {
        return {double(dateTime.toMSecsSinceEpoch()) / 1000.0 - referenceOffset};
    }
    QDateTime toDateTime() const
    {
        return QDateTime::fromMSecsSinceEpoch(qint64((secondsSinceReference + referenceOffset) * 1000.0));
    }

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date, Date) = default;
};
