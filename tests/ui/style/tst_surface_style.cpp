/*
 * Paints widgets and symbols through real rendering, then compares single pixels with colours
 * worked out from the theme. The expected colour comes from over(), and near() forgives the
 * rounding of painting. Everything sits on a known red, so both missing and unwanted paint change
 * the pixel. A window must be exposed, or active for focus, before hover, press or focus is
 * applied, and the picture is taken while that state still holds. The symbol tests need no window
 * and count strongly inked pixels instead.
 */
#include "ui/style/SurfaceStyle.h"
#include "ui/style/SymbolButton.h"
#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The colour a fill of `colour` at `opacity` gives over `background`.
QColor over(const QColor &colour, qreal opacity, const QColor &background)
{
    // The colour's own alpha and the opacity multiply, so a transparent fill gives a = 0 and
    // returns the background unchanged. White at 0.76 over (200, 30, 30) gives red 255 * 0.76 +
    // 200 * 0.24 = 241.8 and green and blue 201.
    const qreal a = colour.alphaF() * opacity;
    return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
        colour.greenF() * a + background.greenF() * (1 - a),
        colour.blueF() * a + background.blueF() * (1 - a));
}

// Alpha is not compared, just the three colour channels.
bool near(const QColor &a, const QColor &b)
{
    // Blending in 8-bit channels rounds differently from the floating-point sum in over(), so each
    // channel may be off by two.
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// A window on a red backdrop that shows whatever a surface leaves uncovered.
struct Backdrop
{
    // The host owns its layout and child widgets, so tests create children with new and let the
    // Backdrop on the stack delete them.
    Backdrop()
    {
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, colour);
        host.setPalette(palette);
        layout = new QVBoxLayout(&host);
        layout->setContentsMargins(10, 10, 10, 10);
    }

    // The child must sit directly in the host, because pos() is relative to its parent. With the
    // child at (10, 10), the point (60, 20) reads pixel (70, 30) of the picture. Each call grabs
    // afresh, so it shows the state of that moment.
    QColor pixel(QWidget *child, QPoint at) { return host.grab().toImage().pixelColor(child->pos() + at); }

    const QColor colour { 200, 30, 30 };
    QWidget host;
    QVBoxLayout *layout;
};

