/*
 * Shows the selected task's messages as one scrollable column, followed by tail rows for a live
 * reply, a waiting spinner, a problem or resume button, and an end marker. Model signals lead to
 * sync(), which compares the model with the kept copy and updates the row vectors; prepare() then
 * replaces estimated heights near the viewport with measured ones and settles the scroll position.
 * Painting, hit testing and selection read the same rows. m_heights, m_exact and m_tops are
 * indexed by row, so takeMessages() must be followed by rebuildTail() before they are read.
 */
#include "ConversationView.h"

#include "ConversationAccessible.h"
#include "ScrollIndicator.h"
#include "Theme.h"
#include "model/AppModel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int spinnerSide = 16;
constexpr int waitingSpacing = 10;
constexpr qreal waitingSize = 13;
constexpr qreal resumeSize = 13;

// The shown text of a message whose bubble was never made.
QString shownTextOf(const Message &message)
{
    // A user's text is shown as typed; other text goes through the Markdown renderer and falls
    // back to its source when that gives no result.
    if (message.role == Message::Role::user)
        return message.text;
    const std::optional<InlineMarkdown::Result> rendered = InlineMarkdown::render(message.text);
    return rendered ? rendered->text : message.text;
}
} // namespace

ConversationView::ConversationView(AppModel &model, const QList<TaskSkill> &catalog, QWidget *parent)
    : QAbstractScrollArea(parent), m_model(model), m_catalog(catalog)
{
    // The static makes the installation happen once per process, however many views are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ConversationAccessible::factory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // A set of ids lets the height estimates test whether a message's skill is known without
    // searching the catalog for each message.
    for (const TaskSkill &skill : catalog)
        m_skillIDs.insert(skill.id);
    setFrameShape(QFrame::NoFrame);
    // Rows are laid out to the viewport's width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over a link.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    verticalScrollBar()->setSingleStep(48);
    ScrollIndicator::apply(this);

    // A child of the view, not of the viewport, so that assistive technology
    // finds it among the conversation's items.
    m_resume = new QPushButton(this);
    m_resume->setFont(Theme::font(resumeSize));
    m_resume->hide();
    connect(m_resume, &QPushButton::clicked, &m_model, &AppModel::retry);

    m_spinner.setInterval(80);
    // Twelve steps of 80 ms make one turn in just under a second. Only the waiting row is
    // repainted, clipped to the viewport, so the messages are not drawn again for each step.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        for (int row = 0; row < rowCount(); ++row) {
            if (m_rows[size_t(row)] == RowKind::waiting)
                viewport()->update(rowRect(row).adjusted(0, 0, 0, 0).intersected(viewport()->rect()));
        }
    });

    // Four signals share one slot because sync() works out for itself what changed; a call that
    // finds nothing new returns early.
    connect(&m_model, &AppModel::dataChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::selectionChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::runsChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::liveRepliesChanged, this, &ConversationView::sync);
    // Picks up a task that was already selected before the connections were made.
    sync();
}

ConversationView::~ConversationView() = default;

// --- Following the model -------------------------------------------------------

