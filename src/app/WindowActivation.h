#pragma once

#include <QByteArray>

class QWidget;

// Brings a top-level window in front of the person: restored if minimised,
// shown, raised and given the keyboard.
class WindowActivation
{
public:
    WindowActivation() = delete;

    // launchId: the launcher's id for the start that asked for this, or
    // empty. Under Wayland it is the activation token the compositor wants
    // before it lets a window come forward. Under X11 it is a startup
    // notification id: the request carries the time of that launch, which
    // window managers weigh against what the person did since, and the
    // launcher is told the start is done, so its busy pointer ends.
    static void bringForward(QWidget *window, const QByteArray &launchId = {});

    // The message that tells the launcher the start with this id is done, as
    // startup notification spells it.
    static QByteArray launchDoneMessage(const QByteArray &launchId);
};
