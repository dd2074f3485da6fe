/*
 * Collects incoming bytes in one buffer and cuts lines from it: append() adds at the end,
 * takeLine() moves m_lineStart past each line it returns, and finish() hands over the rest. Call
 * takeLine() until it gives nullopt before finish(), which does not look for terminators.
 */
#include "LineSplitter.h"

void LineSplitter::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_skipLineFeed) {
        // With "a\r" and then "\nb", takeLine() returns "a" without waiting; the LF is dropped
        // here, or it would come out as an extra empty line.
        m_skipLineFeed = false;
        if (bytes.front() == '\n')
            bytes = bytes.sliced(1);
    }
    // Drop consumed lines before growing, so the buffer holds at most the
    // pending line and what has not been taken yet.
    if (m_lineStart > 0 && (m_lineStart == m_buffer.size() || m_lineStart >= 64 * 1024)) {
        m_buffer.remove(0, m_lineStart);
        // Both offsets index the same buffer and m_scanned is never below m_lineStart, so it
        // shifts along without going negative.
        m_scanned -= m_lineStart;
        m_lineStart = 0;
    }
    if (bytes.size() == 1)
        m_buffer.append(bytes.front());
    else
        m_buffer.append(bytes);
}

std::optional<QByteArray> LineSplitter::takeLine()
{
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype end = m_scanned;
    while (end < size && data[end] != '\n' && data[end] != '\r')
        ++end;
    if (end == size) {
        // The next call resumes here instead of rescanning the pending line.
        m_scanned = size;
        return std::nullopt;
    }
    qsizetype next = end + 1;
    if (data[end] == '\r') {
        if (next < size) {
            if (data[next] == '\n')
                ++next;
        } else {
            m_skipLineFeed = true;
        }
    }
    if (m_lineStart == 0 && end >= 64 * 1024) {
        // A long line takes the buffer itself rather than a copy of it.
        QByteArray line = std::move(m_buffer);
        m_buffer = QByteArray(line.constData() + next, size - next);
        line.truncate(end);
        m_lineStart = 0;
        m_scanned = 0;
        return line;
    }
    QByteArray line(data + m_lineStart, end - m_lineStart);
    m_lineStart = next;
    m_scanned = next;
    return line;
}

std::optional<QByteArray> LineSplitter::finish()
{
    if (m_lineStart >= m_buffer.size())
        return std::nullopt;
    QByteArray line = m_buffer.mid(m_lineStart);
    m_buffer.clear();
    m_lineStart = 0;
    m_scanned = 0;
    return line;
}
