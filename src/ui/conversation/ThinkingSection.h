#pragma once

#include "ui/conversation/TextBlock.h"

#include <QRect>
#include <QString>
#include <chrono>
#include <optional>

class QPainter;

// The reasoning of a reply, above its text: while the model thinks, a header
// "思考中… N 秒" over the growing reasoning; once it has answered, one line
// "已思考 N 秒" that expands to the reasoning and collapses again. Painted,
// like the bubble that holds it; lays its text out only while it is shown.
class ThinkingSection
{
public:
    using Clock = std::chrono::steady_clock;

    ThinkingSection();

    void setReasoning(const QString &reasoning);
    const QString &reasoning() const { return m_text.source(); }
    // Live: counting from `since`, the reasoning always shown. Done: the
    // duration, collapsed until expanded.
    void setLive(Clock::time_point since);
    void setDone(std::optional<double> seconds);
    bool isLive() const { return m_since.has_value(); }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded) { m_expanded = expanded; }
    bool showsReasoning() const { return isLive() || m_expanded; }

    QString headerText() const;
    const TextBlock &text() const { return m_text; }

    // The height at a width, laying the reasoning out when it shows.
    int layout(int width);
    int height() const { return m_height; }
    // The height collapsed, without laying anything out.
    static int collapsedHeight();
    // The header line relative to the section's top-left corner: the click target.
    QRect headerRect() const { return QRect(0, 0, m_width, headerHeight()); }

    void paint(QPainter &painter, const QPoint &topLeft, const QRect &clip) const;

private:
    static int headerHeight();
    static constexpr int gap = 6; // between the header and the reasoning
    static constexpr int indent = 11; // of the reasoning, right of its rule

    TextBlock m_text;
    std::optional<Clock::time_point> m_since;
    std::optional<double> m_seconds;
    bool m_expanded = false;
    int m_width = 0;
    int m_height = 0;
};
