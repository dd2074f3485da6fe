// The window's place: kept in the settings, brought back on the next start
// and always fully on a screen, however the screens changed meanwhile.
#include "app/MainWindow.h"
#include "app/WindowPlace.h"
#include "model/AppModel.h"

#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {
const QSize defaultSize = MainWindow::defaultSize;
const QSize minimum = MainWindow::minimumContentSize;
const QRect wide(0, 0, 1920, 1050); // a 1920 × 1080 screen less its panel
const QRect right(1920, 0, 1280, 1024); // a second screen to its right
const QRect small(0, 0, 800, 470); // 1600 × 1000 at twice the scale, less a panel
const QRect belowLeft(-1280, 1050, 1280, 1024); // a screen up to its left's bottom
} // namespace

// fit() works on made-up screen rectangles, so its rows give the same result on any machine. The
// other two slots open a real MainWindow on the session's primary screen and go through QSettings.
// Each of them has its own temporary folder, so no slot relies on what another saved.
class WindowPlaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs this with fit() by name and runs fit() once for each row added here.
    void fit_data();
    void fit();
    void realWindowComesBack();
    void offScreenPlaceOpensOnScreen();
};

void WindowPlaceTest::initTestCase()
{
    // Settings go to a folder of the test's own, never the user's.
    QStandardPaths::setTestModeEnabled(true);
}

void WindowPlaceTest::fit_data()
{
    QTest::addColumn<std::optional<QRect>>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("minimumSize");

    // The expected place, to the pixel: 1100 × 700 on the wide screen lands at (410, 175), half of
    // the 820 and 350 left over.
    const auto centred = [](QRect screen, QSize size) {
        QRect rect(QPoint(), size);
        rect.moveCenter(screen.center());
        return rect;
    };
    QTest::newRow("first start: the default size, centred")
        << std::optional<QRect>() << QList<QRect> { wide } << centred(wide, defaultSize) << minimum;
    QTest::newRow("left on screen: where it was")
        << std::optional<QRect>(QRect(100, 80, 1100, 700)) << QList<QRect> { wide }
        << QRect(100, 80, 1100, 700) << minimum;
    QTest::newRow("on the second screen: stays there")
        << std::optional<QRect>(QRect(2000, 100, 1100, 700)) << QList<QRect> { wide, right }
        << QRect(2000, 100, 1100, 700) << minimum;
    // The saved left edge, 2000, lies beyond the wide screen's last column, 1919, so nothing
    // overlaps. The position is dropped but the size is kept.
    QTest::newRow("second screen gone: off every screen, centred on the primary")
        << std::optional<QRect>(QRect(2000, 100, 1100, 700)) << QList<QRect> { wide }
        << centred(wide, QSize(1100, 700)) << minimum;
    // With two screens to choose from, the first in the list counts as the primary.
    QTest::newRow("far off every screen")
        << std::optional<QRect>(QRect(-30000, -30000, 1100, 700)) << QList<QRect> { wide, right }
        << centred(wide, QSize(1100, 700)) << minimum;
    // Each axis moves by itself, just far enough: 1920 - 1100 = 820 and 1050 - 700 = 350.
    QTest::newRow("hanging over the right edge: moved in")
        << std::optional<QRect>(QRect(1500, 900, 1100, 700)) << QList<QRect> { wide }
        << QRect(820, 350, 1100, 700) << minimum;
    QTest::newRow("above the top: moved down")
        << std::optional<QRect>(QRect(200, -300, 1100, 700)) << QList<QRect> { wide }
        << QRect(200, 0, 1100, 700) << minimum;
    // The saved place covers rows 900 to 1599 and that screen starts at row 1050, so 550 of its
    // 700 rows are there. Only the top edge has to move.
    QTest::newRow("mostly on the lower left screen: goes there")
        << std::optional<QRect>(QRect(-1100, 900, 1100, 700)) << QList<QRect> { wide, belowLeft }
        << QRect(-1100, 1050, 1100, 700) << minimum;
    QTest::newRow("larger than the screen: shrunk to it")
        << std::optional<QRect>(QRect(0, 0, 2500, 1400)) << QList<QRect> { wide } << wide << minimum;
    // The window grows from its top left corner, which stays at (10, 10).
    QTest::newRow("smaller than the minimum: the minimum")
        << std::optional<QRect>(QRect(10, 10, 400, 300)) << QList<QRect> { wide }
        << QRect(QPoint(10, 10), minimum) << minimum;
    QTest::newRow("screen smaller than the minimum: the minimum shrinks, all of it on screen")
        << std::optional<QRect>(QRect(300, 200, 1260, 800)) << QList<QRect> { small } << small
        << QSize(800, 470);
    QTest::newRow("first start on a small screen")
        << std::optional<QRect>() << QList<QRect> { small } << small << QSize(800, 470);
    // Width and height are limited separately: the width drops to 900 while the height stays 800,
    // centred at 30 + (1000 - 800) / 2 = 130. The minimum gives way in width only.
    QTest::newRow("screen narrower only")
        << std::optional<QRect>() << QList<QRect> { QRect(0, 30, 900, 1000) } << QRect(0, 130, 900, 800)
        << QSize(900, 650);
}

