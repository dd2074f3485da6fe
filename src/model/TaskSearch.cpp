#include "TaskSearch.h"

#include <QHash>
#include <array>
#include <memory>

namespace {

// Every UTF-16 unit that has the same case-folded form as unit, unit included.
// Most letters have two forms; a few have more (s, ſ; k and the Kelvin sign).
class CaseForms
{
public:
    CaseForms()
    {
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            if (QChar::isSurrogate(unit))
                continue;
            const char32_t folded = QChar::toCaseFolded(unit);
            if (folded != unit || m_groups.contains(char16_t(unit)))
                m_groups[char16_t(folded)].append(char16_t(unit));
        }
        // Keep only groups with more than the folded form itself.
        for (auto it = m_groups.begin(); it != m_groups.end();) {
            if (!it->contains(it.key()))
                it->insert(it->cbegin(), it.key());
            it = it->size() > 1 ? std::next(it) : m_groups.erase(it);
        }
    }

    QVarLengthArray<char16_t, 4> of(char16_t unit) const
    {
        if (QChar::isSurrogate(unit))
            return { unit };
        const auto found = m_groups.constFind(char16_t(QChar::toCaseFolded(char32_t(unit))));
        if (found == m_groups.cend())
            return { unit };
        return *found;
    }

private:
    QHash<char16_t, QVarLengthArray<char16_t, 4>> m_groups;
};

const CaseForms &caseForms()
{
    static const CaseForms forms; // built once, in about a millisecond
    return forms;
}

// How rare a character is likely to be in the texts searched; higher is rarer.
// Fewer case forms mean fewer scans, so they count first.
int rarity(char16_t unit, qsizetype forms)
{
    static constexpr std::string_view byFrequency = " etaoinshrdlcumwfgypbvkjxqz";
    int score = 0;
    if (QChar::isSurrogate(unit))
        score = 20;
    else if (unit >= 0x80)
        score = 60; // Chinese characters: thousands of them, each one rare
    else if (const auto index = byFrequency.find(char(QChar::toLower(unit))); index != std::string_view::npos)
        score = int(index); // letters, the most frequent first; space worst of all
    else if (unit == u'\n' || unit == u'\t')
        score = 1;
    else
        score = 30; // digits and punctuation
    return score - int(forms - 1) * 100;
}

} // namespace

TaskSearch::TaskSearch(const QString &query) : m_query(query)
{
    int best = std::numeric_limits<int>::min();
    for (qsizetype i = 0; i < query.size(); ++i) {
        const auto forms = caseForms().of(query[i].unicode());
        const int score = rarity(query[i].unicode(), forms.size());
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

    if (m_forms.size() == 1) {
        const QChar anchor(m_forms[0]);
        for (qsizetype position = text.indexOf(anchor, first); position >= 0 && position <= last;
             position = text.indexOf(anchor, position + 1)) {
            if (matchesAt(position))
                return true;
        }
        return false;
    }

    // Several case forms: walk their occurrences in text order.
    QVarLengthArray<qsizetype, 4> next;
    for (char16_t form : m_forms)
        next.append(text.indexOf(QChar(form), first));
    for (;;) {
        qsizetype smallest = -1;
        qsizetype which = -1;
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (next[i] >= 0 && (smallest < 0 || next[i] < smallest)) {
                smallest = next[i];
                which = i;
            }
        }
        if (smallest < 0 || smallest > last)
            return false;
        if (matchesAt(smallest))
            return true;
        next[which] = text.indexOf(QChar(m_forms[which]), smallest + 1);
    }
}
