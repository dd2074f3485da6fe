/*
 * Builds and paints one chat bubble as a vertical stack: speaker, optional reasoning section,
 * text, skill line, attachment lines and usage line. The constructor and the setters fill in the
 * content, then one of the layout overloads measures it for a width and stores the bubble's size,
 * which painting and page breaking read, so layout has to come first. The same stacking order and
 * spacing are worked out separately in place, estimateHeight, paint and pageBreakBefore. A change
 * to one of these has to be made in the others too, or heights, drawing and page breaks drift
 * apart.
 */
#include "ui/conversation/MessageRow.h"

#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal detailSize = 11;
constexpr qreal detailSpacing = 5;
} // namespace

// User text is kept verbatim while other roles go through Markdown, so markup typed by the user is
// not interpreted. Nothing is measured here: m_width stays -1 until a layout call.
MessageRow::MessageRow(const Message &message, const QList<TaskSkill> &catalog)
    : m_message(message)
    , m_text(message.role == Message::Role::user ? TextBlock::Kind::verbatim : TextBlock::Kind::markdown,
          textFont())
{
    m_speaker = speakerOf(message);
    if (message.skillID) {
        for (const TaskSkill &skill : catalog) {
            if (skill.id == *message.skillID) {
                m_skillTitle = skill.title;
                break;
            }
        }
    }
    m_text.setText(message.text);
    if (message.reasoning && !message.reasoning->isEmpty()) {
        m_thinking = std::make_unique<ThinkingSection>();
        m_thinking->setReasoning(*message.reasoning);
        m_thinking->setDone(message.reasoningSeconds);
    }
    if (message.usage && !message.usage->isEmpty())
        m_usage.emplace(*message.usage);
}

QString MessageRow::speakerOf(const Message &message)
{
    if (message.role == Message::Role::user)
        return QStringLiteral("你");
    return message.service ? message.service->rawValue() : QStringLiteral("维尔金");
}

void MessageRow::setText(const QString &text)
{
    // The stored message changes along with the text block, so message() keeps returning what the
    // bubble shows.
    m_message.text = text;
    m_text.setText(text);
}

void MessageRow::setThinking(const QString &reasoning,
    std::optional<ThinkingSection::Clock::time_point> since, std::optional<double> seconds)
{
    if (reasoning.isEmpty()) {
        m_thinking.reset();
        return;
    }
    if (!m_thinking)
        m_thinking = std::make_unique<ThinkingSection>();
    m_thinking->setReasoning(reasoning);
    // A start time takes precedence: seconds is used only when since is empty.
    if (since)
        m_thinking->setLive(*since);
    else
        m_thinking->setDone(seconds);
    // The section's height may have changed, which moves everything below it. No real width equals
    // -1, so isLaidOut reports false until the next layout.
    m_width = -1;
}

bool MessageRow::toggleThinking()
{
    if (!m_thinking || m_thinking->isLive())
        return false;
    m_thinking->setExpanded(!m_thinking->isExpanded());
    m_width = -1;
    return true;
}

QFont MessageRow::speakerFont()
{
    return Theme::font(11, QFont::DemiBold);
}
QFont MessageRow::textFont()
{
    return Theme::font(14);
}
QFont MessageRow::detailFont()
{
    return Theme::font(detailSize);
}

int MessageRow::detailHeight()
{
    // The symbol can be taller than the font's line, so the larger of the two keeps either from
    // being cut off.
    return qMax(QFontMetrics(detailFont()).height(), qCeil(Symbols::boxFor(detailSize)));
}

QPoint MessageRow::textOrigin()
{
    return { padding, padding + QFontMetrics(speakerFont()).height() + spacing };
}

// Includes the reasoning section's current height, so the section must be laid out before this is
// read.
QPoint MessageRow::textTop() const
{
    return textOrigin() + QPoint(0, m_thinking ? m_thinking->height() + spacing : 0);
}

int MessageRow::layout(int width)
{
    if (m_thinking)
        m_thinking->layout(textWidth(width));
    return place(width, m_text.layout(textWidth(width)));
}

int MessageRow::layout(int width, int top, int bottom, int *anchor)
{
    if (m_thinking)
        m_thinking->layout(textWidth(width));
    // Read only after the reasoning has been laid out, since its height shifts the text. The range
    // and the anchor are in bubble coordinates and the text block counts from its own top: with
    // textY at 60, a range of 100 to 500 becomes 40 to 440, and an anchor of 200 goes in as 140.
    // If it comes back as 155, the caller gets 215.
    const int textY = textTop().y();
    int inText = anchor ? *anchor - textY : 0;
    const int textHeight
        = m_text.layout(textWidth(width), top - textY, bottom - textY, anchor ? &inText : nullptr);
    if (anchor)
        *anchor = inText + textY;
    return place(width, textHeight);
}

// Adds up the lines under the text, each preceded by one spacing, then the bottom padding. A skill
// and two files add three times spacing plus detailHeight.
int MessageRow::place(int width, int textHeight)
{
    int height = textTop().y() + textHeight;
    if (m_skillTitle)
        height += spacing + detailHeight();
    height += int(m_message.files.size()) * (spacing + detailHeight());
    if (m_usage)
        height += spacing + UsageLine::height();
    m_height = height + padding;
    m_width = width;
    return m_height;
}

