#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure the application can show derives from Error; description() is
// the complete text the user sees, never translated or decorated further.
class Error : public std::exception
{
public:
    explicit Error(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    {
    }

    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A refusal or failure phrased by the application itself, in the user's language.
class AppError : public Error
{
public:
    explicit AppError(QString message)
        : Error(std::move(message))
    {
    }

    const QString &message() const noexcept { return description(); }
};

// A failure reported by the operating system or a library (file system,
// network, keyring), carrying that facility's own description.
class SystemError : public Error
{
public:
    using Error::Error;
};

// Thrown by an awaited operation whose Cancellation was triggered.
class CancellationError : public Error
{
public:
    CancellationError()
        : Error(QStringLiteral("操作已取消。"))
    {
    }
};
