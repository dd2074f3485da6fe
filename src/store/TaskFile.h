#pragma once

#include "LocalData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// The JSON form of the task file: one compact object holding the whole
// LocalData record. Reading is strict and all or nothing, so a file that is
// not exactly a record we wrote (or an equivalent hand edit) is never half
// taken in and later written back with tasks missing.
class TaskFile
{
public:
    // Compact UTF-8 JSON, members in record order. Cannot fail.
    static QByteArray encode(const LocalData &data);

    // The same bytes handed to sink piece by piece as they are produced, so a
    // large file is written without first holding all of it in memory.
    using Sink = std::function<void(QByteArrayView)>;
    static void encode(const LocalData &data, const Sink &sink);

    // Throws AppError naming the first member that is missing or wrong when
    // the bytes are not a complete, valid record.
    static LocalData decode(const QByteArray &json);
    // The same for bytes followed by at least `padding` readable bytes of any
    // value, as a mapped file gives them: parsed where they lie.
    static LocalData decodePadded(QByteArrayView json);

    // Spare capacity after the data that lets decode() parse the bytes in
    // place instead of copying them first (see FileSystem::readFile).
    static constexpr qsizetype padding = 64;
};
