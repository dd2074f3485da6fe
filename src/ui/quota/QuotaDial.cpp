/*
 * Draws the gauge from the outside in: the track, the value arc over it, the ticks, then the
 * figure with its caption. The static paint does the drawing for any painter and size, and the
 * widget merely calls it with its own size and content. Both halves of the scale start at the
 * lower left, but the arcs use Qt's counter-clockwise angles and the ticks plain screen
 * coordinates, so their signs differ.
 */
#include "ui/quota/QuotaDial.h"

#include "ui/style/FittedText.h"
#include "ui/style/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
constexpr qreal trackInset = 3;
constexpr qreal lineWidth = 3;
// The trimmed circle starts at the rightmost point; turned by this much it
// starts at the lower left and runs clockwise over the top.
constexpr qreal rotation = 135;
constexpr int tickCount = 25;
constexpr qreal tickInset = 8;
constexpr qreal labelWidthShare = 0.72;
constexpr qreal labelDrop = 3;
constexpr qreal valueMinimumScale = 0.58;

QFont valueFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The arc from the gauge's start running `fraction` of the full circle clockwise on screen.
void strokeArc(QPainter &painter, const QRectF &circle, qreal fraction, const QColor &colour)
{
    // Qt counts angles counter-clockwise: a clockwise turn on screen is negative.
    QPainterPath path;
    path.arcMoveTo(circle, -rotation);
    // A fraction of 0.75 turns by -270 degrees, from the lower left over the top to the lower
    // right.
    path.arcTo(circle, -rotation, -360.0 * fraction);
    QPen pen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}
} // namespace

QuotaDial::QuotaDial(const Content &content, QSize size, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    setFixedSize(size);
    // Clicks and hovering go to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One element for assistive technologies: the figure and its caption.
    setAccessibleName(content.caption ? content.value + QLatin1Char(' ') + *content.caption : content.value);
}

void QuotaDial::paint(QPainter &painter, const QSizeF &size, const Content &content)
{
    const qreal d = qMin(size.width(), size.height());
    const QRectF square((size.width() - d) / 2, (size.height() - d) / 2, d, d);
    // The 3-wide pen reaches 1.5 to each side of this circle, so with an inset of 3 the stroke
    // stays inside the square.
    const QRectF circle = square.adjusted(trackInset, trackInset, -trackInset, -trackInset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    strokeArc(painter, circle, content.sweep, Theme::stroke());
    // Below 1 nothing is drawn, because round caps would leave a dot even for an empty arc; above
    // 100 the arc stops at the end of the track. With a sweep of 0.75, 40 percent covers 0.3 of
    // the circle, or 108 degrees.
    if (content.percent && *content.percent >= 1)
        strokeArc(painter, circle, content.sweep * qMin(*content.percent, 100) / 100.0, content.accent);

    const QPointF c = square.center();
    const qreal r = d / 2 - tickInset;
    painter.setPen(QPen(Theme::strongStroke(), 0.65));
    for (int i = 0; i < tickCount; ++i) {
        // The 25 ticks leave 24 gaps of 11.25 degrees. The painter's y runs downwards, so a
        // growing angle already turns clockwise and needs no minus sign.
        const qreal angle = qDegreesToRadians(rotation + i * 270.0 / (tickCount - 1));
        // Ticks 0, 6, 12, 18 and 24 are long, which marks the quarters of the scale.
        const qreal length = i % 6 == 0 ? 4 : 2;
        const QPointF direction(qCos(angle), qSin(angle));
        painter.drawLine(c + r * direction, c + (r - length) * direction);
    }

    const QFont value = valueFont();
    const QFont caption = Theme::font(9);
    const qreal width = labelWidthShare * d;
    // Uses the scaled height, so a long figure that has to shrink stays centred together with its
    // caption.
    const qreal valueHeight
        = QFontMetricsF(value).height() * FittedText::scale(content.value, value, width, valueMinimumScale);
    // Includes a gap of 1 above the caption, which is taken off again for the caption's own
    // rectangle.
    const qreal captionHeight = content.caption ? 1 + QFontMetricsF(caption).height() : 0;
    // With a centre at 30, a figure 20 high and a caption of 12 plus the gap, the top is 30 - 16.5
    // + 3 = 16.5.
    const qreal top = c.y() - (valueHeight + captionHeight) / 2 + labelDrop;
    FittedText::paint(painter, QRectF(c.x() - width / 2, top, width, valueHeight), content.value, value,
        content.accent, valueMinimumScale);
    if (content.caption) {
        const QRectF line(c.x() - width / 2, top + valueHeight + 1, width, captionHeight - 1);
        FittedText::paint(painter, line, *content.caption, caption, Theme::secondary(), 1.0);
    }
    painter.restore();
}

void QuotaDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QSizeF(size()), m_content);
}
