/*
 * Writes the record to a local file, then passes it to the outline cache.
 */
#include "LocalData.h"

#include "OutlineCache.h"
#include "TaskFile.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

void LocalData::save(const QUrl &location) const
{
    if (!location.isLocalFile())
        throw SystemError(QStringLiteral("任务记录的位置不是本机文件：") + location.toString());
    const QString path = location.toLocalFile();
    FileSystem::createPrivateDirectories(QFileInfo(path).absolutePath());
    QList<TaskFile::Place> places;
    FileSystem::writeFileAtomically(path,
        [&](const std::function<void(QByteArrayView)> &write) { TaskFile::encode(*this, write, &places); });
    // Comes last because encode fills places during the write; a write that throws leaves the
    // cache call unreached.
    OutlineCache::store(path, *this, places);
}