// Follows the sums in place without a row to ask: reasoning counts at its collapsed height, and
// the caller says whether a skill line will appear.
int MessageRow::estimateHeight(const Message &message, int width, bool hasSkillLine)
{
    int height = textOrigin().y() + TextBlock::estimateHeight(message.text, textWidth(width), textFont());
    if (message.reasoning && !message.reasoning->isEmpty())
        height += ThinkingSection::collapsedHeight() + spacing;
    if (hasSkillLine)
        height += spacing + detailHeight();
    height += int(message.files.size()) * (spacing + detailHeight());
    if (message.usage && !message.usage->isEmpty())
        height += spacing + UsageLine::height();
    return height + padding;
}

void MessageRow::paint(QPainter &painter, const QPoint &topLeft, const QRect &clip, const TextMarks &marks) const
{
    const bool user = m_message.role == Message::Role::user;
    const QRectF bubble(topLeft, QSizeF(m_width, m_height));
    if (user) {
        QPainterPath shape;
        shape.addRoundedRect(bubble, radius, radius);
        painter.fillPath(shape, Theme::control());
    }

    // What lies outside the clip is not drawn at all, so a page that shows
    // part of a bubble holds no hidden copy of the rest of its text.
    const auto shows
        = [&clip](int top, int height) { return top <= clip.bottom() && top + height > clip.top(); };
    const QFontMetrics speakerMetrics(speakerFont());
    if (shows(topLeft.y() + padding, speakerMetrics.height())) {
        painter.setFont(speakerFont());
        painter.setPen(user ? Theme::secondary() : Theme::cyan());
        painter.drawText(
            QPointF(topLeft.x() + padding, topLeft.y() + padding + speakerMetrics.ascent()), m_speaker);
    }

    if (m_thinking)
        m_thinking->paint(painter, topLeft + textOrigin(), clip);
    const QPoint origin = topLeft + textTop();
    m_text.paint(painter, origin, clip, Theme::label(), marks);

    // The skill line, then the attachments, each a symbol and a name.
    int y = origin.y() + m_text.height();
    const int lineHeight = detailHeight();
    const qreal box = Symbols::boxFor(detailSize);
    const QFontMetrics detailMetrics(detailFont());
    painter.setFont(detailFont());
    auto detail = [&](const QString &symbol, const QString &text, const QColor &colour) {
        y += spacing;
        if (!shows(y, lineHeight)) {
            // A skipped line still moves y on, so the lines after it land where place counted
            // them.
            y += lineHeight;
            return;
        }
        const QRectF symbolRect(topLeft.x() + padding, y + (lineHeight - box) / 2, box, box);
        Symbols::paint(painter, symbolRect, symbol, colour);
        painter.setPen(colour);
        const int x = qCeil(symbolRect.right() + detailSpacing);
        const int available = topLeft.x() + m_width - padding - x;
        // drawText takes a baseline, hence the added ascent. With a line height of 16, a font
        // height of 14 and an ascent of 11, the baseline falls at y + 12. Eliding in the middle
        // keeps the start of a long file name and its extension.
        painter.drawText(QPointF(x, y + (lineHeight - detailMetrics.height()) / 2.0 + detailMetrics.ascent()),
            detailMetrics.elidedText(text, Qt::ElideMiddle, available));
        y += lineHeight;
    };
    if (m_skillTitle)
        detail(QStringLiteral("sparkles"), *m_skillTitle, Theme::cyan());
    for (const AttachedText &file : m_message.files)
        detail(QStringLiteral("paperclip"), file.name, Theme::secondary());
    if (m_usage && shows(y + spacing, UsageLine::height()))
        m_usage->paint(painter, QPoint(topLeft.x() + padding, y + spacing), m_width - 2 * padding);
}

int MessageRow::pageBreakBefore(int y) const
{
    // The whole bubble ends at or above y, so nothing needs to be cut.
    if (y >= m_height)
        return y;
    const int textTopY = textTop().y();
    // The speaker and the reasoning's header go with the first line of text.
    if (y <= textTopY)
        return 0;
    const int textBottom = textTopY + m_text.height();
    if (y < textBottom) {
        // The text block finds the break in its own coordinates. A break at the very top of the
        // text would strand the speaker, so it becomes 0.
        const int at = textTopY + m_text.pageBreakBefore(y - textTopY);
        return at <= textTopY ? 0 : at;
    }
    // The skill, attachment and usage lines, each whole.
    int at = textBottom;
    const int lines = (m_skillTitle ? 1 : 0) + int(m_message.files.size());
    // Steps down until a line would end below y, then breaks above that line. With the text ending
    // at 200, spacing 6 and detail height 16, the lines end at 222 and 244, so y = 230 gives 222,
    // and so does y = 222.
    for (int i = 0; i < lines; ++i) {
        const int bottom = at + spacing + detailHeight();
        if (y < bottom)
            return at;
        at = bottom;
    }
    if (m_usage && y < at + spacing + UsageLine::height())
        return at;
    // Only the bottom padding is left here, so a break at y crosses no line.
    return y;
}
