#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Small POSIX file-system facilities that Qt does not offer in the form we need.
namespace FileSystem {

// Creates the folder and any missing parents, each new one with mode 0700 given
// at creation (never widened by a later chmod). Folders that exist are accepted
// as they are. Throws SystemError naming the failure.
void createPrivateDirectories(const QString &path);

// Whether anything at all is at the path: a file, a folder, even a symbolic
// link to nothing. A path through a regular file holds nothing.
bool exists(const QString &path);

// Replaces the file at path with bytes so that at every moment, crash or power
// loss included, the path holds either the old or the new complete contents:
// a temporary file in the same folder is written and synced, renamed over the
// target, and the folder is synced. The folder must exist. A new file gets
// mode 0600. Throws SystemError; on failure the target is untouched and the
// temporary file is removed.
void writeFileAtomically(const QString &path, QByteArrayView bytes);
// The same, with the contents handed over piece by piece: produce is called
// once and passes each piece to the write function it is given, in order.
using Producer = std::function<void(const std::function<void(QByteArrayView)> &write)>;
void writeFileAtomically(const QString &path, const Producer &produce);

// Removes what writeFileAtomically leaves behind when its process dies before
// the rename: hidden files named after the target plus six random characters,
// in the target's folder only, and only those unchanged for at least
// `untouchedFor`, so that a write still in progress is never disturbed.
// Failures are ignored; an old temporary file harms nothing but space.
void removeStaleTemporaryFiles(const QString &path, std::chrono::seconds untouchedFor);

// What tells one version of a regular file from another without reading it:
// a rewrite through writeFileAtomically changes the inode, and any change of
// the contents or of the times changes the change time, which no program can
// set back.
struct FileIdentity
{
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0; // the same, of the inode's last change
    quint64 inode = 0;
    quint64 device = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};
// None when the path (followed through links) is not a regular file.
std::optional<FileIdentity> identity(const QString &path);

// Reads the whole file. The result keeps at least spareCapacity bytes of
// allocated room after its data, for parsers that read ahead. Throws
// SystemError, also when the path is a folder.
QByteArray readFile(const QString &path, qsizetype spareCapacity = 0);

// A whole file mapped read-only rather than copied: its bytes are the page
// cache's own pages, so even a large file costs no fresh memory to take in.
// At least `padding` readable bytes follow the data, for parsers that read
// ahead. What is not a regular file, or is empty, is read instead. Throws
// SystemError, also when the path is a folder. A regular file that another
// program truncates while it is mapped cannot be read past its new end.
class MappedFile
{
public:
    MappedFile(const QString &path, qsizetype padding);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    QByteArrayView bytes() const { return m_bytes; }
    // The file that was read, as it was when it was opened.
    const FileIdentity &identity() const { return m_identity; }

private:
    QByteArrayView m_bytes;
    FileIdentity m_identity;
    void *m_area = nullptr;
    size_t m_areaLength = 0;
    QByteArray m_copy;
};

} // namespace FileSystem