// Sends the enter event straight to the widget, so the real pointer neither matters nor moves. Qt
// does not withhold enter events from disabled widgets as it does mouse presses, so this also
// tests that a surface ignores them itself.
void hover(QWidget *widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(inside, widget->mapToGlobal(inside), widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

class SurfaceStyleTest : public QObject
{
    Q_OBJECT

private slots:
    void drawsFillBorderAndOpacity_data();
    void drawsFillBorderAndOpacity();
    void disabledSurfaceNeverHovers();
    void surfaceMadeInADisabledParentStartsDimmed();
    void keyboardFocusAloneDrawsARing_data();
    void keyboardFocusAloneDrawsARing();
    void everySymbolDrawsSomething_data();
    void everySymbolDrawsSomething();
    void unknownSymbolFallsBackToAGlyph();
};

void SurfaceStyleTest::drawsFillBorderAndOpacity_data()
{
    QTest::addColumn<SurfaceStyle::Kind>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("border"); // invalid: no border
    QTest::addColumn<qreal>("opacity");

    using K = SurfaceStyle::Kind;
    // A default QColor is invalid, which the test reads as "no border". The transparent one below
    // is valid with alpha 0, so the expected pixel is the bare backdrop.
    const QColor none;
    const QColor clear(Qt::transparent);
    QTest::newRow("accent") << K::accent << true << false << false << Theme::cyan() << none << 1.0;
    QTest::newRow("accent hovered") << K::accent << true << true << false << QColor(Qt::white) << none << 1.0;
    QTest::newRow("accent pressed") << K::accent << true << true << true << QColor(Qt::white) << none << 0.76;
    QTest::newRow("accent disabled") << K::accent << false << false << false << Theme::cyan() << none << 0.4;
    QTest::newRow("bordered") << K::bordered << true << false << false << Theme::control() << Theme::stroke()
                              << 1.0;
    QTest::newRow("bordered hovered")
        << K::bordered << true << true << false << Theme::stroke() << Theme::strongStroke() << 1.0;
    // Hovered is true here on purpose: the expected colours are those of the row without hover,
    // and only the opacity differs.
    QTest::newRow("bordered disabled")
        << K::bordered << false << true << false << Theme::control() << Theme::stroke() << 0.4;
    QTest::newRow("plain is invisible") << K::plain << true << false << false << clear << none << 1.0;
    QTest::newRow("plain hovered") << K::plain << true << true << false << Theme::control() << none << 1.0;
    QTest::newRow("plain hovered pressed")
        << K::plain << true << true << true << Theme::control() << none << 0.76;
}

void SurfaceStyleTest::drawsFillBorderAndOpacity()
{
    QFETCH(SurfaceStyle::Kind, kind);
    QFETCH(bool, enabled);
    QFETCH(bool, hovered);
    QFETCH(bool, pressed);
    QFETCH(QColor, fill);
    QFETCH(QColor, border);
    QFETCH(qreal, opacity);

    // A red backdrop shows through whatever the surface leaves uncovered.
    const QColor backdrop(200, 30, 30);
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, backdrop);
    host.setPalette(palette);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *button = new SurfaceStyle(kind, &host);
    // The fixed size makes (60, 20) the middle of the button for the press below. Its place in the
    // host is read from geometry(), since the window may be larger than asked.
    button->setFixedSize(120, 40);
    layout->addWidget(button);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // The enabled state comes first, so that the hover and press meet the surface in the state the
    // row describes.
    button->setEnabled(enabled);
    if (hovered)
        hover(button);
    if (pressed)
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(60, 20));
    QCOMPARE(button->hovering(), hovered && enabled);
    QCOMPARE(button->currentOpacity(), opacity);

    // Grabbed before the release below, while a pressed button is still held down and dimmed.
    const QImage image = host.grab().toImage();
    const QPoint centre = button->geometry().center();
    QVERIFY2(near(image.pixelColor(centre), over(fill, opacity, backdrop)),
        qPrintable(image.pixelColor(centre).name()));
    // The 1-pixel border sits inside the left edge, half-way down.
    const QPoint edge(button->geometry().left(), centre.y());
    // Without a border the fill must reach the edge. For "bordered hovered" the centre expects
    // stroke() but the edge strongStroke().
    const QColor expectedEdge
        = border.isValid() ? over(border, opacity, backdrop) : over(fill, opacity, backdrop);
    QVERIFY2(near(image.pixelColor(edge), expectedEdge), qPrintable(image.pixelColor(edge).name()));

    if (pressed)
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 20));
    // Letting go restores full opacity, 0.76 back to 1.0, even though the pointer is still inside;
    // a disabled surface stays at 0.4.
    QCOMPARE(button->currentOpacity(), enabled ? 1.0 : 0.4);
}

void SurfaceStyleTest::disabledSurfaceNeverHovers()
{
    SurfaceStyle button(SurfaceStyle::Kind::plain);
    button.resize(100, 30);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    hover(&button);
    // Proves that hover() works on this surface, without which the negative checks below would
    // pass for nothing.
    QVERIFY(button.hovering());
    // Disabled under the pointer: the hover look goes at once.
    button.setEnabled(false);
    QVERIFY(!button.hovering());
    hover(&button);
    QVERIFY(!button.hovering());
}

void SurfaceStyleTest::surfaceMadeInADisabledParentStartsDimmed()
{
    Backdrop backdrop;
    // Must come before the surface is created. The child then inherits the disabled state inside
    // the QWidget constructor, where no override of SurfaceStyle can be called yet, so it has to
    // read the state itself.
    backdrop.host.setEnabled(false);
    auto *button = new SurfaceStyle(SurfaceStyle::Kind::accent, &backdrop.host);
    button->setFixedSize(120, 40);
    backdrop.layout->addWidget(button);
    backdrop.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop.host));
    const QPoint centre(60, 20);
    QColor seen = backdrop.pixel(button, centre);
    QVERIFY2(near(seen, over(Theme::cyan(), 0.4, backdrop.colour)), qPrintable(seen.name()));
    // Enabling the parent enables the child too, and the surface must follow without being told
    // directly.
    backdrop.host.setEnabled(true);
    seen = backdrop.pixel(button, centre);
    QVERIFY2(near(seen, Theme::cyan()), qPrintable(seen.name()));
}

void SurfaceStyleTest::keyboardFocusAloneDrawsARing_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QColor>("ring");
    // The accent surface is itself filled with cyan, where a cyan ring would not show.
    QTest::newRow("accent") << QStringLiteral("accent") << Theme::canvas();
    QTest::newRow("bordered") << QStringLiteral("bordered") << Theme::cyan();
    QTest::newRow("plain") << QStringLiteral("plain") << Theme::cyan();
    QTest::newRow("symbol button") << QStringLiteral("symbol") << Theme::cyan();
}

