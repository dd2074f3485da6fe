/*
 * Paints a one-line bold title that shrinks to fit its width and is elided once shrinking reaches
 * its limit. The size is worked out afresh at each paint, so resizing needs no stored state.
 */
#include "ui/workspace/WelcomeTitle.h"

#include "ui/style/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

WelcomeTitle::WelcomeTitle(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

qreal WelcomeTitle::drawnSize() const
{
    const qreal natural = QFontMetricsF(Theme::font(fullSize, QFont::Bold)).horizontalAdvance(m_text);
    // Text without width also leaves here, which keeps zero out of the division below.
    if (natural <= width() || natural <= 0)
        return fullSize;
    // A natural width of 400 in a widget 300 wide gives a scale of 0.75, unless smallestScale is
    // larger.
    return fullSize * qMax(smallestScale, width() / natural);
}

QSize WelcomeTitle::sizeHint() const
{
    const QFontMetricsF metrics(Theme::font(fullSize, QFont::Bold));
    return { qCeil(metrics.horizontalAdvance(m_text)), qCeil(metrics.height()) };
}

QSize WelcomeTitle::minimumSizeHint() const
{
    // A minimum width of zero lets the layout squeeze the title; sizeHint() alone would prevent
    // the shrinking.
    return { 0, sizeHint().height() };
}

void WelcomeTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = Theme::font(drawnSize(), QFont::Bold);
    painter.setFont(font);
    painter.setPen(Theme::label());
    const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
}
