#include "ScratchDirectory.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

QUrl makeScratchDirectory()
{
    const QString name
        = QStringLiteral("Velkin-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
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