void ConversationView::sync()
{
    const std::optional<TaskDocument> task = m_model.task();
    if (!task) {
        // Clears the state once, when a shown task goes away; further calls without a task do
        // nothing.
        if (m_taskID) {
            m_taskID.reset();
            m_messages.clear();
            m_bubbles.clear();
            m_live.reset();
            m_problem.reset();
            m_rows.clear();
            m_heights.clear();
            m_exact.clear();
            // One entry of 0 keeps the rule that m_tops has one more entry than there are rows,
            // the last being the total height.
            m_tops.assign(1, 0);
            m_liveText.clear();
            m_anchor = m_cursor = {};
            m_resume->hide();
            m_spinner.stop();
            viewport()->update();
            announceRows();
        }
        return;
    }
    const bool running = m_model.isRunning(task->id);
    // A live text counts only while the task runs, so a leftover one is treated as empty.
    const QString live = running ? m_model.liveReplies().value(task->id) : QString();

    // Another task shares no rows with the shown one, so everything is rebuilt and the view goes
    // to its end.
    if (m_taskID != task->id) {
        resetTask(*task);
        rebuildTail(*task, running, live);
        m_latestDue = true;
        prepare();
        viewport()->update();
        announceRows();
        return;
    }

    // Implicitly shared lists that still point at the same data are equal without a comparison of
    // every message; the full comparison runs only when the pointers differ.
    const bool sameMessages = task->messages.size() == m_messages.size()
        && (task->messages.constData() == m_messages.constData() || task->messages == m_messages);
    // The first live text replaces the waiting row with a live row, which needs rebuildTail() and
    // not just updateLive().
    const bool firstText = m_liveText.isEmpty() && !live.isEmpty();
    const std::optional<QString> problem
        = task->problem && !task->problem->isEmpty() ? task->problem : std::nullopt;
    // An empty problem text was turned into no problem above, to match m_problem, which exists
    // only for a text that is not empty.
    const bool sameProblem
        = (m_problem ? std::optional<QString>(m_problem->source()) : std::nullopt) == problem;
    // Each condition here can change which tail rows exist or what they show. When all hold, the
    // row list stays as it is and a growing reply takes the short path through updateLive().
    if (sameMessages && sameProblem && running == m_running && live.isEmpty() == m_liveText.isEmpty()
        && resumeTitle(*task, running) == m_resumeTitle) {
        // Nothing of ours changed but perhaps the live text.
        if (live != m_liveText)
            updateLive(live);
        return;
    }
    const bool countChanged = task->messages.size() != m_messages.size();
    if (!sameMessages)
        takeMessages(task->messages);
    rebuildTail(*task, running, live);
    // Scrolls to the end when the number of messages changes or a reply starts, but not for each
    // later piece of a reply, so a reader who scrolled up is left alone.
    if (countChanged || firstText)
        m_latestDue = true;
    prepare();
    viewport()->update();
    announceRows();
}

void ConversationView::resetTask(const TaskDocument &task)
{
    m_taskID = task.id;
    m_messages = task.messages;
    m_bubbles.clear();
    m_bubbles.resize(size_t(m_messages.size()));
    m_live.reset();
    m_liveText.clear();
    m_anchor = m_cursor = {};
    // Marks the rows as unmeasured: rebuildTail() skips its measuring, and prepare() sees a
    // different width and runs measureAll(). Heights left from the previous task are replaced
    // there.
    m_width = -1;
    m_top = 0;
}

// Matches the new list against the old by id and carries over each equal message's bubble, height
// and exactness, so that a change to one message does not lay out the others again. It leaves the
// vectors at message length, without the tail rows.
void ConversationView::takeMessages(const QList<Message> &messages)
{
    // Bubbles of unchanged messages are kept, wherever they moved.
    QHash<QUuid, qsizetype> before;
    before.reserve(m_messages.size());
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        before.insert(m_messages[i].id, i);
    std::vector<std::unique_ptr<MessageRow>> bubbles(size_t(messages.size()));
    std::vector<int> heights(size_t(messages.size()), 0);
    std::vector<char> exact(size_t(messages.size()), 0);
    bool shifted = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto found = before.constFind(messages[i].id);
        // The same id with other content counts as new, since its old bubble would show the old
        // text.
        if (found == before.cend() || m_messages[*found] != messages[i]) {
            shifted = true;
            continue;
        }
        shifted = shifted || *found != i;
        bubbles[size_t(i)] = std::move(m_bubbles[size_t(*found)]);
        heights[size_t(i)] = m_heights[size_t(*found)];
        exact[size_t(i)] = m_exact[size_t(*found)];
    }
    // A selection stays only while the rows it covers are where they were.
    if (shifted || m_anchor.row >= messages.size() || m_cursor.row >= messages.size())
        m_anchor = m_cursor = {};
    // Replaced only after the loop, which still compares against the old list and uses its
    // indices.
    m_messages = messages;
    m_bubbles = std::move(bubbles);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // An exact height is kept. Others get an estimate until prepare() reaches them, and with
        // no width yet the estimate is left to measureAll().
        if (!exact[size_t(i)] && m_width > 0) {
            const Message &message = messages[i];
            heights[size_t(i)] = MessageRow::estimateHeight(
                message, m_width, message.skillID && m_skillIDs.contains(*message.skillID));
        }
    }
    m_heights = std::move(heights);
    m_exact = std::move(exact);
}

