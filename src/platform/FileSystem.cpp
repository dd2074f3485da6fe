#include "FileSystem.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
