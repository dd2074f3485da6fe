#include "TaskSearch.h"

namespace {

// U+0000 ends each text so a match never spans two of them; a query holding
// one is searched without the index.
constexpr QChar separator(u'\0');

bool current(const TaskDocument &task, const QString &title, const QList<Message> &messages)
{
    return messages.constData() == task.messages.constData() && messages.size() == task.messages.size()
        && title == task.title;
}

bool containsIgnoringCase(const TaskDocument &task, const QString &query)
{
    if (task.title.contains(query, Qt::CaseInsensitive))
        return true;
    for (const Message &message : task.messages) {
        if (message.text.contains(query, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QList<qsizetype> TaskSearch::matching(const QList<TaskDocument> &tasks, const QString &query)
{
    QList<qsizetype> result;
    if (query.isEmpty()) {
        result.reserve(tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i)
            result.append(i);
        return result;
    }
    if (query.contains(separator)) {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (containsIgnoringCase(tasks[i], query))
                result.append(i);
        }
        return result;
    }

    const QString folded = query.toCaseFolded();
    QHash<QUuid, Entry> entries;
    entries.reserve(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskDocument &task = tasks[i];
        auto found = m_entries.find(task.id);
        Entry entry;
        if (found != m_entries.end() && current(task, found->title, found->messages)) {
            entry = *found; // shallow
        } else {
            entry.title = task.title;
            entry.messages = task.messages;
            qsizetype length = task.title.size() + 1;
            for (const Message &message : task.messages)
                length += message.text.size() + 1;
            entry.folded.reserve(length);
            entry.folded.append(task.title.toCaseFolded()).append(separator);
            for (const Message &message : task.messages)
                entry.folded.append(message.text.toCaseFolded()).append(separator);
        }
        if (entry.folded.contains(folded))
            result.append(i);
        // Tasks with the same id share one entry; the first keeps it.
        if (!entries.contains(task.id))
            entries.insert(task.id, std::move(entry));
    }
    m_entries = std::move(entries); // entries of deleted tasks go
    return result;
}
