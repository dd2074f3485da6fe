#pragma once

#include "ui/style/SurfaceStyle.h"

// One quick action of the welcome view: a skill's title and symbol; choosing
// it puts the skill's example request into the draft.
class QuickAction : public SurfaceStyle
{
    Q_OBJECT

public:
    QuickAction(const QString &title, const QString &icon, const QString &prompt, QWidget *parent = nullptr);

    QString prompt() const { return m_prompt; }

    // The draft text after choosing a prompt: a line feed between the text
    // and the prompt unless the text is empty or already ends with one.
    static QString appended(const QString &input, const QString &prompt);

private:
    QString m_prompt;
};
