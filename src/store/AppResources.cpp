#include "AppResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString bundleName = QStringLiteral("Velkin_Velkin.bundle");

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object Qt cannot tell; the kernel can.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

const std::optional<QString> &AppResources::bundle()
{
    // The data folder of the prefix the executable is installed in, wherever
    // that is; then the one configured at build time; then the build tree.
    static const std::optional<QString> found = [] {
        const QString beside = executableFolder();
        return locateBundle({
            beside + QStringLiteral("/" VELKIN_DATA_DIR_FROM_BIN),
            QStringLiteral(VELKIN_DATA_DIR),
            beside,
        });
    }();
    return found;
}

std::optional<QString> AppResources::resource(const QString &name, const QString &extension)
{
    const std::optional<QString> &folder = bundle();
    if (!folder)
        return std::nullopt;
    return resource(*folder, name, extension);
}

std::optional<QString> AppResources::resource(
    const QString &bundle, const QString &name, const QString &extension)
{
    const QFileInfo file(QDir(bundle), name + QLatin1Char('.') + extension);
    if (!file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

std::optional<QString> AppResources::locateBundle(const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfo candidate(QDir(folder), bundleName);
        if (candidate.isDir() && candidate.isReadable() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return std::nullopt;
}
