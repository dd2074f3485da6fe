#pragma once

#include "store/Date.h"

#include <QString>
#include <optional>

// One display-ready Codex figure: what share of a limit is still available.
struct CodexQuotaWindow
{
    QString id; // "primary", "secondary" or "spend"
    QString label; // the figure's name on screen
    int remaining = 0; // percent still available, 0...100
    std::optional<Date> resetsAt;

    friend bool operator==(const CodexQuotaWindow &, const CodexQuotaWindow &) = default;
};