// Rebuilds the rows below the messages in a fixed order: live or waiting, then resume, then
// latest. Expects m_messages and the leading message entries of m_heights and m_exact to be up to
// date already.
void ConversationView::rebuildTail(const TaskDocument &task, bool running, const QString &live)
{
    m_service = task.service;
    m_running = running;
    const size_t messageCount = size_t(m_messages.size());
    std::vector<RowKind> tail;
    if (running) {
        if (!live.isEmpty()) {
            tail.push_back(RowKind::live);
            // An existing live bubble is given the new text instead of being replaced.
            if (!m_live) {
                Message message;
                message.role = Message::Role::assistant;
                message.service = task.service;
                message.text = live;
                m_live = std::make_unique<MessageRow>(message, m_catalog);
            } else {
                m_live->setText(live);
            }
        } else {
            tail.push_back(RowKind::waiting);
        }
    }
    // Drops the live bubble once there is no text, so the next reply starts with a fresh one.
    if (live.isEmpty())
        m_live.reset();
    m_liveText = live;

    const QString button = resumeTitle(task, running);
    if (task.problem && !task.problem->isEmpty()) {
        // The block is made again only for a different text.
        if (!m_problem || m_problem->source() != *task.problem) {
            m_problem = std::make_unique<TextBlock>(TextBlock::Kind::verbatim, Theme::font(resumeSize));
            m_problem->setText(*task.problem);
        }
        // One resume row carries the problem text, the button or both. A problem gets its row even
        // when resumeTitle() gives no button.
        tail.push_back(RowKind::resume);
    } else {
        m_problem.reset();
        if (!button.isEmpty())
            tail.push_back(RowKind::resume);
    }
    m_resumeTitle = button;
    m_resume->setText(button);
    m_resume->setVisible(!button.isEmpty());
    // The button belongs to no layout, so its size has to follow its title here.
    if (!button.isEmpty())
        m_resume->resize(m_resume->sizeHint());
    // Always present, so the row list is not empty while a task is shown.
    tail.push_back(RowKind::latest);

    const bool waiting = std::find(tail.begin(), tail.end(), RowKind::waiting) != tail.end();
    if (waiting && !m_spinner.isActive())
        m_spinner.start();
    else if (!waiting)
        m_spinner.stop();

    // Keep the selection only if it lies in the messages.
    if (m_anchor.row >= int(messageCount) || m_cursor.row >= int(messageCount)) {
        // m_rows still holds the old rows here, which is what the anchor refers to. A selection
        // that starts in the live row survives if the new tail begins with a live row too.
        const bool liveSelected = m_anchor.row >= 0 && m_anchor.row < int(m_rows.size())
            && m_rows[size_t(m_anchor.row)] == RowKind::live && !tail.empty()
            && tail.front() == RowKind::live;
        if (!liveSelected)
            m_anchor = m_cursor = {};
    }

    m_rows.resize(messageCount);
    std::fill(m_rows.begin(), m_rows.end(), RowKind::message);
    m_rows.insert(m_rows.end(), tail.begin(), tail.end());
    // Only message entries keep their values in a meaningful way; the tail's heights are measured
    // again below, as their kinds may have changed.
    m_heights.resize(m_rows.size(), 0);
    m_exact.resize(m_rows.size(), 0);
    if (m_width > 0) {
        for (size_t row = messageCount; row < m_rows.size(); ++row)
            m_heights[row] = rowHeight(int(row));
    }
    recomputeTops(messageCount);
    updateScrollRange();
    placeResumeButton();
}

// Decides the button's title, empty meaning no button. It appears only when the last message is
// the user's, which means no answer followed. A problem takes precedence over a running state;
// without one, a running task has no button. A pending id selects the waiting title in both cases.
QString ConversationView::resumeTitle(const TaskDocument &task, bool running)
{
    const bool lastIsUser = !task.messages.isEmpty() && task.messages.last().role == Message::Role::user;
    if (!lastIsUser)
        return {};
    const QString wait = QStringLiteral("继续等待");
    if (task.problem && !task.problem->isEmpty())
        return task.pendingWorkBuddyID ? wait : QStringLiteral("重新发送");
    if (running)
        return {};
    return task.pendingWorkBuddyID ? wait : QStringLiteral("继续执行");
}

