#include "model/AppModel.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/FindBar.h"

#include <QHash>
#include <algorithm>
#include <utility>

// --- Find in the task ---------------------------------------------------------------

const QString &ConversationView::shownTextFor(int row)
{
    std::optional<QString> &shown = m_shown[size_t(row)];
    if (!shown) {
        const Message &message = m_messages[row];
        const MessageRow *made = m_bubbles[size_t(row)].get();
        QString text = made ? made->text().shownText() : shownTextOf(message);
        // Most texts show as typed: keep one copy of them.
        shown = text == message.text ? message.text : std::move(text);
    }
    return *shown;
}

namespace {
// Fewer texts than this are read on the spot: a few milliseconds at most.
constexpr int textsReadOnTheSpot = 200;
} // namespace

void ConversationView::readShownTexts()
{
    if (m_readingShown || !m_taskID)
        return;
    QList<int> rows;
    for (int row = 0; row < messageCount(); ++row) {
        if (!m_shown[size_t(row)] && !m_bubbles[size_t(row)])
            rows.append(row);
    }
    if (rows.size() < textsReadOnTheSpot)
        return;
    m_readingShown = true;
    // The messages are shared, not copied; the worker reads them as they are now.
    m_shownReading = std::async(std::launch::async, [this, messages = m_messages, rows = std::move(rows)] {
        QList<QString> texts;
        texts.reserve(rows.size());
        for (int row : rows)
            texts.append(shownTextOf(messages[row]));
        QMetaObject::invokeMethod(
            this,
            [this, messages, rows, texts] {
                m_readingShown = false;
                // Rows may have moved meanwhile: a text is taken only for the same message.
                const bool same = messages.constData() == m_messages.constData();
                QHash<QUuid, int> now;
                if (!same) {
                    for (int row = 0; row < messageCount(); ++row)
                        now.insert(m_messages[row].id, row);
                }
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    const Message &read = messages[rows[i]];
                    const int row = same ? rows[i] : now.value(read.id, -1);
                    if (row < 0 || (!same && m_messages[row] != read) || m_shown[size_t(row)])
                        continue;
                    m_shown[size_t(row)] = texts[i] == read.text ? read.text : texts[i];
                }
                if (const std::optional<FindStart> waiting = std::exchange(m_findWaiting, std::nullopt))
                    refreshFind(*waiting);
            },
            Qt::QueuedConnection);
    });
}

void ConversationView::refreshFind(FindStart start)
{
    const QString query = m_taskID ? m_model.query().trimmed() : QString();
    const bool keep = start == FindStart::keep && m_currentMatch >= 0;
    const Match before = keep ? m_matches[size_t(m_currentMatch)] : Match();
    const bool hadMatches = !m_matches.empty();
    m_findQuery = query;
    m_matches.clear();
    m_currentMatch = -1;
    m_matchDue = false;
    if (query.isEmpty()) {
        m_findBar->hide();
        if (hadMatches)
            viewport()->update();
        return;
    }

    qsizetype unread = 0;
    for (int row = 0; row < messageCount(); ++row)
        unread += !m_shown[size_t(row)] && !m_bubbles[size_t(row)];
    if (unread >= textsReadOnTheSpot) {
        // A task opening or a new search decides where to start; new messages do not.
        if (start != FindStart::keep || !m_findWaiting)
            m_findWaiting = start;
        readShownTexts();
        m_findBar->setSearching();
        placeFindBar();
        viewport()->update();
        return;
    }

    const TextFinder finder(query);
    for (int row = 0; row < messageCount(); ++row) {
        for (const TextFinder::Range &range : finder.find(shownTextFor(row)))
            m_matches.push_back({ row, range });
    }

    if (!m_matches.empty()) {
        if (keep) {
            // The same place if it is still found, else the next one after it.
            const auto next = std::lower_bound(
                m_matches.begin(), m_matches.end(), before, [](const Match &a, const Match &b) {
                    return std::pair(a.row, a.range.from) < std::pair(b.row, b.range.from);
                });
            m_currentMatch
                = next == m_matches.end() ? int(m_matches.size()) - 1 : int(next - m_matches.begin());
        } else {
            // From the top of the view on, round to the first.
            const int firstRow = start == FindStart::fromView ? qMax(0, rowAt(m_top)) : 0;
            const auto shown = std::find_if(m_matches.begin(), m_matches.end(),
                [firstRow](const Match &match) { return match.row >= firstRow; });
            m_currentMatch = shown == m_matches.end() ? 0 : int(shown - m_matches.begin());
        }
    }
    m_findBar->setPosition(m_currentMatch, int(m_matches.size()));
    placeFindBar();
    // New messages alone never move the view.
    if (start != FindStart::keep && m_currentMatch >= 0)
        revealCurrentMatch();
    viewport()->update();
}

void ConversationView::stepMatch(bool forward)
{
    if (m_matches.empty())
        return;
    const int count = int(m_matches.size());
    m_currentMatch = m_currentMatch < 0 ? (forward ? 0 : count - 1)
                                        : (m_currentMatch + (forward ? 1 : count - 1)) % count;
    m_findBar->setPosition(m_currentMatch, count);
    placeFindBar();
    revealCurrentMatch();
}

TextMarks ConversationView::marksOf(int row, int selectionFrom, int selectionTo) const
{
    TextMarks marks = TextMarks::selection(selectionFrom, selectionTo);
    if (m_matches.empty())
        return marks;
    const auto byRow = [](const Match &match, int value) { return match.row < value; };
    auto it = std::lower_bound(m_matches.begin(), m_matches.end(), row, byRow);
    const auto first = it;
    for (; it != m_matches.end() && it->row == row; ++it) {
        if (it - m_matches.begin() == m_currentMatch)
            marks.current = int(it - first);
        marks.matches.append(it->range);
    }
    return marks;
}

QList<QRectF> ConversationView::currentMatchRects() const
{
    if (m_currentMatch < 0)
        return {};
    const Match &current = m_matches[size_t(m_currentMatch)];
    const MessageRow *made = bubble(current.row);
    if (!made)
        return {};
    QList<QRectF> rects = made->text().rangeRects(current.range.from, current.range.to);
    for (QRectF &rect : rects)
        rect.translate(textOriginOf(current.row));
    return rects;
}

void ConversationView::revealCurrentMatch()
{
    // Before the view shows, its rows have no place to scroll to yet.
    m_matchDue = !isVisible() || viewport()->width() <= 0;
    if (m_matchDue || m_currentMatch < 0)
        return;
    // Clear of the find bar over the top edge.
    reveal(m_matches[size_t(m_currentMatch)].row, [this] { return currentMatchRects(); },
        m_findBar->geometry().bottom() + 8 - viewport()->y());
}

void ConversationView::placeFindBar()
{
    if (m_findQuery.isEmpty() || !m_taskID) {
        m_findBar->hide();
        return;
    }
    // Over the top edge, at the column's right, like the latest button below.
    const QRect area = viewport()->geometry();
    const int right = qMin(area.left() + contentLeft() + bubbleWidth(), area.right() - 8);
    m_findBar->move(right - m_findBar->width(), area.top() + 10);
    m_findBar->show();
    m_findBar->raise();
}
