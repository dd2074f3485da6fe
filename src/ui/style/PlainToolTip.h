#pragma once

#include <QString>

// Tooltips carrying outside text (paths, summaries): shown exactly as written,
// never read as markup.
class PlainToolTip
{
public:
    PlainToolTip() = delete;

    // The tooltip string that shows `text` literally.
    static QString from(const QString &text);
};
