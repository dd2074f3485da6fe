#include "TaskSearch.h"

#include "model/CaseForms.h"

#include <limits>

TaskSearch::TaskSearch(const QString &query) : m_query(query)
{
    int best = std::numeric_limits<int>::min();
    for (qsizetype i = 0; i < query.size(); ++i) {
        const auto forms = CaseForms::of(query[i].unicode());
        const int score = CaseForms::rarity(query[i].unicode(), forms.size());
        if (score > best) {
            best = score;
            m_anchor = i;
            m_forms = forms;
        }
    }
}

bool TaskSearch::matches(const TaskDocument &task) const
{
    if (contains(task.title))
        return true;
    // Each text lives in its own allocation, so a plain walk waits on memory
    // for every message; asking for a few texts ahead overlaps those waits.
    constexpr qsizetype ahead = 6;
    const QList<Message> &messages = task.messages;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i + ahead < messages.size())
            __builtin_prefetch(messages[i + ahead].text.constData());
        if (contains(messages[i].text))
            return true;
    }
    return false;
}

bool TaskSearch::contains(QStringView text) const
{
    const qsizetype length = m_query.size();
    if (text.size() < length)
        return false;
    // The anchor can only stand where the whole query still fits around it.
    const qsizetype first = m_anchor;
    const qsizetype last = text.size() - length + m_anchor;

    auto matchesAt = [&](qsizetype position) {
        return text.sliced(position - m_anchor, length).compare(m_query, Qt::CaseInsensitive) == 0;
    };

    return CaseForms::walk(text, m_forms, first, last, matchesAt);
}
