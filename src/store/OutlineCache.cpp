/*
 * Keeps a text header and an outline in one file beside the task file. The header is the
 * signature, a line of six numbers (five for the task file's identity, one for the count of
 * places), then one "start end" line per place; the outline bytes follow at once. store() and
 * load() must agree on this order. load() checks the header only, while Entry::describes()
 * compares places and outline with the task file's own bytes.
 */
#include "OutlineCache.h"

#include "platform/Error.h"
#include "store/MessageArrays.h"

#include <QFile>
#include <atomic>

namespace {

// The first line; a cache of another form is not read.
constexpr QByteArrayView signature = "velkin-outline 1\n";

// 8 << 20 is 8388608 bytes (8 MiB); a file of exactly this size still gets a cache.
std::atomic<qint64> minimumSize { qint64(8) << 20 };

QByteArray numbers(std::initializer_list<qint64> values)
{
    QByteArray line;
    for (const qint64 value : values) {
        if (!line.isEmpty())
            line += ' ';
        line += QByteArray::number(value);
    }
    return line + '\n';
}

// The numbers of the line starting at `at`, moving `at` past it; none when
// the line is not `count` decimal numbers.
std::optional<QList<qint64>> readNumbers(QByteArrayView bytes, qsizetype &at, int count)
{
    const qsizetype end = bytes.indexOf('\n', at);
    if (end < 0)
        return std::nullopt;
    QList<qint64> values;
    values.reserve(count);
    qsizetype from = at;
    // With "12 40" and end at 5, the parts are 0 to 2 and 3 to 5, then from is 6 and the loop
    // stops. Because from may equal end, a trailing space yields an empty part, which fails to
    // parse.
    while (from <= end) {
        qsizetype space = bytes.indexOf(' ', from);
        if (space < 0 || space > end)
            space = end;
        const QByteArrayView part = bytes.sliced(from, space - from);
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        if (!ok || part.startsWith('+') || values.size() == count)
            return std::nullopt;
        values.append(value);
        from = space + 1;
    }
    if (values.size() != count)
        return std::nullopt;
    // Moved only on success, so a failed line leaves the caller's position alone.
    at = end + 1;
    return values;
}

} // namespace

QString OutlineCache::pathFor(const QString &taskFile)
{
    return taskFile + QStringLiteral(".outline");
}

qint64 OutlineCache::minimumFileSize()
{
    return minimumSize.load();
}

void OutlineCache::setMinimumFileSizeForTesting(qint64 bytes)
{
    minimumSize.store(bytes);
}

void OutlineCache::store(const QString &taskFile, const LocalData &data, const QList<TaskFile::Place> &places)
{
    const QString path = pathFor(taskFile);
    try {
        const std::optional<FileSystem::FileIdentity> file = FileSystem::identity(taskFile);
        if (!file || file->size < minimumFileSize()) {
            QFile::remove(path);
            return;
        }
        const QByteArray outline = TaskFile::encodeOutline(data);
        // Inode and device go through qint64 and are cast back in load(): a value of 2^64 - 1 is
        // written as -1 and returns unchanged.
        QByteArray head = signature.toByteArray()
            + numbers({ file->size, file->modified, file->changed, qint64(file->inode), qint64(file->device),
                places.size() });
        for (const TaskFile::Place &place : places)
            head += numbers({ place.start, place.end });
        FileSystem::writeFileAtomically(path, [&](const std::function<void(QByteArrayView)> &write) {
            write(head);
            write(outline);
        });
    } catch (...) {
        // An old cache no longer matches the file it was written for.
    }
}

std::optional<OutlineCache::Entry> OutlineCache::load(const QString &taskFile, const FileSystem::FileIdentity &file)
{
    Entry entry;
    try {
        entry.bytes = FileSystem::readFile(pathFor(taskFile), TaskFile::padding);
    } catch (const Error &) {
        return std::nullopt;
    }
    const QByteArrayView bytes(entry.bytes);
    if (!bytes.startsWith(signature))
        return std::nullopt;
    // The signature includes its newline, so this is the start of the six numbers.
    qsizetype at = signature.size();
    const std::optional<QList<qint64>> head = readNumbers(bytes, at, 6);
    if (!head)
        return std::nullopt;
    const FileSystem::FileIdentity written { (*head)[0], (*head)[1], (*head)[2], quint64((*head)[3]),
        quint64((*head)[4]) };
    // Every place takes at least four bytes ("0 2" and a newline), so a count above the cache's
    // size is damage; refusing it here keeps reserve() from a huge allocation.
    if (written != file || (*head)[5] < 0 || (*head)[5] > bytes.size())
        return std::nullopt;
    entry.places.reserve((*head)[5]);
    qint64 previousEnd = 0;
    for (qint64 i = 0; i < (*head)[5]; ++i) {
        const std::optional<QList<qint64>> place = readNumbers(bytes, at, 2);
        if (!place)
            return std::nullopt;
        const qint64 start = (*place)[0];
        const qint64 end = (*place)[1];
        // In order, apart, and inside the file, as the arrays of one record lie.
        if (start < previousEnd || end < start || end - start < 2 || end > file.size)
            return std::nullopt;
        previousEnd = end;
        entry.places.append(TaskFile::Place { start, end });
    }
    entry.outlineFrom = at;
    return entry;
}

QList<QByteArrayView> OutlineCache::Entry::arraysIn(QByteArrayView file) const
{
    QList<QByteArrayView> arrays;
    arrays.reserve(places.size());
    // The views point into file, so its bytes must outlive them, and it must be as long as the
    // size load() checked the ends against.
    for (const TaskFile::Place &place : places)
        arrays.append(file.sliced(place.start, place.end - place.start));
    return arrays;
}

bool OutlineCache::Entry::describes(QByteArrayView file) const
{
    try {
        const QList<QByteArrayView> arrays = MessageArrays(file).find();
        if (arrays.size() != places.size())
            return false;
        for (qsizetype i = 0; i < arrays.size(); ++i) {
            // The pointer difference turns each found view into an offset comparable with the
            // stored start.
            if (arrays[i].data() - file.data() != places[i].start || arrays[i].size() != places[i].end - places[i].start)
                return false;
        }
        // Reached only when all places match; the outline must then be equal byte for byte.
        return TaskFile::strip(file, arrays) == outline();
    } catch (const AppError &) {
        return false;
    }
}