void WindowPlaceTest::fit()
{
    QFETCH(std::optional<QRect>, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimumSize);
    const WindowPlace::Fit place = WindowPlace::fit(saved, screens, defaultSize, minimum);
    QCOMPARE(place.geometry, geometry);
    QCOMPARE(place.minimum, minimumSize);
    // One screen must hold the whole window; lying across two that touch would not pass. A window
    // exactly as large as its screen does.
    bool onOneScreen = false;
    for (const QRect &screen : screens)
        onOneScreen = onOneScreen || screen.contains(place.geometry);
    QVERIFY(onOneScreen);
}

void WindowPlaceTest::realWindowComesBack()
{
    QTemporaryDir folder;
    AppModel model(QUrl::fromLocalFile(folder.filePath(QStringLiteral("tasks.json"))));
    QSettings settings(folder.filePath(QStringLiteral("place.conf")), QSettings::IniFormat);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Slightly larger than the minimum and away from the corner, so a window that merely fell back
    // to its minimum size would not match. The screen needs room for all of it, or restoring would
    // move it.
    const QRect left(screen.topLeft() + QPoint(40, 30), minimum + QSize(20, 10));
    {
        MainWindow window(model);
        // The result tells whether the window was left maximised, so it is false while nothing is
        // saved.
        QVERIFY(!WindowPlace::restore(&window, settings, defaultSize, minimum));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(left);
        // The window system applies geometry in its own time; saving before it has settled could
        // record the old place.
        QTRY_COMPARE(window.geometry(), left);
        WindowPlace::save(&window, settings);
    }
    {
        MainWindow window(model);
        QVERIFY(!WindowPlace::restore(&window, settings, defaultSize, minimum));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.geometry(), left);
        // Left maximised: it comes back maximised, and unmaximises to where it was.
        window.showMaximized();
        // Xvfb has no window manager to do what it does: fill the screen.
        window.windowHandle()->setGeometry(screen);
        QTRY_VERIFY(window.isMaximized());
        QTRY_COMPARE(window.geometry(), screen);
        WindowPlace::save(&window, settings);
    }
    MainWindow window(model);
    QVERIFY(WindowPlace::restore(&window, settings, defaultSize, minimum));
    // The last save was made while the window filled the screen, yet the place from before comes
    // back. Restoring sets only that place and reports the maximised state through its result.
    QCOMPARE(window.geometry(), left);
}

void WindowPlaceTest::offScreenPlaceOpensOnScreen()
{
    QTemporaryDir folder;
    AppModel model(QUrl::fromLocalFile(folder.filePath(QStringLiteral("tasks.json"))));
    QSettings settings(folder.filePath(QStringLiteral("place.conf")), QSettings::IniFormat);
    // Left on a screen that is no longer there.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Written straight to the settings, so the key and value type must stay those WindowPlace
    // reads.
    settings.setValue(QStringLiteral("window/geometry"), QRect(screen.right() + 500, 200, 1100, 700));
    MainWindow window(model);
    WindowPlace::restore(&window, settings, defaultSize, minimum);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The frame counts too: a title bar beyond the screen's edge would fail here.
    QTRY_VERIFY(screen.contains(window.frameGeometry()));
    // Each side is cut to the screen separately: a 1280 × 600 screen would give 1100 × 600.
    QCOMPARE(window.size(), QSize(1100, 700).boundedTo(screen.size()));
}

QTEST_MAIN(WindowPlaceTest)
#include "tst_window_place.moc"
