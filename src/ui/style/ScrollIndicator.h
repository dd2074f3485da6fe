#pragma once

class QAbstractScrollArea;
class QScrollBar;

// The scroll indicator of every scrolling area, in place of the platform's
// grey bar: a thin rounded handle in theme colours on a clear track, with no
// arrow buttons; it brightens under the pointer and can still be dragged.
class ScrollIndicator
{
public:
    ScrollIndicator() = delete;

    static constexpr int thickness = 8; // the bar's width; the handle is 6 wide inside it

    // Styles both bars of the area.
    static void apply(QAbstractScrollArea *area);
    static void apply(QScrollBar *bar);
};
