#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The platform's modal panel for choosing where a new file goes. The
// application uses a file dialog; tests answer it themselves.
class SavePanel
{
public:
    struct Options
    {
        QString title;
        QString prompt; // text of the confirm button
        QStringList filters; // "Markdown (*.md)", one per format offered
        QUrl location; // the suggested file: its folder and name
    };

    // Where to write, and which of the offered filters was chosen.
    struct Choice
    {
        QUrl location;
        qsizetype filter = 0;
    };

    virtual ~SavePanel() = default;

    // Shows the panel and returns once it is closed; none when cancelled.
    virtual std::optional<Choice> run(const Options &options) = 0;
};
