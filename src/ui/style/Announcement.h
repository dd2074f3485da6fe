#pragma once

class QLabel;

// Warning and result lines that appear as a consequence of what a person did
// (a refused operation, a storage problem, a sheet's issue, a connection
// test's result). A screen reader is not looking at them when they appear, so
// they are exposed as alerts and announced whenever their text changes.
class Announcement
{
public:
    Announcement() = delete;

    // Exposes the label as an alert whose name is its text.
    static void markAlert(QLabel *line);
    // Tells assistive technologies that the line now says something new.
    static void announce(QLabel *line);
};
