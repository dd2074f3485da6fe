/*
 * Works out a window rectangle that fits one screen and carries it between runs through the user's
 * settings. restore() lists the available areas with the primary screen first, because fit() falls
 * back on the first entry, then applies the result to the window. save() writes the same two keys
 * that restore() reads.
 */
#include "WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {
const QString geometryKey = QStringLiteral("window/geometry");
const QString maximisedKey = QStringLiteral("window/maximised");

// The shared area in pixels, multiplied in 64 bits so that two large sides cannot overflow an int.
qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}
} // namespace

WindowPlace::Fit WindowPlace::fit(
    std::optional<QRect> saved, const QList<QRect> &screens, QSize defaultSize, QSize minimum)
{
    // Nothing to clamp against, and first() below needs a non-empty list.
    if (screens.isEmpty())
        return { QRect(saved ? saved->topLeft() : QPoint(), saved ? saved->size() : defaultSize), minimum };
    if (saved && !saved->isValid())
        saved.reset();

    QRect screen = screens.first();
    qint64 best = 0;
    if (saved) {
        for (const QRect &candidate : screens) {
            // Strictly greater: on a tie the earlier screen stays, so the primary wins over the
            // others.
            if (const qint64 shared = overlap(*saved, candidate); shared > best) {
                best = shared;
                screen = candidate;
            }
        }
    }
    // A screen smaller than the minimum still shows all of the window.
    const QSize smallest = minimum.boundedTo(screen.size());
    // The minimum applies before the screen's limit. With a minimum of 800x600 on a 1280x720 area,
    // a saved 300x200 becomes 800x600 and a saved 2000x900 becomes 1280x720.
    const QSize size = (saved ? saved->size() : defaultSize).expandedTo(smallest).boundedTo(screen.size());

    QRect geometry(QPoint(), size);
    if (saved && best > 0) {
        geometry.moveTopLeft(saved->topLeft());
        // QRect::right() is left + width - 1, hence the + 1: on a screen spanning 0 to 1919, a
        // window 800 wide starts at 1120 at most. The size was already cut to the screen, so the
        // upper bound is never below the lower.
        geometry.moveLeft(qBound(screen.left(), geometry.left(), screen.right() - size.width() + 1));
        geometry.moveTop(qBound(screen.top(), geometry.top(), screen.bottom() - size.height() + 1));
    } else {
        geometry.moveCenter(screen.center());
    }
    return { geometry, smallest };
}

std::unique_ptr<QSettings> WindowPlace::settings()
{
    // Beside the task file's folder name: ~/.config/Velkin/Velkin.conf.
    return std::make_unique<QSettings>(QStringLiteral("Velkin"), QStringLiteral("Velkin"));
}

bool WindowPlace::restore(QWidget *window, const QSettings &settings, QSize defaultSize, QSize minimum)
{
    QList<QRect> screens;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    }
    const QVariant saved = settings.value(geometryKey);
    const Fit place
        = fit(saved.canConvert<QRect>() && saved.toRect().isValid() ? std::optional<QRect>(saved.toRect())
                                                                    : std::nullopt,
            screens, defaultSize, minimum);
    window->setMinimumSize(place.minimum);
    window->setGeometry(place.geometry);
    return settings.value(maximisedKey, false).toBool();
}

void WindowPlace::save(const QWidget *window, QSettings &settings)
{
    const bool maximised = window->isMaximized();
    // Maximised, the window's own place is the one it goes back to.
    settings.setValue(geometryKey, maximised ? window->normalGeometry() : window->geometry());
    settings.setValue(maximisedKey, maximised);
    settings.sync();
}
