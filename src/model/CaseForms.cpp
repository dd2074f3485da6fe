#include "model/CaseForms.h"

#include <QChar>
#include <QHash>
#include <string_view>

namespace {

// The case forms of every unit that has more than one, by folded form.
class Groups
{
public:
    Groups()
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

const Groups &groups()
{
    static const Groups built; // built once, in about a millisecond
    return built;
}

} // namespace

QVarLengthArray<char16_t, 4> CaseForms::of(char16_t unit)
{
    return groups().of(unit);
}

int CaseForms::rarity(char16_t unit, qsizetype forms)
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
