#pragma once

#include "store/TaskDocument.h"
#include "store/TaskSkill.h"

#include <QList>
#include <QString>
#include <QTimeZone>

// A task as one Markdown document: the title as a heading, a line with the
// service, model and dates, then each message under its speaker and time.
// Replies keep their own Markdown; what a message could do to the document
// around it (a code fence left open, raw HTML such as "</details>") is
// neutralised, so every message stays in its own place. Attachments and
// reasoning are collapsed <details> blocks holding their text verbatim.
class MarkdownExport
{
public:
    MarkdownExport() = delete;

    static QString document(const TaskDocument &task, const QList<TaskSkill> &catalog,
        const QTimeZone &zone = QTimeZone::systemTimeZone());

    // "DeepSeek · deepseek-chat · 创建于 … · 更新于 …", the line under the title.
    static QString summaryLine(const TaskDocument &task, const QTimeZone &zone);
    static QString timeText(const Date &date, const QTimeZone &zone);

    // A message's text made safe to stand between other blocks: an open code
    // fence is closed and raw HTML outside code is escaped, since the window
    // shows such HTML as typed.
    static QString contained(const QString &text);
    // Text shown verbatim in a fenced code block whose fence no run of
    // backticks inside can end.
    static QString fenced(const QString &text);
};
