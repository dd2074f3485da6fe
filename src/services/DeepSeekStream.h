#pragma once

#include "store/TokenUsage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// What the event stream of one chat reply has carried so far: the reasoning,
// the answer, the token usage of the final chunk and why the answer ended.
class DeepSeekStream
{
public:
    // What one line of the event stream was.
    enum class Line { other, reasoning, content, done };

    QString text;
    QString reasoning;
    std::optional<TokenUsage> usage;
    bool truncated = false; // the answer stopped at the length limit

    // Reads one line (without its terminator). Throws SystemError when a data
    // line does not decode.
    Line read(const QByteArray &line);

    // Reads one payload; `slack` is how many bytes after it may be read (enough
    // of them spare the decoder a copy). Returns content when the first choice
    // carried answer text (possibly empty, unless beside reasoning), else
    // reasoning when it carried reasoning, else other. Throws SystemError when
    // it does not decode.
    Line readPayload(QByteArrayView payload, qsizetype slack = 0);
};
