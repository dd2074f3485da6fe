#pragma once

#include <QString>

// Outside text (folder names, paths) on buttons and menu items: a button or a
// menu reads "&" as the mark of a shortcut letter, so "R&D" would show as "RD"
// and open on Alt+D. Shown exactly as written instead.
class LiteralText
{
public:
    LiteralText() = delete;

    // The button or menu text that shows `text` literally, with no shortcut letter.
    static QString forButton(QString text);
};
