#pragma once

#include <QUrl>
#include <chrono>
#include <functional>

// The desktop's file manager, showing an item selected in its folder.
class FileViewer
{
public:
    enum class Outcome {
        shown, // the file manager took the request
        opened, // no file manager answered; the item was opened instead
        failed, // neither worked
    };
    using Done = std::function<void(Outcome)>;

    static constexpr std::chrono::milliseconds defaultTimeout { 3000 };

    FileViewer() = delete;

    // Asks the file manager over the session bus (org.freedesktop.FileManager1)
    // to show `item` selected. When none answers within `timeout`, opens `item`
    // with the desktop's default handler instead. Returns at once; `done`
    // hears how it went, on the main thread.
    static void reveal(const QUrl &item, Done done = {}, std::chrono::milliseconds timeout = defaultTimeout);
};
