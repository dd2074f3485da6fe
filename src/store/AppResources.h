#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The resource bundle "Velkin_Velkin.bundle": a folder holding the skill
// catalog and the mascot picture, installed into the data folder or lying
// beside the executable in a build tree.
class AppResources
{
public:
    // Absolute path of the bundle folder, found once per run (the installed
    // data folder first, then beside the executable); nullopt when it is in
    // neither place. Safe to call from any thread.
    static const std::optional<QString> &bundle();

    // The file name + "." + extension inside the bundle, when it exists.
    static std::optional<QString> resource(const QString &name, const QString &extension);
    static std::optional<QString> resource(
        const QString &bundle, const QString &name, const QString &extension);

    // The first of the folders holding a readable "Velkin_Velkin.bundle" folder.
    static std::optional<QString> locateBundle(const QStringList &folders);
};
