/*
 * Builds a bordered button from a skill's title and symbol, keeps its prompt for the owner to use,
 * and joins prompts to drafts.
 */
#include "ui/workspace/QuickAction.h"

#include "ui/style/Theme.h"

QuickAction::QuickAction(const QString &title, const QString &icon, const QString &prompt, QWidget *parent)
    : SurfaceStyle(Kind::bordered, parent), m_prompt(prompt)
{
    Label label;
    label.symbol = icon;
    label.symbolSize = 12;
    label.text = title;
    label.font = Theme::font(12, QFont::Medium);
    label.spacing = 5;
    label.padding = QMarginsF(12, 0, 12, 0);
    setLabel(label);
    setText(title);
    setAccessibleName(title);
    setFixedHeight(35);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString QuickAction::appended(const QString &input, const QString &prompt)
{
    // "Hi" becomes "Hi", a line feed and the prompt; "Hi" already ending in a line feed gets no
    // second one.
    if (input.isEmpty() || input.endsWith(u'\n'))
        return input + prompt;
    return input + u'\n' + prompt;
}
