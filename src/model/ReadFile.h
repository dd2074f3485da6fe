#pragma once

#include "store/AttachedText.h"

#include <QString>
#include <QUrl>
#include <optional>

// A reference file as read when it was attached: its text, or why it was
// refused, with the size and modification time of the file that was read, so
// that a send can tell whether it changed since.
struct ReadFile
{
    QUrl location;
    std::optional<AttachedText> text; // none when refused
    QString refusal; // names the file
    qsizetype characters = 0; // user-perceived characters of the text
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds since the epoch

    // Reads and checks the file (any thread).
    static ReadFile read(const QUrl &location);
    // Whether the file on disk still has the size and modification time it was read at.
    bool isCurrent() const;
};
