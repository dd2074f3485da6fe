#pragma once

#include "store/TaskDocument.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// Case-insensitive search over task titles and message texts, fast enough to
// run on every keystroke over thousands of long conversations.
//
// It keeps a case-folded copy of each task's searchable text. An entry is used
// only while the task's title is equal and its message list is the very same
// shared buffer the entry holds on to; as long as the entry holds it, that
// buffer can never be changed in place or reused for other messages, so a
// matching entry is always current and the result is never stale.
class TaskSearch
{
public:
    // Indices into tasks, in order, of the tasks whose title or one of whose
    // message texts contains query (not trimmed here; empty matches all).
    QList<qsizetype> matching(const QList<TaskDocument> &tasks, const QString &query);

    // Drops the folded texts (done while no search is shown).
    void clear() { m_entries.clear(); }

private:
    struct Entry
    {
        QString title;
        QList<Message> messages; // holds the buffer, see above
        QString folded; // title and texts, each followed by U+0000
    };

    QHash<QUuid, Entry> m_entries;
};