// Updates the live row alone while a reply grows, without touching the other rows' layouts. It
// returns without effect when no live row exists.
void ConversationView::updateLive(const QString &text)
{
    int row = -1;
    for (size_t i = size_t(m_messages.size()); i < m_rows.size(); ++i) {
        if (m_rows[i] == RowKind::live)
            row = int(i);
    }
    if (!m_live || row < 0)
        return;
    m_live->setText(text);
    // Set before the announcement, because the accessibility event carries m_liveText.
    m_liveText = text;
    announceLiveText(row);
    // With no width yet there is no layout to correct; prepare() measures the row later.
    if (m_width <= 0)
        return;
    // Taken before the height changes, since its top is where repainting has to begin.
    const QRect before = rowRect(row);
    const int height = m_live->layout(m_width);
    ++m_layoutsBuilt;
    // Most often the new text still fits the last line, so repainting this one row is enough.
    if (height == m_heights[size_t(row)]) {
        viewport()->update(before.intersected(viewport()->rect()));
        return;
    }
    // Taller: what lies below moves down; nothing above moves, nor does the view.
    m_heights[size_t(row)] = height;
    recomputeTops(size_t(row));
    updateScrollRange();
    placeResumeButton();
    viewport()->update(
        QRect(0, before.top(), viewport()->width(), viewport()->height()).intersected(viewport()->rect()));
}

void ConversationView::announceRows()
{
    // Counts up even when no assistive technology listens; only the event is skipped then.
    ++m_rowsGeneration;
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void ConversationView::announceLiveText(int row)
{
    if (!QAccessible::isActive())
        return;
    // The cast is unchecked and relies on the factory installed in the constructor giving a
    // ConversationAccessible for this view.
    auto *conversation = static_cast<ConversationAccessible *>(QAccessible::queryAccessibleInterface(this));
    QAccessibleInterface *item = conversation ? conversation->rowItem(row) : nullptr;
    if (!item)
        return;
    QAccessibleValueChangeEvent value(item, m_liveText);
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent description(item, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

// Gives speaker, text and detail of a row without making a bubble for it, so reading out a long
// conversation does not build its layouts. at() throws for a row out of range.
ConversationView::Spoken ConversationView::spokenRow(int row) const
{
    switch (m_rows.at(size_t(row))) {
    case RowKind::message:
    case RowKind::live: {
        const bool live = m_rows[size_t(row)] == RowKind::live;
        const Message &message = live ? m_live->message() : m_messages[row];
        const MessageRow *made = live ? m_live.get() : m_bubbles[size_t(row)].get();
        Spoken spoken { MessageRow::speakerOf(message),
            made ? made->text().shownText() : shownTextOf(message), {} };
        QStringList details;
        // An id that is not in the catalog adds no title. The title comes first, then the file
        // names, one to a line.
        for (const TaskSkill &skill : m_catalog) {
            if (message.skillID && skill.id == *message.skillID) {
                details.append(skill.title);
                break;
            }
        }
        for (const AttachedText &file : message.files)
            details.append(file.name);
        spoken.detail = details.join(QLatin1Char('\n'));
        return spoken;
    }
    case RowKind::waiting:
        return { waitingText(), {}, {} };
    case RowKind::resume:
        return { m_problem ? m_problem->source() : QString(), {}, {} };
    case RowKind::latest:
        break;
    }
    return {};
}

// --- Geometry ------------------------------------------------------------------

int ConversationView::bubbleWidth() const
{
    // At least 1 even in a tiny viewport, so that m_width > 0 can stand for "has been measured".
    return qMax(1, qMin(viewport()->width(), maxWidth) - 2 * padding);
}

int ConversationView::contentLeft() const
{
    // Centres the column: the space left beside it is halved, then the padding is added. In a
    // viewport of at most maxWidth the first part is 0.
    const int column = qMin(viewport()->width(), maxWidth);
    return (viewport()->width() - column) / 2 + padding;
}

// Message rows return the stored height, estimated or exact, while the other kinds are measured on
// the spot. A live or problem row is laid out at m_width here, so the width must be set before the
// call.
int ConversationView::rowHeight(int row)
{
    switch (m_rows[size_t(row)]) {
    case RowKind::message:
        return m_heights[size_t(row)];
    case RowKind::live:
        ++m_layoutsBuilt;
        return m_live->layout(m_width);
    case RowKind::waiting:
        return qMax(spinnerSide, QFontMetrics(Theme::font(waitingSize)).height());
    case RowKind::resume: {
        int height = m_problem ? m_problem->layout(m_width) : 0;
        // The gap is added only between a problem text and a button, not above a button that
        // stands alone.
        if (!m_resumeTitle.isEmpty())
            height += (m_problem ? resumeSpacing : 0) + m_resume->sizeHint().height();
        return height;
    }
    case RowKind::latest:
        return 1;
    }
    return 0;
}

// Starts over for a new width: messages get estimates and lose their exact mark, so the cost of
// laying out a long conversation is put off until prepare() needs a row.
void ConversationView::measureAll()
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row] == RowKind::message) {
            const Message &message = m_messages[qsizetype(row)];
            m_exact[row] = 0;
            m_heights[row] = MessageRow::estimateHeight(
                message, m_width, message.skillID && m_skillIDs.contains(*message.skillID));
        } else {
            m_heights[row] = rowHeight(int(row));
        }
    }
    recomputeTops(0);
}

