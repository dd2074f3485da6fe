#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// One reference file attached to a user message, reduced to its text.
struct AttachedText
{
    QString name;    // last path component, as the user saw it
    QString content; // the extracted text, exactly as loaded

    // Turns one file into an attachment. Throws AppError for a refusal (the
    // text names the file) and SystemError when the file cannot be read.
    static AttachedText load(const QUrl &location);
    // The same for the bytes of a text file already read: decoding (UTF-8, or
    // UTF-16 with a byte-order mark) and the length and blank checks.
    static AttachedText fromBytes(const QByteArray &bytes, const QString &name);

    friend bool operator==(const AttachedText &, const AttachedText &) = default;
};
