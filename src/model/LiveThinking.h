#pragma once

#include <QString>
#include <chrono>
#include <optional>

// The reasoning of a running reply, as far as it has arrived.
struct LiveThinking
{
    QString reasoning;
    std::chrono::steady_clock::time_point since; // when the first of it arrived
    // How long the model reasoned: set once the answer began.
    std::optional<std::chrono::milliseconds> thought;

    friend bool operator==(const LiveThinking &, const LiveThinking &) = default;
};