// Recomputes the tops from one row on; the top and height just before it must be right already.
// Were padding 10 and spacing 5, heights 20, 30 and 1 would give tops 10, 35 and 70 and a final
// entry of 81, the total height with the lower padding.
void ConversationView::recomputeTops(size_t from)
{
    m_tops.resize(m_rows.size() + 1);
    if (m_rows.empty()) {
        m_tops[0] = 0;
        return;
    }
    from = std::min(from, m_rows.size() - 1);
    int y = from == 0 ? padding : m_tops[from - 1] + m_heights[from - 1] + spacing;
    for (size_t row = from; row < m_rows.size(); ++row) {
        m_tops[row] = y;
        y += m_heights[row] + (row + 1 < m_rows.size() ? spacing : 0);
    }
    m_tops[m_rows.size()] = y + padding;
}

MessageRow &ConversationView::messageBubble(int row)
{
    std::unique_ptr<MessageRow> &bubble = m_bubbles[size_t(row)];
    if (!bubble)
        bubble = std::make_unique<MessageRow>(m_messages[row], m_catalog);
    return *bubble;
}

// Maps a content coordinate to a row, or -1 without rows. A gap belongs to the row above it, and
// points outside the column go to the first or last row. With tops 10, 35 and 70, 5 and 34 give
// row 0, 35 gives row 1 and 500 gives row 2.
int ConversationView::rowAt(int y) const
{
    if (m_rows.empty())
        return -1;
    // The last entry is the total height, not a row, so the search leaves it out.
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return int(std::max<std::ptrdiff_t>(0, (after - m_tops.begin()) - 1));
}

QRect ConversationView::rowRect(int row) const
{
    // In viewport coordinates: the content top less the scroll position, which is negative for
    // rows scrolled out above.
    return { contentLeft(), m_tops[size_t(row)] - m_top, bubbleWidth(), m_heights[size_t(row)] };
}

// Null for a message whose bubble has not been made yet and for rows that are not bubbles.
const MessageRow *ConversationView::bubble(int row) const
{
    if (m_rows.at(size_t(row)) == RowKind::live)
        return m_live.get();
    if (m_rows.at(size_t(row)) == RowKind::message)
        return m_bubbles[size_t(row)].get();
    return nullptr;
}

int ConversationView::bubblesMade() const
{
    return int(
        std::count_if(m_bubbles.begin(), m_bubbles.end(), [](const auto &bubble) { return bool(bubble); }));
}

QString ConversationView::waitingText() const
{
    return m_service.rawValue() + QStringLiteral(" 正在处理…");
}

