#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The platform's modal picker for files and folders. The application uses a
// file dialog; tests answer it themselves.
class OpenPanel
{
public:
    struct Options
    {
        QString title;
        QString prompt; // text of the confirm button
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        std::optional<QUrl> directory; // folder to start in
        // Files offered, as "名称 (*.a *.b)", the first chosen at the start; none: every file.
        QStringList nameFilters;
    };

    virtual ~OpenPanel() = default;

    // Shows the panel and returns once it is closed: the chosen locations in
    // the panel's order (folders end in a slash), or none when cancelled.
    virtual QList<QUrl> run(const Options &options) = 0;
};
