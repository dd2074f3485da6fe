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
    // With places, where each task's messages array lies in those bytes is
    // appended to it, task by task.
    using Sink = std::function<void(QByteArrayView)>;
    struct Place
    {
        qint64 start = 0; // the offset of the array's "["
        qint64 end = 0; // one past its "]"
        friend bool operator==(const Place &, const Place &) = default;
    };
    static void encode(const LocalData &data, const Sink &sink, QList<Place> *places = nullptr);
    // The record with every task's messages array written empty: for a record
    // this encoded, the outline that decodeOutline() decodes, byte for byte
    // (see strip()).
    static QByteArray encodeOutline(const LocalData &data);

    // Throws AppError naming the first member that is missing or wrong when
    // the bytes are not a complete, valid record.
    static LocalData decode(const QByteArray &json);
    // The same for bytes followed by at least `padding` readable bytes of any
    // value, as a mapped file gives them: parsed where they lie.
    static LocalData decodePadded(QByteArrayView json);

    // The record without its conversations, for a start that shows the task
    // list before every message text is decoded: each task's messages are
    // left where they lie in json (arrays[i] for data.tasks[i], a view into
    // json), to be decoded later with decodeMessages() or by decoding the whole
    // again. json is padded as for decodePadded().
    //
    // The arrays are only found, not read; everything else is decoded and
    // checked exactly as decode() does it, so where both succeed data equals
    // what decode() gives with every task's messages emptied. Only decode()
    // says whether the messages are valid too. Throws AppError as decode()
    // does, and also for a record it does not take apart (tasks sharing an id,
    // a repeated "tasks" or "messages" member, a key written with escapes):
    // the caller then decodes the whole.
    struct Outline
    {
        LocalData data;
        QList<QByteArrayView> arrays;
    };
    static Outline decodeOutline(QByteArrayView json);
    // The same from an outline already written without its messages (what
    // strip() gives, padded) and where those messages lie.
    static Outline decodeOutline(QByteArrayView stripped, QList<QByteArrayView> arrays);
    // json with each of its arrays (views into it, in order) written empty,
    // followed by `padding` spare bytes: what decodeOutline() decodes.
    static QByteArray strip(QByteArrayView json, const QList<QByteArrayView> &arrays);
    // One task's messages from its array as decodeOutline() gives it (bytes
    // that lie inside the padded file). Throws AppError as decode() does.
    static QList<Message> decodeMessages(QByteArrayView array);
    // The same for every task of an outline, in order, with one parser: the
    // rest of the record at a fraction of the memory decoding the whole takes.
    // Where the outline was taken, the whole record is valid exactly when
    // this does not throw.
    static QList<QList<Message>> decodeMessages(const QList<QByteArrayView> &arrays);

    // Spare capacity after the data that lets decode() parse the bytes in
    // place instead of copying them first (see FileSystem::readFile).
    static constexpr qsizetype padding = 64;
};