int ConversationView::maximumScroll() const
{
    return qMax(0, (m_tops.empty() ? 0 : m_tops.back()) - viewport()->height());
}

// Makes the heights around the viewport exact while what the reader sees stays in place. Replacing
// an estimate moves the rows below it, which may bring other unmeasured rows near, so the work is
// repeated until a pass changes no height. Runs after changes to the rows, the scroll position or
// the viewport's size.
void ConversationView::prepare()
{
    if (m_rows.empty() || viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    const int width = bubbleWidth();
    const int height = viewport()->height();
    if (width != m_width) {
        const int anchorRow = rowAt(m_top);
        // Remembers how far the view had gone into its top row, since the row's position changes
        // with the width. The offset is later limited to the row's new height.
        const int offset = anchorRow >= 0 && m_width > 0 ? m_top - m_tops[size_t(anchorRow)] : 0;
        m_width = width;
        measureAll();
        if (anchorRow >= 0)
            m_top = m_tops[size_t(anchorRow)] + qMin(offset, m_heights[size_t(anchorRow)]);
    }
    // A hidden view keeps m_latestDue set, so the jump to the end happens when showEvent() calls
    // this again.
    const bool latest = m_latestDue && isVisible();
    // Rows measured once are skipped in later passes; the bound of 16 limits the work in any case.
    for (int pass = 0; pass < 16; ++pass) {
        if (latest)
            m_top = maximumScroll();
        m_top = qBound(0, m_top, maximumScroll());
        const int anchorRow = rowAt(m_top);
        const int offset = m_top - m_tops[size_t(anchorRow)];
        size_t firstChanged = m_rows.size();
        // Covers half a viewport above and below the visible part, so that short scrolls meet
        // finished rows. With a height of 800 and m_top at 1000, that is the content from 600 to
        // 2200.
        for (int row = rowAt(qMax(0, m_top - height / 2));
             row >= 0 && row < rowCount() && m_tops[size_t(row)] < m_top + height + height / 2; ++row) {
            if (m_rows[size_t(row)] != RowKind::message || m_exact[size_t(row)])
                continue;
            const int measured = messageBubble(row).layout(m_width);
            ++m_layoutsBuilt;
            m_exact[size_t(row)] = 1;
            if (measured != m_heights[size_t(row)]) {
                m_heights[size_t(row)] = measured;
                // The tops stay as they were during the pass and are recomputed once afterwards,
                // from the first changed row.
                firstChanged = std::min(firstChanged, size_t(row));
            }
        }
        if (firstChanged == m_rows.size())
            break;
        recomputeTops(firstChanged);
        // Puts the same row back under the upper edge, at the same depth. When going to the end,
        // the next pass sets the position anyway.
        if (!latest)
            m_top = m_tops[size_t(anchorRow)] + qMin(offset, m_heights[size_t(anchorRow)]);
    }
    if (latest) {
        // The last pass may have changed heights, so the end is looked up once more.
        m_top = maximumScroll();
        m_latestDue = false;
    }
    updateScrollRange();
    placeResumeButton();
}

void ConversationView::setTop(int top)
{
    m_top = qBound(0, top, maximumScroll());
    prepare();
    viewport()->update();
}

void ConversationView::updateScrollRange()
{
    // Changing the bar calls scrollContentsBy(), which would run prepare() and come back here; the
    // flag stops that loop.
    m_settingScroll = true;
    QScrollBar *bar = verticalScrollBar();
    // The range comes first, because setValue() limits the value to the current range.
    bar->setRange(0, maximumScroll());
    bar->setPageStep(viewport()->height());
    bar->setValue(m_top);
    m_settingScroll = false;
}

void ConversationView::placeResumeButton()
{
    if (m_resumeTitle.isEmpty())
        return;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row] != RowKind::resume)
            continue;
        const int problemHeight = m_problem ? m_problem->height() + resumeSpacing : 0;
        // The button is a child of the view while the rows are in viewport coordinates, so the
        // viewport's own position is added.
        m_resume->move(viewport()->geometry().topLeft()
            + QPoint(contentLeft(), m_tops[row] - m_top + problemHeight));
    }
}

