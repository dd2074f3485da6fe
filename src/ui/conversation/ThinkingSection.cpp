/*
 * Lays out and paints a header with the thinking time and, while live or expanded, the reasoning
 * under it. The optional start time is the state: setLive sets it and the header counts from the
 * clock, setDone clears it and fixes the seconds. layout() has to run again after a change of
 * text, width or expansion, before height() and paint(), which use the sizes it left.
 */
#include "ui/conversation/ThinkingSection.h"

#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr qreal headerSize = 12;
constexpr qreal reasoningSize = 13;
} // namespace

ThinkingSection::ThinkingSection() : m_text(TextBlock::Kind::verbatim, Theme::font(reasoningSize))
{ }

void ThinkingSection::setReasoning(const QString &reasoning)
{
    if (reasoning != m_text.source())
        m_text.setText(reasoning);
}

void ThinkingSection::setLive(Clock::time_point since)
{
    m_since = since;
}

void ThinkingSection::setDone(std::optional<double> seconds)
{
    m_since.reset();
    m_seconds = seconds;
}

// Live time is cut to whole seconds, so 2.9 reads 2; finished time is rounded, so 2.6 reads 3, and
// 0.3 or no duration reads 1.
QString ThinkingSection::headerText() const
{
    if (m_since) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *m_since);
        return QStringLiteral("思考中… %1 秒").arg(qMax<qint64>(0, elapsed.count()));
    }
    // Under a second still reads as a second of thought, not none.
    return QStringLiteral("已思考 %1 秒").arg(qMax(1, qRound(m_seconds.value_or(0))));
}

int ThinkingSection::headerHeight()
{
    // The symbol counts even while live, when no chevron is drawn, so the header keeps its height
    // once the thinking ends.
    return qMax(QFontMetrics(Theme::font(headerSize)).height(), qCeil(Symbols::boxFor(headerSize)));
}

int ThinkingSection::collapsedHeight()
{
    return headerHeight();
}

int ThinkingSection::layout(int width)
{
    m_width = width;
    m_height = headerHeight();
    if (showsReasoning() && !m_text.source().isEmpty())
        m_height += gap + m_text.layout(qMax(1, width - indent));
    return m_height;
}

void ThinkingSection::paint(QPainter &painter, const QPoint &topLeft, const QRect &clip) const
{
    const int header = headerHeight();
    const QFont font = Theme::font(headerSize);
    const QFontMetrics metrics(font);
    // Out of the clip, the header is not drawn at all (a page showing only
    // the reasoning below holds no hidden copy of it).
    if (topLeft.y() + header > clip.top() && topLeft.y() <= clip.bottom()) {
        int x = topLeft.x();
        if (!isLive()) {
            // The chevron says the line opens and closes.
            const qreal box = Symbols::boxFor(headerSize);
            const QRectF symbol(x, topLeft.y() + (header - box) / 2, box, box);
            Symbols::paint(painter, symbol,
                m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                Theme::secondary());
            x = qCeil(symbol.right()) + 4;
        }
        painter.setFont(font);
        painter.setPen(Theme::secondary());
        // drawText takes the baseline: a header of 16 with text 14 high and an ascent of 11 puts
        // it 1 + 11 = 12 below the top.
        painter.drawText(
            QPointF(x, topLeft.y() + (header - metrics.height()) / 2.0 + metrics.ascent()), headerText());
    }
    if (!showsReasoning() || m_text.source().isEmpty())
        return;
    const int top = topLeft.y() + header + gap;
    // The rule is as tall as the text's last layout.
    painter.fillRect(QRect(topLeft.x() + 3, top, 2, m_text.height()), Theme::stroke());
    m_text.paint(painter, QPointF(topLeft.x() + indent, top), clip, Theme::secondary());
}
