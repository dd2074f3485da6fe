#pragma once

#include "model/TextFinder.h"

#include <QList>
#include <QTextLayout>

// What a painted text shows marked, in offsets of its shown text: the
// selection, and the places a find in the task matched, the current one
// stronger.
struct TextMarks
{
    int selectionFrom = 0;
    int selectionTo = 0;
    QList<TextFinder::Range> matches; // in order, not overlapping
    int current = -1; // index into matches

    static TextMarks selection(int from, int to) { return { from, to, {}, -1 }; }

    // The formats of the marks within the piece of text at [offset, offset +
    // length), relative to that piece; the selection last, so that it shows
    // over a match.
    QList<QTextLayout::FormatRange> formats(int offset, int length) const;
};