// The distances are ignored: the bar's value is the new position, and the whole viewport is
// repainted because prepare() may shift rows.
void ConversationView::scrollContentsBy(int, int)
{
    if (m_settingScroll)
        return;
    m_top = verticalScrollBar()->value();
    prepare();
    viewport()->update();
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    prepare();
}

void ConversationView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    prepare();
}

// --- Painting ------------------------------------------------------------------

void ConversationView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect clip = event->rect();
    if (m_rows.empty() || m_width <= 0) {
        // Sent on this early exit too, so a paint without rows also reports its frame.
        emit framePainted();
        return;
    }
    const int left = contentLeft();
    // Starts at the row under the clip's upper edge and stops below its lower edge, so the cost
    // depends on the visible rows and not on the conversation's length.
    for (int row = rowAt(clip.top() + m_top); row >= 0 && row < rowCount(); ++row) {
        const int top = m_tops[size_t(row)] - m_top;
        if (top > clip.bottom())
            break;
        const QRect rect(left, top, m_width, m_heights[size_t(row)]);
        if (!rect.intersects(clip) && rect.height() > 0)
            continue;
        const auto [from, to] = selectionIn(row);
        switch (m_rows[size_t(row)]) {
        case RowKind::message: {
            MessageRow &bubble = messageBubble(row);
            if (!bubble.isLaidOut(m_width)) {
                // Scrolled faster than prepare() ran; its height is fixed up next time.
                bubble.layout(m_width);
                ++m_layoutsBuilt;
            }
            bubble.paint(painter, rect.topLeft(), clip, from, to);
            break;
        }
        case RowKind::live:
            m_live->paint(painter, rect.topLeft(), clip, from, to);
            break;
        case RowKind::waiting:
            paintWaiting(painter, rect);
            break;
        case RowKind::resume:
            if (m_problem)
                m_problem->paint(painter, rect.topLeft(), clip, Theme::error(), from, to);
            break;
        case RowKind::latest:
            break;
        }
    }
    emit framePainted();
}

void ConversationView::paintWaiting(QPainter &painter, const QRect &rect) const
{
    // An indeterminate spinner: twelve spokes, the brightest one turning.
    const QRectF spinner(
        rect.left(), rect.top() + (rect.height() - spinnerSide) / 2.0, spinnerSide, spinnerSide);
    painter.save();
    painter.translate(spinner.center());
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour = Theme::secondary();
        // The opacity runs from 0.25 to 1 over the spokes. At step 0 spoke 11 is brightest; at
        // step 1 spoke 0 gives (0 - 1 + 12) % 12 = 11 and takes over. Adding 12 keeps the
        // remainder from being negative.
        colour.setAlphaF(float(0.25 + 0.75 * (((spoke - m_spinnerStep + 12) % 12) / 11.0)));
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -spinnerSide * 0.26), QPointF(0, -spinnerSide * 0.48));
        // Twelve turns of 30 degrees fill the circle; each spoke is drawn straight up in the
        // turned coordinates.
        painter.rotate(30);
    }
    painter.restore();
    const QFont font = Theme::font(waitingSize);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(Theme::secondary());
    const int x = int(spinner.right()) + waitingSpacing;
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
        metrics.elidedText(waitingText(), Qt::ElideRight, rect.right() - x));
}

// --- Selection, links and copying ----------------------------------------------------

const TextBlock *ConversationView::textOf(int row) const
{
    switch (m_rows[size_t(row)]) {
    case RowKind::message:
        return m_bubbles[size_t(row)] ? &m_bubbles[size_t(row)]->text() : nullptr;
    case RowKind::live:
        return m_live ? &m_live->text() : nullptr;
    case RowKind::resume:
        return m_problem.get();
    default:
        return nullptr;
    }
}

QPoint ConversationView::textOriginOf(int row) const
{
    const QRect rect = rowRect(row);
    const RowKind kind = m_rows[size_t(row)];
    if (kind == RowKind::message || kind == RowKind::live)
        return rect.topLeft() + MessageRow::textOrigin();
    return rect.topLeft();
}

