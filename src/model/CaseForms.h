#pragma once

#include <QStringView>
#include <QVarLengthArray>

// What the case-insensitive searches share: the case forms of a character and
// how rare a character is likely to be, so that a search scans a text for the
// rarest character of its query and compares only around it.
namespace CaseForms {

// Every UTF-16 unit that has the same case-folded form as unit, unit included.
// Most letters have two forms; a few have more (s, ſ; k and the Kelvin sign).
QVarLengthArray<char16_t, 4> of(char16_t unit);

// How rare a character is likely to be in the texts searched; higher is rarer.
// Fewer case forms mean fewer scans, so they count first.
int rarity(char16_t unit, qsizetype forms);

// Calls stop(position) for each place from first to last where one of the
// forms occurs in text, in text order, until it returns true; returns whether
// it did. Each form is found with the vectorised single-character search.
template<typename Stop>
bool walk(
    QStringView text, const QVarLengthArray<char16_t, 4> &forms, qsizetype first, qsizetype last, Stop stop)
{
    if (forms.size() == 1) {
        const QChar form(forms[0]);
        for (qsizetype position = text.indexOf(form, first); position >= 0 && position <= last;
             position = text.indexOf(form, position + 1)) {
            if (stop(position))
                return true;
        }
        return false;
    }
    QVarLengthArray<qsizetype, 4> next;
    for (char16_t form : forms)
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
        if (stop(smallest))
            return true;
        next[which] = text.indexOf(QChar(forms[which]), smallest + 1);
    }
}

} // namespace CaseForms
