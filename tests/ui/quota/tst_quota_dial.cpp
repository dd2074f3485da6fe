// The dial checked on rendered pixels: where its arcs end, where its ticks sit
// and how long they are, and how the figure fits.
#include "ui/quota/QuotaDial.h"
#include "ui/style/Theme.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtMath>

namespace {
constexpr qreal ratio = 4; // device pixels per point, so sub-point positions can be told apart
const QColor background(Qt::black);
const QColor accent(255, 0, 255); // unlike any Theme colour

QImage render(const QuotaDial::Content &content, QSize size)
{
    QuotaDial dial(content, size);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    dial.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a point given in points.
QColor at(const QImage &image, QPointF point)
{
    return image.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
}

// The point at `radius` from `centre` at `degrees` clockwise on screen from the x axis.
QPointF polar(QPointF centre, qreal radius, qreal degrees)
{
    const qreal a = qDegreesToRadians(degrees);
    return centre + radius * QPointF(qCos(a), qSin(a));
}

// Which of the candidate colours a pixel is nearest to.
QString kind(const QColor &colour)
{
    const QList<std::pair<QString, QColor>> candidates { { QStringLiteral("background"), background },
        { QStringLiteral("track"), Theme::stroke() }, { QStringLiteral("accent"), accent },
        { QStringLiteral("tick"), Theme::strongStroke() } };
    QString best;
    int bestDistance = INT_MAX;
    for (const auto &[name, candidate] : candidates) {
        const int d = qAbs(colour.red() - candidate.red()) + qAbs(colour.green() - candidate.green())
            + qAbs(colour.blue() - candidate.blue());
        if (d < bestDistance)
            best = name, bestDistance = d;
    }
    return best;
}

bool inked(const QColor &colour)
{
    return colour.red() + colour.green() + colour.blue() > 40;
}
} // namespace

class QuotaDialTest : public QObject
{
    Q_OBJECT

private slots:
    void valueArcEndsAtItsShare_data();
    void valueArcEndsAtItsShare();
    void ticksSitOnTheScale();
    void takesTheLargestCentredSquare();
    void longFigureShrinksAndStaysInside();
};

void QuotaDialTest::valueArcEndsAtItsShare_data()
{
    QTest::addColumn<std::optional<int>>("percent");
    QTest::newRow("none") << std::optional<int>();
    QTest::newRow("0 %") << std::optional<int>(0);
    QTest::newRow("15 %") << std::optional<int>(15);
    QTest::newRow("16 %") << std::optional<int>(16);
    QTest::newRow("100 %") << std::optional<int>(100);
}

// The track runs clockwise from the lower left (135°) over the top to the lower
// right (405°); the value arc covers its first percent and nothing else.
void QuotaDialTest::valueArcEndsAtItsShare()
{
    QFETCH(std::optional<int>, percent);
    const QSize size(84, 77);
    const QImage image = render({ QString(), std::nullopt, percent, accent }, size);
    const QPointF centre(42, 38.5);
    const qreal radius = 77 / 2.0 - 3;
    const qreal end = 135 + 270.0 * percent.value_or(0) / 100;
    // Round caps reach 1.5 points past an end: about 2.5° at this radius.
    for (qreal a = 135 + 6; a <= 405 - 6; a += 2) {
        const QString found = kind(at(image, polar(centre, radius, a)));
        if (percent && *percent >= 1 && a < end - 6)
            QVERIFY2(
                found == QStringLiteral("accent"), qPrintable(QStringLiteral("%1° is %2").arg(a).arg(found)));
        else if (a > end + 6 || !percent || *percent < 1)
            QVERIFY2(
                found == QStringLiteral("track"), qPrintable(QStringLiteral("%1° is %2").arg(a).arg(found)));
    }
    // The opening at the bottom stays empty, whatever the share.
    for (qreal a = 45 + 8; a <= 135 - 8; a += 4)
        QCOMPARE(kind(at(image, polar(centre, radius, a))), QStringLiteral("background"));
    // The ends are round: the line goes on a little past the last degree.
    QCOMPARE(kind(at(image, polar(centre, radius, 135 - 1))),
        QString::fromLatin1(percent && *percent >= 1 ? "accent" : "track"));
    QCOMPARE(kind(at(image, polar(centre, radius, 405 + 1))),
        QString::fromLatin1(percent == 100 ? "accent" : "track"));
}

// 25 ticks from 135° to 405°, every sixth one long (4 points), the rest 2.
void QuotaDialTest::ticksSitOnTheScale()
{
    const QImage image = render({ QString(), std::nullopt, 50, accent }, QSize(84, 77));
    const QPointF centre(42, 38.5);
    const qreal r = 77 / 2.0 - 8;
    for (int i = 0; i <= 24; ++i) {
        const qreal a = 135 + i * 270.0 / 24;
        const bool long_ = i % 6 == 0;
        QVERIFY2(kind(at(image, polar(centre, r - 0.5, a))) == QStringLiteral("tick"),
            qPrintable(QString::number(i)));
        QVERIFY2(kind(at(image, polar(centre, r - 1.5, a))) == QStringLiteral("tick"),
            qPrintable(QString::number(i)));
        QVERIFY2(
            kind(at(image, polar(centre, r - 3.3, a))) == QString::fromLatin1(long_ ? "tick" : "background"),
            qPrintable(QString::number(i)));
        QVERIFY2(!inked(at(image, polar(centre, r - 4.6, a))), qPrintable(QString::number(i)));
        QVERIFY2(!inked(at(image, polar(centre, r + 0.8, a))), qPrintable(QString::number(i)));
        // Nothing between two ticks.
        if (i < 24)
            QVERIFY2(!inked(at(image, polar(centre, r - 1, a + 270.0 / 48))), qPrintable(QString::number(i)));
    }
    // None in the opening at the bottom.
    QVERIFY(!inked(at(image, polar(centre, r - 1, 90))));
}

// A wide space gets a dial as tall as the space, centred across it.
void QuotaDialTest::takesTheLargestCentredSquare()
{
    const QImage image = render({ QString(), std::nullopt, std::nullopt, accent }, QSize(120, 60));
    const QPointF centre(60, 30);
    QCOMPARE(kind(at(image, QPointF(60, 3.2))), QStringLiteral("track")); // top of the circle, inset 3
    QCOMPARE(kind(at(image, polar(centre, 27, 180))), QStringLiteral("track"));
    QCOMPARE(kind(at(image, polar(centre, 27, 0))), QStringLiteral("track"));
    for (int y = 0; y < 60; ++y) {
        QVERIFY(!inked(at(image, QPointF(29, y + 0.5))));
        QVERIFY(!inked(at(image, QPointF(91, y + 0.5))));
    }
}

// A figure too long for the centre is drawn smaller (down to 58 %), then cut,
// never past 72 % of the dial's width.
void QuotaDialTest::longFigureShrinksAndStaysInside()
{
    auto ink = [](const QString &value) {
        const QImage image = render({ value, std::nullopt, std::nullopt, accent }, QSize(79, 73));
        QRectF box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (kind(image.pixelColor(x, y)) == QStringLiteral("accent"))
                    box |= QRectF(x / ratio, y / ratio, 1 / ratio, 1 / ratio);
        return box;
    };
    const QRectF fits = ink(QStringLiteral("¥8.50"));
    const QRectF shrunk = ink(QStringLiteral("¥12345678.50"));
    const QRectF cut = ink(QStringLiteral("¥1234567890123456789.50"));
    const qreal band = 0.72 * 73;
    for (const QRectF &box : { fits, shrunk, cut }) {
        QVERIFY(!box.isEmpty());
        QVERIFY2(box.left() >= 79 / 2.0 - band / 2 - 0.5 && box.right() <= 79 / 2.0 + band / 2 + 0.5,
            qPrintable(QStringLiteral("%1..%2").arg(box.left()).arg(box.right())));
    }
    QVERIFY(shrunk.height() < fits.height() * 0.95);
    QVERIFY(shrunk.height() > fits.height() * 0.55);
    QVERIFY(cut.width() > band * 0.9);
    // Moved 3 points down: the figure's middle sits below the dial's.
    QVERIFY(fits.center().y() > 73 / 2.0 + 1);
}

QTEST_MAIN(QuotaDialTest)
#include "tst_quota_dial.moc"
