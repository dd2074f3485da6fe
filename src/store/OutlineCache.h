#pragma once

#include "platform/FileSystem.h"
#include "store/TaskFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A copy of a large task file's outline kept beside it: the record with every
// task's messages array written empty, and where each array lies in the file.
// A start then shows the task list after reading a few hundred kilobytes
// instead of stepping over every message of months of history. Only a cache:
// written after each save, used only while the task file is exactly the
// version it was written for, and checked against the file itself before
// anything is saved (see AppModel::loadHistory()). Losing it costs speed only.
namespace OutlineCache {

// The task file's name with ".outline" after it, in the same folder.
QString pathFor(const QString &taskFile);

// Smaller task files get no cache: stepping over their messages takes a few
// milliseconds.
qint64 minimumFileSize();
void setMinimumFileSizeForTesting(qint64 bytes);

// After data was saved to taskFile, with the places encode() gave. Writes the
// cache atomically, or removes an old one when the file is too small for one.
// Never throws: a cache that cannot be written is only not there.
void store(const QString &taskFile, const LocalData &data, const QList<TaskFile::Place> &places);

struct Entry
{
    QByteArray bytes; // the whole cache, read with TaskFile::padding spare
    qsizetype outlineFrom = 0;
    QList<TaskFile::Place> places;

    // What TaskFile::decodePadded() takes.
    QByteArrayView outline() const { return QByteArrayView(bytes).sliced(outlineFrom); }
    // The messages arrays where the cache places them in file (the bytes of
    // the file it was loaded for).
    QList<QByteArrayView> arraysIn(QByteArrayView file) const;
    // Whether file holds exactly this outline, with its arrays where the
    // cache places them: steps through the whole file.
    bool describes(QByteArrayView file) const;
};
// The cache of taskFile, when it was written for the version of the file
// identified by `file` and is whole; none otherwise.
std::optional<Entry> load(const QString &taskFile, const FileSystem::FileIdentity &file);

} // namespace OutlineCache
