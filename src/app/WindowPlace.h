#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

class QSettings;
class QWidget;

// Where the window was left: its size, position and whether it was maximised,
// kept in the user's settings (not the task file) and brought back on the
// next start, always fully on a screen.
class WindowPlace
{
public:
    // The window's place as a start should take it.
    struct Fit
    {
        QRect geometry;
        QSize minimum; // the window's minimum, made smaller on a small screen
    };

    // The place for a window last left at `saved` (none: the first start),
    // given each screen's available area (the first one the primary screen):
    // on the screen it overlapped most, or centred on the primary screen when
    // it overlaps none, moved and shrunk to lie within that screen's area.
    static Fit fit(std::optional<QRect> saved, const QList<QRect> &screens, QSize defaultSize, QSize minimum);

    // The user's settings file where the place is kept.
    static std::unique_ptr<QSettings> settings();

    // Gives the window its saved place (or the default one) for the screens
    // there are now; returns whether it was left maximised, for the caller to
    // show it so.
    static bool restore(QWidget *window, const QSettings &settings, QSize defaultSize, QSize minimum);
    // Keeps the window's unmaximised place and whether it is maximised.
    static void save(const QWidget *window, QSettings &settings);
};
