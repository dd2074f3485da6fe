#pragma once

#include "store/TaskDocument.h"
#include "store/TaskSkill.h"

#include <QList>
#include <QTimeZone>

class QIODevice;

// A task's conversation on A4 pages, painted by the window's own bubble
// painter onto a PDF writer, so the pages look like the window (dark canvas,
// bubbles, rendered Markdown, code blocks) and their text stays selectable.
// The title and the summary line head the first page; every page has margins
// and its number in the footer. Pages break between lines, never through one
// (only a line taller than a whole page is cut); a bubble taller than the
// room left continues on the next page.
class PdfExport
{
public:
    PdfExport() = delete;

    // Geometry in the window's logical pixels, 96 to the inch.
    static constexpr int margin = 48; // left, right and top
    static constexpr int bottomMargin = 64; // holds the page number

    // Writes the pages to device and returns their number. Throws AppError
    // when the writer cannot start; write failures of the device are its own
    // to report.
    static int write(const TaskDocument &task, const QList<TaskSkill> &catalog, QIODevice &device,
        const QTimeZone &zone = QTimeZone::systemTimeZone());
};
