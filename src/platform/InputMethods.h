#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// The input method the desktop asks Qt for, and whether Qt 6 can load it.
// Qt 6 reads QT_IM_MODULE alone; desktops that name their input method only
// in XMODIFIERS ("@im=fcitx") would leave Chinese typing off.
class InputMethods
{
public:
    InputMethods() = delete;

    // The module QT_IM_MODULE names, else the one XMODIFIERS names; empty for none.
    static QString requested(const QProcessEnvironment &environment);
    // Whether an input-context plugin in one of the plugin folders answers to the name.
    static bool isAvailable(const QString &name, const QStringList &pluginFolders);
    // What the person is told when the named module cannot be loaded.
    static QString missingNotice(const QString &name);

    // Before the application object exists: hands Qt a module that only
    // XMODIFIERS names when Qt can load it, and returns the notice to show
    // when the module asked for cannot be loaded.
    static std::optional<QString> prepare();
};
