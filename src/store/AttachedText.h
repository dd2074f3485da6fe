#pragma once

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

    friend bool operator==(const AttachedText &, const AttachedText &) = default;
};
