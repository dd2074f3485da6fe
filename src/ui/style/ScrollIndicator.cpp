/*
 * Gives scroll bars a common look through one style sheet, filled in from the theme and set on
 * each bar. The overload for an area passes on both of its bars.
 */
#include "ui/style/ScrollIndicator.h"

#include "ui/style/Theme.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void ScrollIndicator::apply(QAbstractScrollArea *area)
{
    // Reaches the bars the area has now; one installed later needs its own call.
    apply(area->verticalScrollBar());
    apply(area->horizontalScrollBar());
}

// The sheet is static, so the theme colours are read on the first call and kept for the whole
// process. The handle's radius of 3 is half its 6-pixel thickness, which makes its ends fully
// round.
void ScrollIndicator::apply(QScrollBar *bar)
{
    // A style sheet rather than painting: the style then measures the handle
    // where it draws it, so dragging and paging keep working.
    static const QString sheet = QStringLiteral(
        "QScrollBar { background: transparent; border: none; }"
        "QScrollBar:vertical { width: %1px; margin: 2px 1px; }"
        "QScrollBar:horizontal { height: %1px; margin: 1px 2px; }"
        "QScrollBar::handle { background: %2; border-radius: 3px; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %3; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                                     .arg(thickness)
                                     .arg(Theme::strongStroke().name(), Theme::secondary().name());
    bar->setStyleSheet(sheet);
}
