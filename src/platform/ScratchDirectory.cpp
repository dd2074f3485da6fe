#include "ScratchDirectory.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char prefix[] = "Velkin-";
// Held locked by the process using the folder.
constexpr char ownerFile[] = ".velkin-owner";

// "Velkin-" and an upper-case UUID with its hyphens, as makeScratchDirectory names them.
bool isScratchName(QByteArrayView name)
{
    const qsizetype start = qsizetype(sizeof prefix) - 1;
    if (name.size() != start + 36 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char c = name[start + i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Empties and removes the folder `name` in `parentFd`. Links inside are removed
// as links, never followed.
void removeTree(int parentFd, const char *name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info
        {
        };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            removeTree(fd, entry->d_name);
        else
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(folder);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace

QUrl makeScratchDirectory()
{
    const QString name = QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(QDir::tempPath()).filePath(name);
    // Created with its final mode and without parents: a scratch folder must never
    // be readable by others, not even for a moment, and never appear somewhere odd.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        const int error = errno;
        throw SystemError(QStringLiteral("无法创建临时文件夹「") + path + QStringLiteral("」：")
            + QString::fromLocal8Bit(std::strerror(error)));
    }
    return QUrl::fromLocalFile(path + QLatin1Char('/'));
}

int holdScratchDirectory(const QUrl &folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder.toLocalFile()).filePath(QLatin1String(ownerFile)));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void removeStaleScratchDirectories(const QString &temporary, std::chrono::seconds untouchedFor)
{
    DIR *directory = ::opendir(QFile::encodeName(temporary).constData());
    if (!directory)
        return;
    const int temporaryFd = ::dirfd(directory);
    const time_t now = ::time(nullptr);
    const uid_t user = ::geteuid();
    while (const dirent *entry = ::readdir(directory)) {
        if (!isScratchName(entry->d_name))
            continue;
        struct stat info
        {
        };
        if (::fstatat(temporaryFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != user || (info.st_mode & 07777) != 0700
            || now - info.st_mtime <= untouchedFor.count())
            continue;
        const int folderFd
            = ::openat(temporaryFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        // A folder without the owner's file was left between its making and
        // its holding, or by a build that did not hold them: nobody holds it.
        const int owner = ::openat(folderFd, ownerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool held = owner >= 0 && ::flock(owner, LOCK_EX | LOCK_NB) != 0;
        // Still locked by us while it goes, so a holder can never appear meanwhile.
        if (!held)
            removeTree(temporaryFd, entry->d_name);
        if (owner >= 0)
            ::close(owner);
        ::close(folderFd);
    }
    ::closedir(directory);
}
