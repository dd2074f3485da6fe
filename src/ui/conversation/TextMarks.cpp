/*
 * Cuts marks given in offsets of the whole shown text down to one piece of it, as format ranges
 * that Qt can draw with that piece's layout.
 */
#include "ui/conversation/TextMarks.h"

#include "ui/style/Theme.h"

#include <algorithm>

QList<QTextLayout::FormatRange> TextMarks::formats(int offset, int length) const
{
    QList<QTextLayout::FormatRange> ranges;
    // Marks outside the piece come out empty and are dropped. For offset 10 and length 5, a mark
    // from 8 to 12 becomes start 0, length 2.
    auto add = [&](int from, int to, const QTextCharFormat &format) {
        const int a = qBound(0, from - offset, length);
        const int b = qBound(0, to - offset, length);
        if (b > a)
            ranges.append({ a, b - a, format });
    };
    if (!matches.isEmpty()) {
        // Skips matches that end at or before the piece; the search relies on their ends
        // ascending.
        auto it = std::upper_bound(matches.cbegin(), matches.cend(), offset,
            [](int value, const TextFinder::Range &match) { return value < match.to; });
        for (; it != matches.cend() && it->from < offset + length; ++it) {
            QTextCharFormat format;
            if (it - matches.cbegin() == current) {
                format.setBackground(Theme::currentMatch());
                format.setForeground(Theme::canvas());
            } else {
                format.setBackground(Theme::match());
            }
            add(it->from, it->to, format);
        }
    }
    if (selectionTo > selectionFrom) {
        QColor highlight = Theme::cyan();
        highlight.setAlphaF(0.35f);
        QTextCharFormat format;
        format.setBackground(highlight);
        add(selectionFrom, selectionTo, format);
    }
    return ranges;
}
