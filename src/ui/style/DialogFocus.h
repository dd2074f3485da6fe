#pragma once

class QDialog;

// Gives the keyboard back to the window under a modal dialog when the dialog
// finishes. Without a window manager nobody else does: X hands the focus to
// the root window, and the main window's shortcuts and typing go nowhere.
class DialogFocus
{
public:
    DialogFocus() = delete;

    static void returnToParent(QDialog *dialog);
};
