/*
 * Finds a query in a text while ignoring case and letting one white-space character stand for
 * another. The constructor folds the query unit by unit and picks an anchor character by score;
 * find() visits the places where one of the anchor's case forms occurs, and matchesAt() compares
 * the whole query around each.
 */
#include "model/TextFinder.h"

#include "model/CaseForms.h"

#include <limits>

namespace {

char16_t folded(char16_t unit)
{
    // Half of a surrogate pair is not a character with a case of its own, so it is compared
    // exactly.
    return QChar::isSurrogate(unit) ? unit : char16_t(QChar::toCaseFolded(char32_t(unit)));
}

bool isSpace(char16_t unit)
{
    return unit == u' ' || unit == u'\n' || unit == u'\t' || unit == u'\r' || unit == 0x3000;
}

} // namespace

TextFinder::TextFinder(const QString &query)
{
    m_folded.resize(query.size());
    int best = std::numeric_limits<int>::min();
    for (qsizetype i = 0; i < query.size(); ++i) {
        const char16_t unit = query[i].unicode();
        m_folded[i] = QChar(folded(unit));
        // A space matches several characters, so it is never the one searched for.
        if (isSpace(unit))
            continue;
        const auto forms = CaseForms::of(unit);
        const int score = CaseForms::rarity(unit, forms.size());
        // Strictly greater, so among equal scores the earliest character stays the anchor.
        if (score > best) {
            best = score;
            m_anchor = i;
            m_forms = forms;
        }
    }
    // Reached when the query is empty or all white space; the anchor then stays at index 0.
    if (m_forms.isEmpty())
        m_forms = { query.isEmpty() ? u' ' : query[0].unicode() };
}

bool TextFinder::matchesAt(QStringView text, qsizetype start) const
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.data()) + start;
    const char16_t *query = reinterpret_cast<const char16_t *>(m_folded.constData());
    for (qsizetype i = 0; i < m_folded.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == query[i] || folded(unit) == query[i])
            continue;
        if (isSpace(query[i]) && isSpace(unit))
            continue;
        return false;
    }
    return true;
}

QList<TextFinder::Range> TextFinder::find(QStringView text) const
{
    QList<Range> found;
    const qsizetype length = m_folded.size();
    if (length == 0 || text.size() < length)
        return found;
    // The anchor can only stand where the whole query still fits around it.
    const qsizetype first = m_anchor;
    // For a query of 3 units with the anchor at 1 and a text of 10, this is 8: the match would
    // start at 7 and fill the text's last 3 units.
    const qsizetype last = text.size() - length + m_anchor;
    qsizetype end = 0; // where the last match ended: matches do not overlap

    CaseForms::walk(text, m_forms, first, last, [&](qsizetype position) {
        const qsizetype start = position - m_anchor;
        // Searching "aa" in "aaa" records 0 to 2; the candidate starting at 1 lies before end and
        // is dropped.
        if (start >= end && matchesAt(text, start)) {
            found.append({ int(start), int(start + length) });
            end = start + length;
        }
        return false;
    });
    return found;
}