void SurfaceStyleTest::keyboardFocusAloneDrawsARing()
{
    QFETCH(QString, widget);
    QFETCH(QColor, ring);
    Backdrop backdrop;
    // Created before the target, since Tab follows the order of creation by default: Tab from here
    // reaches the target and Shift+Tab returns.
    auto *before = new QLineEdit(&backdrop.host);
    backdrop.layout->addWidget(before);
    QWidget *target = nullptr;
    if (widget == QStringLiteral("symbol")) {
        target
            = new SymbolButton(QStringLiteral("xmark.circle.fill"), 13, Theme::secondary(), &backdrop.host);
    } else {
        const auto kind = widget == QStringLiteral("accent") ? SurfaceStyle::Kind::accent
            : widget == QStringLiteral("bordered")           ? SurfaceStyle::Kind::bordered
                                                             : SurfaceStyle::Kind::plain;
        target = new SurfaceStyle(kind, &backdrop.host);
        target->setFixedSize(120, 40);
    }
    backdrop.layout->addWidget(target);
    backdrop.host.show();
    backdrop.host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&backdrop.host));
    // Half-way down the left edge, inside the 2-point ring.
    const QPoint edge(1, target->height() / 2);
    const QColor unfocused = backdrop.pixel(target, edge);

    // Focus that did not come from the keyboard shows nothing.
    target->setFocus(Qt::OtherFocusReason);
    // Without this check, a target that refused focus would also show no ring and pass.
    QVERIFY(target->hasFocus());
    QCOMPARE(backdrop.pixel(target, edge), unfocused);

    // Focus goes back first, so that the target receives it anew, this time with the Tab key as
    // the reason.
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(target->hasFocus());
    QColor seen = backdrop.pixel(target, edge);
    QVERIFY2(near(seen, ring), qPrintable(seen.name() + QStringLiteral(" != ") + ring.name()));

    QTest::keyClick(target, Qt::Key_Backtab);
    QVERIFY(before->hasFocus());
    QCOMPARE(backdrop.pixel(target, edge), unfocused);
}

void SurfaceStyleTest::everySymbolDrawsSomething_data()
{
    QTest::addColumn<QString>("name");
    // Every symbol the views and the skill catalog name.
    const char *const names[] = { "plus", "magnifyingglass", "square.3.layers.3d", "slider.horizontal.3",
        "chevron.down", "chevron.right", "chevron.left", "text.bubble", "trash", "gearshape",
        "xmark.circle.fill", "sparkles", "paperclip", "exclamationmark.circle", "stop.fill", "paperplane",
        "doc.text", "folder", "checkmark", "cube.fill", "square.3.layers.3d.top.filled", "triangle.fill",
        "gauge.with.dots.needle.50percent", "arrow.clockwise", "tablecells",
        "chevron.left.forwardslash.chevron.right", "character.book.closed", "person.2", "text.alignleft" };
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void SurfaceStyleTest::everySymbolDrawsSomething()
{
    QFETCH(QString, name);
    // An unknown name would be drawn as the fallback glyph and pass the pixel checks, so the name
    // has to be known first.
    QVERIFY(Symbols::contains(name));
    const QImage image
        = Symbols::pixmap(name, 24, Theme::label()).toImage().convertToFormat(QImage::Format_ARGB32);
    // Only pixels more than half opaque count. Fainter ones at smoothed edges carry too little
    // colour to compare the tint reliably.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                ++inked;
                // Tinted in the requested colour.
                QVERIFY(near(QColor(image.pixel(x, y)), Theme::label()));
            }
    // A few stray dots are not a symbol, so more than 20 inked pixels are required.
    QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
}

void SurfaceStyleTest::unknownSymbolFallsBackToAGlyph()
{
    const QString unknown = QStringLiteral("no.such.symbol");
    QVERIFY(!Symbols::contains(unknown));
    const QImage image = Symbols::pixmap(unknown, 24, Theme::label()).toImage();
    QCOMPARE(image, Symbols::pixmap(Symbols::fallbackName(), 24, Theme::label()).toImage());
    // Two null images compare equal, so the comparison above alone would accept drawing nothing.
    QVERIFY(!image.isNull());
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = qAlpha(image.pixel(x, y)) > 128;
    QVERIFY(inked);
}

QTEST_MAIN(SurfaceStyleTest)
#include "tst_surface_style.moc"
