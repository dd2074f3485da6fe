/*
 * Works out which input method the environment asks for and whether an installed plugin answers to
 * that name. The name found by requested goes through isAvailable, and prepare then either returns
 * a notice or puts the name into this process's environment.
 */
#include "InputMethods.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

namespace {

// Modules that are not plugins to look for: Qt's own fallback and "no input method".
bool isBuiltIn(const QString &name)
{
    return name.compare(u"none", Qt::CaseInsensitive) == 0;
}

QStringList pluginFolders()
{
    QStringList folders = QCoreApplication::libraryPaths();
    const QString installed = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!folders.contains(installed))
        folders.append(installed);
    return folders;
}

} // namespace

QString InputMethods::requested(const QProcessEnvironment &environment)
{
    // A value of nothing but spaces counts as unset, so XMODIFIERS is consulted next.
    const QString module = environment.value(QStringLiteral("QT_IM_MODULE")).trimmed();
    if (!module.isEmpty())
        return module;
    // "@im=fcitx", possibly among other modifiers.
    const QString modifiers = environment.value(QStringLiteral("XMODIFIERS"));
    const qsizetype at = modifiers.indexOf(u"@im=");
    if (at < 0)
        return {};
    QString name = modifiers.mid(at + 4);
    // With "@im=fcitx@x=y", mid leaves "fcitx@x=y" and the cut at index 5 leaves "fcitx".
    name.truncate(name.indexOf(u'@') >= 0 ? name.indexOf(u'@') : name.size());
    name = name.trimmed();
    // Here "none" becomes empty, so prepare stops early, while a "none" from QT_IM_MODULE is
    // returned as it is and accepted by isAvailable.
    return isBuiltIn(name) ? QString() : name;
}

bool InputMethods::isAvailable(const QString &name, const QStringList &pluginFolders)
{
    if (isBuiltIn(name))
        return true;
    for (const QString &folder : pluginFolders) {
        const QDir contexts(folder + QStringLiteral("/platforminputcontexts"));
        // A folder that does not exist gives an empty list and is passed over.
        const QStringList files = contexts.entryList({ QStringLiteral("*.so") }, QDir::Files);
        for (const QString &file : files) {
            // The plugin's metadata says which names it answers to; reading it loads no code.
            const QJsonObject metaData = QPluginLoader(contexts.filePath(file)).metaData();
            // Missing metadata turns into an empty array at each step, so a library that is not a
            // Qt plugin simply matches nothing.
            const QJsonArray keys = metaData.value(u"MetaData").toObject().value(u"Keys").toArray();
            for (const QJsonValue &key : keys) {
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

QString InputMethods::missingNotice(const QString &name)
{
    // Names such as "fcitx5" match too, and the notice then shows a package name instead of the
    // module's.
    const bool fcitx = name.startsWith(u"fcitx", Qt::CaseInsensitive);
    return QStringLiteral("未找到输入法的 Qt 6 支持（%1），中文输入可能不可用。")
        .arg(fcitx ? QStringLiteral("fcitx5-frontend-qt6") : name);
}

std::optional<QString> InputMethods::prepare()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString name = requested(environment);
    if (name.isEmpty())
        return std::nullopt;
    if (!isAvailable(name, pluginFolders()))
        return missingNotice(name);
    // The environment object is a copy, so the change has to go through qputenv to reach Qt.
    if (!environment.contains(QStringLiteral("QT_IM_MODULE")))
        qputenv("QT_IM_MODULE", name.toUtf8());
    return std::nullopt;
}
