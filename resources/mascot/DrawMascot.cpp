// Draws the welcome-screen mascot: the logo mark's two ears over an oval face,
// given eyes, cheeks and a smile. Run once and commit the picture:
//   g++ -std=c++20 -fPIC DrawMascot.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw-mascot
//   /tmp/draw-mascot ../Velkin_Velkin.bundle/Mascot.png
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    // Twice the 196 x 130 frame the welcome view fits it into.
    QImage image(392, 260, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The mark is laid out in a 27 x 24 frame; one unit here is `u` pixels.
    const double u = 9.4;
    const QPointF centre(196, 124);
    auto at = [&](double x, double y) { return centre + QPointF(x * u, y * u); };

    // A soft shadow on the ground.
    QRadialGradient shadow(at(0, 12.2), 10 * u);
    shadow.setColorAt(0, QColor(0, 0, 0, 70));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    p.translate(at(0, 12.2));
    p.scale(1, 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(0, 0), 10 * u, 10 * u);
    p.restore();

    const QColor light(0x8A, 0xF5, 0xFA);
    const QColor cyan(0x57, 0xED, 0xF5);
    const QColor deep(0x2F, 0xB8, 0xCC);
    QLinearGradient body(at(0, -10), at(0, 11));
    body.setColorAt(0, light);
    body.setColorAt(0.55, cyan);
    body.setColorAt(1, deep);

    // Ears: circles 8 units across, 8 left and right of the centre and 6 up.
    QPainterPath shape;
    shape.addEllipse(at(-8, -6), 4 * u, 4 * u);
    shape.addEllipse(at(8, -6), 4 * u, 4 * u);
    // Face: an oval 23 x 18 units, 2 units down.
    shape.addEllipse(at(0, 2), 11.5 * u, 9 * u);
    shape.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(0x1B, 0x8E, 0xA3), 0.35 * u));
    p.setBrush(body);
    p.drawPath(shape.simplified());

    // Inner ears.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2A, 0xA9, 0xBE, 150));
    p.drawEllipse(at(-8, -6.4), 2.1 * u, 2.1 * u);
    p.drawEllipse(at(8, -6.4), 2.1 * u, 2.1 * u);

    // A light sheen on the forehead.
    QRadialGradient sheen(at(-3.5, -2.5), 7 * u);
    sheen.setColorAt(0, QColor(255, 255, 255, 90));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawEllipse(at(-3.5, -2.5), 7 * u, 4.5 * u);

    // Eyes with highlights.
    const QColor ink(0x11, 0x12, 0x1F);
    for (double x : { -4.2, 4.2 }) {
        p.setBrush(ink);
        p.drawEllipse(at(x, 1.2), 1.45 * u, 1.85 * u);
        p.setBrush(Qt::white);
        p.drawEllipse(at(x + 0.45, 0.45), 0.55 * u, 0.55 * u);
        p.drawEllipse(at(x - 0.5, 2.0), 0.22 * u, 0.22 * u);
    }

    // Cheeks.
    p.setBrush(QColor(0xFF, 0x7E, 0x9A, 190));
    p.drawEllipse(at(-7.6, 4.6), 1.9 * u, 1.15 * u);
    p.drawEllipse(at(7.6, 4.6), 1.9 * u, 1.15 * u);

    // A small smile.
    QPainterPath smile;
    smile.moveTo(at(-1.9, 4.4));
    smile.cubicTo(at(-1.2, 6.5), at(1.2, 6.5), at(1.9, 4.4));
    QPen mouth(ink, 0.55 * u);
    mouth.setCapStyle(Qt::RoundCap);
    p.setPen(mouth);
    p.setBrush(Qt::NoBrush);
    p.drawPath(smile);

    // A sparkle beside the head, the cheer of a finished task.
    QPainterPath sparkle;
    const QPointF s = at(13.6, -8.6);
    const double r = 1.9 * u;
    sparkle.moveTo(s + QPointF(0, -r));
    sparkle.quadTo(s, s + QPointF(r, 0));
    sparkle.quadTo(s, s + QPointF(0, r));
    sparkle.quadTo(s, s + QPointF(-r, 0));
    sparkle.quadTo(s, s + QPointF(0, -r));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF5, 0xFC, 230));
    p.drawPath(sparkle);
    p.setBrush(QColor(0x57, 0xED, 0xF5, 200));
    p.drawEllipse(at(-14.2, -9.8), 0.55 * u, 0.55 * u);

    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
