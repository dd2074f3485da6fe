/*
 * Loads a file's text or keeps the error's description in its place, so a refusal comes back as a
 * value and not an exception. Reading and the later check both take their stamp from one stat
 * helper, which keeps the two comparable.
 */
#include "ReadFile.h"

#include "platform/Error.h"

#include <QFile>
#include <QTextBoundaryFinder>
#include <sys/stat.h>

namespace {

struct Stamp
{
    qint64 size = -1;
    qint64 modified = 0;
};

std::optional<Stamp> stampOf(const QUrl &location)
{
    struct stat info
    {
    };
    if (!location.isLocalFile() || ::stat(QFile::encodeName(location.toLocalFile()).constData(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2'000'000'005.
    return Stamp { qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
}

qsizetype graphemes(const QString &text)
{
    // A letter followed by a combining accent counts once; empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

ReadFile ReadFile::read(const QUrl &location)
{
    ReadFile file;
    file.location = location;
    // Taken before reading: a change while it is read shows as a change at send.
    if (const std::optional<Stamp> stamp = stampOf(location)) {
        // Without a stamp, size stays -1, which no file on disk matches, so isCurrent() returns
        // false.
        file.size = stamp->size;
        file.modified = stamp->modified;
    }
    try {
        file.text = AttachedText::load(location);
        file.characters = graphemes(file.text->content);
    } catch (const Error &error) {
        file.refusal = error.description();
    }
    return file;
}

bool ReadFile::isCurrent() const
{
    const std::optional<Stamp> stamp = stampOf(location);
    return stamp && stamp->size == size && stamp->modified == modified;
}
