#pragma once

#include "store/LocalData.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// What one kill during saving left behind, and what the next start made of it.
struct KillDuringSave
{
    bool writerKilled = false; // its first save completed and SIGKILL ended it
    std::optional<QString> unreadable; // why the file did not read back
    bool older = false; // read back, but not a record of this writer's
    bool later = false; // a save after the writer's first completed
    QStringList leftBefore; // temporary files before the next start
    QStringList leftAfter; // ... and after its clean-up
    std::optional<QString> restartIssue; // what the next start reported about a readable file

    // A child process saves data to path again and again, numbering the saves
    // from first in settings.codexModel, and is killed at a random moment below
    // maxDelay after its first save; then a model starts on the file once the
    // leftovers look a minute old, and what it read is checked.
    static KillDuringSave run(
        const LocalData &data, const QString &path, qint64 first, std::chrono::microseconds maxDelay);

    // Temporary files of the task file's own naming in folder.
    static QStringList leftovers(const QString &folder);
};
