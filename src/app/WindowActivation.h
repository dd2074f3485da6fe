#pragma once

class QWidget;

// Brings a top-level window in front of the person: restored if minimised,
// shown, raised and given the keyboard.
class WindowActivation
{
public:
    WindowActivation() = delete;

    static void bringForward(QWidget *window);
};
