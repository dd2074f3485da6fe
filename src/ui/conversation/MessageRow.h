#pragma once

#include "store/Message.h"
#include "store/TaskSkill.h"
#include "ui/conversation/TextBlock.h"
#include "ui/conversation/ThinkingSection.h"
#include "ui/conversation/UsageLine.h"

#include <QList>
#include <QString>
#include <memory>

class QPainter;

// One message bubble of the conversation, painted: the speaker, the reply's
// reasoning, the text, the skill line, one line per attachment and the
// reply's token usage. Holds its text layout for the last
// width it was laid out at.
class MessageRow
{
public:
    static constexpr int padding = 13;
    static constexpr int spacing = 6;
    static constexpr qreal radius = 10;

    MessageRow(const Message &message, const QList<TaskSkill> &catalog);

    const Message &message() const { return m_message; }
    // The live reply keeps one bubble and changes its text.
    void setText(const QString &text);

    QString speaker() const { return m_speaker; }
    // "你" for the user; the reply's service, or the application's name without one.
    static QString speakerOf(const Message &message);
    // The title of the message's skill, when the catalog knows it.
    const std::optional<QString> &skillTitle() const { return m_skillTitle; }
    const TextBlock &text() const { return m_text; }
    TextBlock &text() { return m_text; }
    // The reasoning of a reply; null when it has none.
    const ThinkingSection *thinking() const { return m_thinking.get(); }
    // The live reply's reasoning: counting from `since` until the answer
    // begins, then the duration it took.
    void setThinking(const QString &reasoning, std::optional<ThinkingSection::Clock::time_point> since,
        std::optional<double> seconds);
    // Opens or closes a finished reasoning; needs a layout after. Returns
    // whether there was one to open or close.
    bool toggleThinking();
    const std::optional<UsageLine> &usage() const { return m_usage; }

    // The height at a bubble width; lays the text out when the width changed.
    int layout(int width);
    // The same, with only the text that meets [top, bottom) laid out and the
    // rest estimated; the anchor, a y in the bubble, moves with its text.
    int layout(int width, int top, int bottom, int *anchor = nullptr);
    bool isLaidOut(int width) const { return m_width == width && m_text.isLaidOut(textWidth(width)); }
    int height() const { return m_height; }
    // A height for a width without laying anything out.
    static int estimateHeight(const Message &message, int width, bool hasSkillLine);

    // Where the text starts inside a bubble without reasoning, and in this one.
    static QPoint textOrigin();
    QPoint textTop() const;

    void paint(QPainter &painter, const QPoint &topLeft, const QRect &clip, const TextMarks &marks = {}) const;
    // The lowest place at or above y (from the bubble's top) where a page can
    // end without cutting a line in half; 0 when the bubble should start on
    // the next page rather than leave its speaker alone at the bottom.
    int pageBreakBefore(int y) const;

    static QFont speakerFont();
    static QFont textFont();
    static QFont detailFont();

private:
    static int textWidth(int width) { return qMax(1, width - 2 * padding); }
    static int detailHeight();
    int place(int width, int textHeight);

    Message m_message;
    QString m_speaker;
    std::optional<QString> m_skillTitle;
    TextBlock m_text;
    std::unique_ptr<ThinkingSection> m_thinking;
    std::optional<UsageLine> m_usage;
    int m_width = -1;
    int m_height = 0;
};
