#include "FileSystem.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwErrno(int error, const QString &path)
{
    throw SystemError(QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("：") + path);
}

bool isDirectory(const QByteArray &path)
{
    struct stat info
    {
    };
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Closes the descriptor and removes the temporary file unless the write
// reached the rename.
class OpenFile
{
public:
    OpenFile(int fd, QByteArray path) : fd(fd), path(std::move(path)) { }
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    int fd;
    QByteArray path;
};

int retryOnInterrupt(auto call)
{
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// A task file kept elsewhere through a symbolic link stays there: the link's
// target is what gets replaced, beside its own temporary files.
QByteArray resolvedTarget(const QString &path)
{
    QString resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(resolved);
        if (!info.isSymLink())
            break;
        resolved = info.symLinkTarget();
    }
    return QFile::encodeName(resolved);
}

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

// The hidden temporary name of a write to `name`, without the random part.
QByteArray temporaryPrefix(const QByteArray &name)
{
    return "." + name + ".";
}

// The characters mkostemp puts in place of XXXXXX.
bool isRandomPart(QByteArrayView part)
{
    if (part.size() != 6)
        return false;
    for (const char c : part)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

FileSystem::FileIdentity identityOf(const struct stat &info)
{
    constexpr qint64 billion = 1000000000;
    return FileSystem::FileIdentity { qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * billion + info.st_mtim.tv_nsec,
        qint64(info.st_ctim.tv_sec) * billion + info.st_ctim.tv_nsec, quint64(info.st_ino),
        quint64(info.st_dev) };
}

} // namespace

void FileSystem::createPrivateDirectories(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        const int error = errno;
        // EEXIST covers folders made meanwhile by someone else; anything at the
        // path that is not a folder is a failure.
        if (error == EEXIST && isDirectory(native))
            continue;
        if (error == EACCES && isDirectory(native))
            continue; // an existing ancestor we may not create in, but can pass through
        throwErrno(error == EEXIST ? ENOTDIR : error, current);
    }
}

bool FileSystem::exists(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    // Only a definite "nothing there" counts; a folder we may not search might
    // hide a file.
    return errno != ENOENT && errno != ENOTDIR;
}

std::optional<FileSystem::FileIdentity> FileSystem::identity(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return identityOf(info);
}

void FileSystem::writeFileAtomically(const QString &path, QByteArrayView bytes)
{
    writeFileAtomically(path, [bytes](const std::function<void(QByteArrayView)> &write) { write(bytes); });
}

void FileSystem::writeFileAtomically(const QString &path, const Producer &produce)
{
    const QByteArray target = resolvedTarget(path);
    const QByteArray folder = folderOf(target);
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);

    // Hidden, in the same folder so the rename stays on one file system.
    QByteArray pattern = folder + "/" + temporaryPrefix(name) + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno, QFile::decodeName(pattern));
    OpenFile temporary(fd, pattern);

    produce([&](QByteArrayView bytes) {
        const char *data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(left, 1 << 30)));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(errno, path);
            }
            data += written;
            left -= written;
        }
    });
    if (::fsync(fd) != 0)
        throwErrno(errno, path);
    const int fdToClose = std::exchange(temporary.fd, -1);
    if (::close(fdToClose) != 0)
        throwErrno(errno, path);
    if (::rename(pattern.constData(), target.constData()) != 0)
        throwErrno(errno, path);
    temporary.path.clear();

    // Make the rename itself durable. The new contents are in place already, so
    // a folder that cannot be synced is not reported as a failed write.
    const int folderFd
        = retryOnInterrupt([&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

void FileSystem::removeStaleTemporaryFiles(const QString &path, std::chrono::seconds untouchedFor)
{
    const QByteArray target = resolvedTarget(path);
    const QByteArray folder = folderOf(target);
    const QByteArray prefix = temporaryPrefix(target.mid(target.lastIndexOf('/') + 1));
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return;
    const int folderFd = ::dirfd(directory);
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArrayView entryName(entry->d_name);
        if (!entryName.startsWith(prefix) || !isRandomPart(entryName.sliced(prefix.size())))
            continue;
        struct stat info
        {
        };
        // Regular files only, never followed through a link.
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (now - info.st_mtime < untouchedFor.count())
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(directory);
}

namespace {

// Opens a file for reading, never a folder; throws SystemError.
int openForReading(const QString &path, struct stat &info)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = retryOnInterrupt([&] { return ::open(native.constData(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        throwErrno(errno, path);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throwErrno(error, path);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        throwErrno(EISDIR, path);
    }
    return fd;
}

QByteArray readAll(int fd, const struct stat &info, const QString &path, qsizetype spareCapacity)
{
    QByteArray result;
    // One byte more than the size, so the read that finds the end needs no
    // second, larger buffer.
    qsizetype capacity = std::max<qsizetype>(qsizetype(info.st_size) + 1, 4096);
    result.resize(capacity + spareCapacity);
    qsizetype used = 0;
    for (;;) {
        if (used == capacity) {
            // The file grew while we read it, or it reports no size (/proc).
            capacity *= 2;
            result.resize(capacity + spareCapacity);
        }
        const ssize_t count = ::read(fd, result.data() + used, size_t(capacity - used));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, path);
        }
        if (count == 0)
            break;
        used += count;
    }
    result.truncate(used); // keeps the allocation, and with it the spare room
    return result;
}

} // namespace

QByteArray FileSystem::readFile(const QString &path, qsizetype spareCapacity)
{
    struct stat info
    {
    };
    const OpenFile handle(openForReading(path, info), {});
    return readAll(handle.fd, info, path, spareCapacity);
}

FileSystem::MappedFile::MappedFile(const QString &path, qsizetype padding)
{
    struct stat info
    {
    };
    const OpenFile handle(openForReading(path, info), {});
    m_identity = identityOf(info);
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
        m_copy = readAll(handle.fd, info, path, padding);
        m_bytes = m_copy;
        return;
    }
    const auto length = size_t(info.st_size);
    const auto page = size_t(::sysconf(_SC_PAGESIZE));
    // Zero pages reserved behind the file's last page hold the padding.
    m_areaLength = (length + size_t(padding) + page - 1) / page * page;
    m_area = ::mmap(nullptr, m_areaLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_area == MAP_FAILED) {
        m_area = nullptr;
        throwErrno(errno, path);
    }
    if (::mmap(m_area, length, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, handle.fd, 0)
        == MAP_FAILED) {
        const int error = errno;
        ::munmap(m_area, m_areaLength);
        m_area = nullptr;
        throwErrno(error, path);
    }
    m_bytes = QByteArrayView(static_cast<const char *>(m_area), qsizetype(length));
}

FileSystem::MappedFile::~MappedFile()
{
    if (m_area)
        ::munmap(m_area, m_areaLength);
}
