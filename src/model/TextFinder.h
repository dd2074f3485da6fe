#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// Every place a query occurs in a text, ignoring case as the task search does.
// A space in the query also matches a line break or a tab, so that a phrase is
// found where a reply's lines break it.
//
// The text is scanned with the vectorised single-character search for the
// query's rarest character, and only around its occurrences is the rest
// compared: a one-character query over a long conversation costs one scan.
class TextFinder
{
public:
    struct Range
    {
        int from = 0;
        int to = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    // query: already trimmed, not empty.
    explicit TextFinder(const QString &query);

    // The places in text, in order and not overlapping.
    QList<Range> find(QStringView text) const;

private:
    bool matchesAt(QStringView text, qsizetype start) const;

    QString m_folded; // the query, each unit case-folded
    qsizetype m_anchor = 0; // index in the query of the character searched for
    QVarLengthArray<char16_t, 4> m_forms; // that character in every case form
};
