#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Cuts a byte stream into lines as it arrives. A line ends at LF, CR, or CR LF
// (also when the CR and the LF arrive in different pieces); the terminator is
// not part of the line. Each byte is scanned once, so a long line delivered
// in tiny pieces costs no more than one delivered whole.
class LineSplitter
{
public:
    void append(QByteArrayView bytes);
    // The next complete line, if one has arrived.
    std::optional<QByteArray> takeLine();
    // At the end of the stream: the unterminated last line, if any.
    std::optional<QByteArray> finish();

private:
    QByteArray m_buffer;
    qsizetype m_lineStart = 0; // first byte of the line being collected
    qsizetype m_scanned = 0; // bytes before this are known not to end a line
    bool m_skipLineFeed = false; // the last line ended at a CR that may be followed by LF
};
