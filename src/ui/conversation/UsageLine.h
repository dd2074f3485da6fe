#pragma once

#include "store/TokenUsage.h"

#include <QString>

class QPainter;
class QPoint;

// The faint line under a reply telling the tokens it used.
class UsageLine
{
public:
    explicit UsageLine(const TokenUsage &usage) : m_text(usage.summary()) { }

    const QString &text() const { return m_text; }
    static int height();
    void paint(QPainter &painter, const QPoint &topLeft, int width) const;

private:
    QString m_text;
};
