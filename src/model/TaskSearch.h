#pragma once

#include "store/TaskDocument.h"

#include <QString>
#include <QVarLengthArray>

// Case-insensitive search of task titles and message texts, fast enough to
// run on every keystroke over thousands of long conversations.
//
// Each text is scanned with the vectorised single-character search for one
// well-chosen character of the query (in each of its case forms), and only the
// places where it occurs are compared in full, ignoring case. Nothing is
// cached, so the result can never be stale.
class TaskSearch
{
public:
    // query: already trimmed, not empty.
    explicit TaskSearch(const QString &query);

    // Whether the title or the text of one of the messages contains the query.
    bool matches(const TaskDocument &task) const;
    bool contains(QStringView text) const;

private:
    QString m_query;
    qsizetype m_anchor = 0; // index in the query of the character searched for
    QVarLengthArray<char16_t, 4> m_forms; // that character in every case form
};