ConversationView::Position ConversationView::positionAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + m_top);
    if (row < 0)
        return {};
    const TextBlock *text = textOf(row);
    if (!text)
        return { row, 0 };
    // In the gap below a row the position is the end of its text, so a drag that ends there takes
    // in the last line.
    if (point.y() + m_top >= m_tops[size_t(row)] + m_heights[size_t(row)])
        return { row, text->length() };
    return { row, text->offsetAt(QPointF(point - textOriginOf(row))) };
}

std::optional<QUrl> ConversationView::linkAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + m_top);
    if (row < 0)
        return std::nullopt;
    const TextBlock *text = textOf(row);
    return text ? text->linkAt(QPointF(point - textOriginOf(row))) : std::nullopt;
}

// Sorting both ends makes a drag upwards work like one downwards. From row 1 offset 5 to row 3
// offset 2, row 1 gives 5 to INT_MAX, row 2 gives 0 to INT_MAX and row 3 gives 0 to 2. INT_MAX
// means "to the end", and rowText() limits it to the text's length.
std::pair<int, int> ConversationView::selectionIn(int row) const
{
    const Position first = std::min(m_anchor, m_cursor);
    const Position last = std::max(m_anchor, m_cursor);
    if (first == last || first.row < 0 || row < first.row || row > last.row)
        return { 0, 0 };
    return { row == first.row ? first.offset : 0, row == last.row ? last.offset : INT_MAX };
}

QString ConversationView::rowText(int row, int from, int to) const
{
    if (const TextBlock *text = textOf(row))
        return text->shownText(from, qMin(to, text->length()));
    // A selected message may have no bubble yet; its text is worked out directly, so copying does
    // not leave it out.
    if (m_rows[size_t(row)] == RowKind::message) {
        const QString shown = shownTextOf(m_messages[row]);
        return shown.mid(from, qMin(to, int(shown.size())) - from);
    }
    return {};
}

QString ConversationView::selectedText() const
{
    const Position first = std::min(m_anchor, m_cursor);
    const Position last = std::max(m_anchor, m_cursor);
    if (first == last || first.row < 0)
        return {};
    QStringList parts;
    for (int row = first.row; row <= last.row && row < rowCount(); ++row) {
        const auto [from, to] = selectionIn(row);
        const QString part = rowText(row, from, to);
        // Waiting and latest rows give no text and must not add blank lines between the parts.
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("\n\n"));
}

void ConversationView::copy() const
{
    const QString text = selectedText();
    // Leaves the clipboard as it was when nothing is selected.
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
}

void ConversationView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The link is only remembered here; it opens on release, once it is clear that the press was
    // not a drag.
    m_pressedLink = linkAt(event->position().toPoint());
    m_anchor = m_cursor = positionAt(event->position().toPoint());
    m_selecting = true;
    viewport()->update();
}

void ConversationView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (!m_selecting) {
        viewport()->setCursor(linkAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    // Dragging past an edge scrolls that way.
    if (point.y() < 0)
        setTop(m_top + point.y());
    else if (point.y() > viewport()->height())
        setTop(m_top + point.y() - viewport()->height());
    // Looked up after scrolling, because other rows may now lie under the pointer. A pointer 20
    // pixels above the viewport moves the view up by 20 for each move event.
    const Position position = positionAt(point);
    if (position != m_cursor) {
        m_cursor = position;
        viewport()->update();
    }
}

void ConversationView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    const std::optional<QUrl> link = linkAt(event->position().toPoint());
    // Opens a link only for a plain click: nothing selected, pressed and released on the same
    // link, and a URL that isOpenable() accepts. Equality with m_pressedLink also ensures that
    // link holds a value.
    if (m_anchor == m_cursor && m_pressedLink && link == m_pressedLink && InlineMarkdown::isOpenable(*link))
        QDesktopServices::openUrl(*link);
    m_pressedLink.reset();
    // The X11 primary selection gets what was selected with the mouse.
    const QString text = selectedText();
    if (!text.isEmpty() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(text, QClipboard::Selection);
}

void ConversationView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        // Accepted even when nothing is selected, so the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ConversationView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("复制"), this, &ConversationView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(!selectedText().isEmpty());
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}
