/*
 * Turns model changes into a column of rows and keeps heights, selection, live reply and
 * accessibility in step with it. The data, selection, run and live signals lead to sync, which
 * picks the cheapest path: clear everything, start a different task, redraw just the live bubble,
 * or take the new messages and rebuild the rows after them. m_rows, m_heights and m_exact run in
 * parallel with the messages first, so resetTask and takeMessages, which leave them incomplete,
 * must be followed by rebuildTail before rows are read. prepare and announceRows come after that,
 * once the rows are settled.
 */
#include "ui/conversation/ConversationView.h"

#include "ui/conversation/FindBar.h"
#include "ui/conversation/LatestButton.h"

#include "model/AppModel.h"
#include "ui/conversation/ConversationAccessible.h"
#include "ui/style/ScrollIndicator.h"
#include "ui/style/Theme.h"

#include <QAccessible>
#include <QPushButton>
#include <QScopeGuard>
#include <algorithm>
#include <limits>

namespace {
constexpr qreal resumeSize = 13;

// The live bubble's reasoning: counting while the model thinks, its duration
// once the answer has begun.
void showThinking(MessageRow &row, const LiveThinking &thinking)
{
    // The recorded count is divided by 1000 for the row, so 2500 is passed on as 2.5.
    if (thinking.thought)
        row.setThinking(thinking.reasoning, std::nullopt, double(thinking.thought->count()) / 1000.0);
    else
        row.setThinking(thinking.reasoning, thinking.since, std::nullopt);
}
} // namespace

// The shown text of a message whose bubble was never made.
QString ConversationView::shownTextOf(const Message &message)
{
    // What a user wrote is not parsed as Markdown, so the shown text and the source are the same.
    if (message.role == Message::Role::user)
        return message.text;
    const std::optional<QList<MarkdownDocument::Block>> blocks = MarkdownDocument::parse(message.text);
    // When parsing yields nothing, the source text stands in.
    return blocks ? MarkdownDocument::shownText(*blocks) : message.text;
}

ConversationView::ConversationView(AppModel &model, const QList<TaskSkill> &catalog, QWidget *parent)
    : QAbstractScrollArea(parent), m_model(model), m_catalog(catalog)
{
    // The initialiser of a local static runs on the first construction only, so later views do not
    // install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ConversationAccessible::factory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Height estimates ask whether a message's skill is known; the set answers without walking the
    // catalog for each message.
    for (const TaskSkill &skill : catalog)
        m_skillIDs.insert(skill.id);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    m_copiedFeedback.setSingleShot(true);
    m_copiedFeedback.setInterval(1500);
    connect(&m_copiedFeedback, &QTimer::timeout, this, [this] {
        // A row number names the same row only within one generation. If rows have changed since
        // the copy, the number is dropped without touching the row that now stands there.
        if (m_copiedGeneration == m_rowsGeneration && m_copiedRow >= 0 && m_copiedRow < rowCount()) {
            if (MarkdownLayout *document = markdownOf(m_copiedRow))
                document->setCopiedBlock(-1);
        }
        m_copiedRow = -1;
        m_copiedMessage.reset();
        viewport()->update();
    });
    setAutoFillBackground(false);
    // Reachable by Tab too: read, scrolled and copied from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(48);
    ScrollIndicator::apply(this);

    // A child of the view, not of the viewport, so that assistive technology
    // finds it among the conversation's items.
    m_resume = new QPushButton(this);
    m_resume->setFont(Theme::font(resumeSize));
    m_resume->hide();
    connect(m_resume, &QPushButton::clicked, &m_model, &AppModel::retry);
    m_configure = new QPushButton(QStringLiteral("打开配置"), this);
    m_configure->setFont(Theme::font(resumeSize));
    m_configure->resize(m_configure->sizeHint());
    m_configure->hide();
    connect(m_configure, &QPushButton::clicked, this, [this] {
        // rebuildTail fills the service only for a credential problem and shows the button only
        // then; the test guards the dereference.
        if (m_configureService)
            m_model.setSheet(AppModel::Sheet::configure(*m_configureService));
    });
    m_latest = new LatestButton(this);
    m_latest->hide();
    connect(m_latest, &QAbstractButton::clicked, this, &ConversationView::scrollToLatest);
    m_findBar = new FindBar(this);
    m_findBar->hide();
    connect(m_findBar, &FindBar::stepped, this, &ConversationView::stepMatch);

    m_liveRest.setSingleShot(true);
    // The end of a rest runs sync, which reads the model afresh. Text that arrived meanwhile needs
    // no queue: only its newest state is drawn.
    connect(&m_liveRest, &QTimer::timeout, this, &ConversationView::sync);
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms; step 11 is followed by 0.
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        for (int row = 0; row < rowCount(); ++row) {
            if (m_rows[size_t(row)] == RowKind::waiting)
                viewport()->update(rowRect(row).adjusted(0, 0, 0, 0).intersected(viewport()->rect()));
            // The seconds of a live reasoning count up: its header line alone repaints.
            if (m_rows[size_t(row)] == RowKind::live && liveIsThinking()) {
                // The header's rectangle is relative to the bubble's text, so the row's corner and
                // the text origin are added to reach viewport coordinates.
                const QRect header = m_live->thinking()->headerRect().translated(
                    rowRect(row).topLeft() + MessageRow::textOrigin());
                viewport()->update(header.intersected(viewport()->rect()));
            }
        }
    });

    connect(&m_model, &AppModel::dataChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::selectionChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::runsChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::liveRepliesChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::liveThinkingChanged, this, &ConversationView::sync);
    connect(&m_model, &AppModel::queryChanged, this, [this] { refreshFind(FindStart::fromView); });
    // A person who opens the search is about to type: be ready to find.
    connect(&m_model, &AppModel::searchVisibleChanged, this, [this] {
        if (m_model.searchVisible())
            readShownTexts();
    });
    connect(&m_model, &AppModel::runNotesChanged, this, [this] {
        for (int row = 0; row < rowCount(); ++row) {
            if (m_rows[size_t(row)] == RowKind::waiting)
                viewport()->update(rowRect(row).intersected(viewport()->rect()));
        }
    });
    // The signals report later changes only, so the state the model already has is taken over
    // here.
    sync();
}

ConversationView::~ConversationView()
{
    // Its answer, posted to this view, goes with it.
    if (m_shownReading.valid())
        m_shownReading.wait();
}

// --- Following the model -------------------------------------------------------

void ConversationView::sync()
{
    const std::optional<TaskDocument> task = m_model.task();
    if (!task) {
        // Clears once, on the way from a task to none. Further signals without a task then neither
        // repaint nor announce rows again.
        if (m_taskID) {
            m_taskID.reset();
            m_messages.clear();
            m_bubbles.clear();
            m_shown.clear();
            m_matches.clear();
            m_currentMatch = -1;
            m_findWaiting.reset();
            m_findBar->hide();
            m_live.reset();
            m_problem.reset();
            m_rows.clear();
            m_heights.clear();
            m_exact.clear();
            // m_tops has one entry more than there are rows, so with no rows the single 0 is the
            // content height.
            m_tops.assign(1, 0);
            m_liveText.clear();
            m_liveThinking.reset();
            m_anchor = m_cursor = {};
            m_resume->hide();
            m_configure->hide();
            m_configureService.reset();
            m_spinner.stop();
            viewport()->update();
            announceRows();
        }
        return;
    }
    const bool running = m_model.isRunning(task->id);
    // Live text and reasoning count only while the task runs; whatever the model still holds after
    // that is ignored.
    const QString live = running ? m_model.liveReplies().value(task->id) : QString();
    const auto found = m_model.liveThinking().constFind(task->id);
    const std::optional<LiveThinking> thinking = running && found != m_model.liveThinking().cend()
        ? std::optional<LiveThinking>(*found)
        : std::nullopt;
    const bool hadLive = !m_liveText.isEmpty() || m_liveThinking;
    const bool hasLive = !live.isEmpty() || thinking;

    if (m_taskID != task->id) {
        resetTask(*task);
        rebuildTail(*task, running, live, thinking);
        // Set before prepare, which then opens the task at its end instead of keeping a first
        // visible row in place.
        m_latestDue = true;
        prepare();
        refreshFind(FindStart::fromStart);
        viewport()->update();
        announceRows();
        return;
    }

    // Qt lists share their data until one is changed, so equal pointers settle the usual case
    // without comparing message by message.
    const bool sameMessages = task->messages.size() == m_messages.size()
        && (task->messages.constData() == m_messages.constData() || task->messages == m_messages);
    const bool firstText = !hadLive && hasLive;
    // An empty problem counts as none, as it does in rebuildTail; otherwise it would look like a
    // change on every signal.
    const std::optional<QString> problem
        = task->problem && !task->problem->isEmpty() ? task->problem : std::nullopt;
    const bool sameProblem
        = (m_problem ? std::optional<QString>(m_problem->source()) : std::nullopt) == problem;
    // The rows are the same as before, so streamed text can take the short path. When
    // liveRenderDue refuses, m_liveText keeps the text last drawn, and the difference is still
    // there to be found when the rest timer runs sync. The texts are compared first because asking
    // liveRenderDue may start that timer.
    if (sameMessages && sameProblem && running == m_running && hasLive == hadLive
        && resumeTitle(*task, running) == m_resumeTitle) {
        // Nothing of ours changed but perhaps the live text or reasoning.
        if ((live != m_liveText || thinking != m_liveThinking) && liveRenderDue())
            updateLive(live, thinking);
        return;
    }
    // Must be asked before takeMessages replaces m_messages, after which the sizes are equal.
    const bool countChanged = task->messages.size() != m_messages.size();
    if (!sameMessages)
        takeMessages(task->messages);
    rebuildTail(*task, running, live, thinking);
    // A changed number of messages or the first sign of a reply brings the end into view. Later
    // growth of the reply does not, so a reader who scrolled up is left alone.
    if (countChanged || firstText)
        m_latestDue = true;
    prepare();
    if (!sameMessages)
        refreshFind(FindStart::keep);
    viewport()->update();
    announceRows();
}

// Drops what belonged to the previous task and takes the new messages with empty slots for their
// bubbles and shown texts. The rows and heights are still the old ones until rebuildTail has run.
void ConversationView::resetTask(const TaskDocument &task)
{
    m_taskID = task.id;
    m_messages = task.messages;
    m_bubbles.clear();
    m_bubbles.resize(size_t(m_messages.size()));
    m_shown.clear();
    m_shown.resize(size_t(m_messages.size()));
    m_findWaiting.reset();
    if (m_model.searchVisible())
        readShownTexts();
    m_live.reset();
    m_liveText.clear();
    m_liveThinking.reset();
    m_liveRest.stop();
    // A slow reply in the previous task must not hold back the first rendering in this one.
    m_liveRenderCost = 0;
    m_anchor = m_cursor = {};
    // Says that no height holds for any width; rebuildTail then measures nothing.
    m_width = -1;
    m_top = 0;
    m_hoveredRow = -1;
}

void ConversationView::takeMessages(const QList<Message> &messages)
{
    // Bubbles of unchanged messages are kept, wherever they moved.
    QHash<QUuid, qsizetype> before;
    before.reserve(m_messages.size());
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        before.insert(m_messages[i].id, i);
    std::vector<std::unique_ptr<MessageRow>> bubbles(size_t(messages.size()));
    std::vector<std::optional<QString>> shown(size_t(messages.size()));
    std::vector<int> heights(size_t(messages.size()), 0);
    std::vector<char> exact(size_t(messages.size()), 0);
    bool shifted = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto found = before.constFind(messages[i].id);
        // Bubble, shown text and height all derive from the content, so a message edited under the
        // same id starts over like a new one.
        if (found == before.cend() || m_messages[*found] != messages[i]) {
            shifted = true;
            continue;
        }
        shifted = shifted || *found != i;
        bubbles[size_t(i)] = std::move(m_bubbles[size_t(*found)]);
        shown[size_t(i)] = std::move(m_shown[size_t(*found)]);
        // Messages lead the rows, so a message's old index is also its index into the heights.
        heights[size_t(i)] = m_heights[size_t(*found)];
        exact[size_t(i)] = m_exact[size_t(*found)];
    }
    // A selection stays only while the rows it covers are where they were.
    if (shifted || m_anchor.row >= messages.size() || m_cursor.row >= messages.size())
        m_anchor = m_cursor = {};
    m_messages = messages;
    m_bubbles = std::move(bubbles);
    m_shown = std::move(shown);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // A height that came from a layout is kept, the others are estimated again. Without a
        // width there is nothing to estimate against.
        if (!exact[size_t(i)] && m_width > 0) {
            const Message &message = messages[i];
            heights[size_t(i)] = MessageRow::estimateHeight(
                message, m_width, message.skillID && m_skillIDs.contains(*message.skillID));
        }
    }
    // Both now cover the messages alone; rebuildTail adds the entries of the rows after them.
    m_heights = std::move(heights);
    m_exact = std::move(exact);
}

// Builds the rows after the messages in a fixed order: live or waiting while running, then resume,
// then latest. A running task with text and a problem gets live, resume, latest; a finished one
// without a problem, ending in a reply, gets latest alone.
void ConversationView::rebuildTail(
    const TaskDocument &task, bool running, const QString &live, const std::optional<LiveThinking> &thinking)
{
    m_service = task.service;
    m_running = running;
    const size_t messageCount = size_t(m_messages.size());
    const bool hasLive = !live.isEmpty() || thinking;
    std::vector<RowKind> tail;
    if (running) {
        if (hasLive) {
            tail.push_back(RowKind::live);
            if (!m_live) {
                Message message;
                message.role = Message::Role::assistant;
                message.service = task.service;
                message.text = live;
                m_live = std::make_unique<MessageRow>(message, m_catalog);
            } else {
                // The bubble is reused for as long as the live reply lasts, so a rebuild replaces
                // its text without making a new one.
                m_live->setText(live);
            }
            if (thinking)
                showThinking(*m_live, *thinking);
        } else {
            tail.push_back(RowKind::waiting);
        }
    }
    if (!hasLive)
        m_live.reset();
    m_liveText = live;
    m_liveThinking = thinking;

    const QString button = resumeTitle(task, running);
    if (task.problem && !task.problem->isEmpty()) {
        // An unchanged problem keeps its text block; only different wording makes a new one.
        if (!m_problem || m_problem->source() != *task.problem) {
            m_problem = std::make_unique<TextBlock>(TextBlock::Kind::verbatim, Theme::font(resumeSize));
            m_problem->setText(*task.problem);
        }
        tail.push_back(RowKind::resume);
    } else {
        m_problem.reset();
        // Without a problem the row exists just to hold the button.
        if (!button.isEmpty())
            tail.push_back(RowKind::resume);
    }
    m_configureService = m_problem ? AppModel::credentialProblemOf(m_problem->source()) : std::nullopt;
    m_configure->setVisible(m_configureService.has_value());
    m_resumeTitle = button;
    m_resume->setText(button);
    m_resume->setVisible(!button.isEmpty());
    if (!button.isEmpty())
        m_resume->resize(m_resume->sizeHint());
    // Added in every case, so a shown task has at least this one row.
    tail.push_back(RowKind::latest);

    const bool waiting
        = std::find(tail.begin(), tail.end(), RowKind::waiting) != tail.end() || liveIsThinking();
    // Starting a running QTimer begins its interval anew, so rebuilds in quick succession would
    // keep the next step from coming.
    if (waiting && !m_spinner.isActive())
        m_spinner.start();
    else if (!waiting)
        m_spinner.stop();

    // Keep the selection only if it lies in the messages.
    if (m_anchor.row >= int(messageCount) || m_cursor.row >= int(messageCount)) {
        // The exception is a selection that began in the live row while that row still leads the
        // tail. m_rows holds the old kinds here, so this must be decided before they are replaced
        // below.
        const bool liveSelected = m_anchor.row >= 0 && m_anchor.row < int(m_rows.size())
            && m_rows[size_t(m_anchor.row)] == RowKind::live && !tail.empty()
            && tail.front() == RowKind::live;
        if (!liveSelected)
            m_anchor = m_cursor = {};
    }

    m_rows.resize(messageCount);
    // With a message added, an old tail entry such as live at index 3 falls within the message
    // range, so the whole range is written again.
    std::fill(m_rows.begin(), m_rows.end(), RowKind::message);
    m_rows.insert(m_rows.end(), tail.begin(), tail.end());
    m_heights.resize(m_rows.size(), 0);
    m_exact.resize(m_rows.size(), 0);
    if (m_width > 0) {
        for (size_t row = messageCount; row < m_rows.size(); ++row)
            m_heights[row] = rowHeight(int(row));
    }
    recomputeTops(messageCount);
    updateScrollRange();
    // Comes after the tops, because the button is placed by its row, and the row by its top.
    placeResumeButton();
}

QString ConversationView::resumeTitle(const TaskDocument &task, bool running)
{
    // Only a conversation that ends with the user's message has something left to answer.
    const bool lastIsUser = !task.messages.isEmpty() && task.messages.last().role == Message::Role::user;
    if (!lastIsUser)
        return {};
    const QString wait = QStringLiteral("继续等待");
    // Asked before running, so a task with a problem gets a title even during a run. A pending id
    // means there is work to wait for, not to send again.
    if (task.problem && !task.problem->isEmpty())
        return task.pendingWorkBuddyID ? wait : QStringLiteral("重新发送");
    if (running)
        return {};
    return task.pendingWorkBuddyID ? wait : QStringLiteral("继续执行");
}

bool ConversationView::liveIsThinking() const
{
    return m_live && m_live->thinking() && m_live->thinking()->isLive();
}

// Redraws the live bubble without rebuilding rows. The generation stays the same, so row numbers
// held elsewhere and the accessible items remain good.
void ConversationView::updateLive(const QString &text, const std::optional<LiveThinking> &thinking)
{
    int row = -1;
    for (size_t i = size_t(m_messages.size()); i < m_rows.size(); ++i) {
        if (m_rows[i] == RowKind::live)
            row = int(i);
    }
    if (!m_live || row < 0)
        return;
    QElapsedTimer cost;
    cost.start();
    // Runs on every return below, the early ones included, so each rendering leaves its cost
    // behind. The clock starts when the work is done, which makes the rest count from the end of a
    // rendering.
    const auto measure = qScopeGuard([&] {
        m_liveRenderCost = m_liveCostForTesting.value_or(cost.elapsed());
        m_sinceLiveRender.start();
    });
    m_live->setText(text);
    m_liveText = text;
    // Once the answer begins the reasoning folds to its one line.
    if (thinking != m_liveThinking && thinking)
        showThinking(*m_live, *thinking);
    m_liveThinking = thinking;
    // The timer serves both the waiting row and the counting seconds, so it stops only when
    // neither is left.
    if (!liveIsThinking() && m_spinner.isActive()
        && std::find(m_rows.begin(), m_rows.end(), RowKind::waiting) == m_rows.end())
        m_spinner.stop();
    // Announced before the width is checked, so that the text is spoken even if the view has not
    // been laid out.
    announceLiveText(row);
    if (m_width <= 0)
        return;
    // Taken before the height changes: the repaint further down starts at this top.
    const QRect before = rowRect(row);
    const int height = m_live->layout(m_width);
    ++m_layoutsBuilt;
    // New text below a reader who scrolled up: the button says so.
    if (m_latest->isVisible())
        m_latest->setArriving(true);
    // The text differs even when the height does not, so the bubble is repainted, but no other row
    // has to move.
    if (height == m_heights[size_t(row)]) {
        viewport()->update(before.intersected(viewport()->rect()));
        return;
    }
    // Taller: what lies below moves down; nothing above moves, nor does the view.
    m_heights[size_t(row)] = height;
    recomputeTops(size_t(row));
    updateScrollRange();
    placeResumeButton();
    placeLatestButton();
    placeFindBar();
    // From the row's top down by a whole viewport height covers every row that moved, however much
    // the bubble grew; the intersection trims the rest.
    viewport()->update(
        QRect(0, before.top(), viewport()->width(), viewport()->height()).intersected(viewport()->rect()));
}

bool ConversationView::liveRenderDue()
{
    // A rest already running ends in sync, so nothing more is to be done until then.
    if (m_liveRest.isActive())
        return false;
    // The length is that of the text last drawn, not of the one arriving. A cost of exactly 8 ms
    // is within the budget, and before the first rendering there is no clock to measure a rest
    // from.
    if (m_liveRenderCost <= liveRenderBudget || m_liveText.size() < liveRestLength
        || !m_sinceLiveRender.isValid())
        return true;
    // If drawing took 40 ms and ended 30 ms ago, the rest is 3 * 40 - 30 = 90 ms. After 120 ms or
    // more the reply is drawn at once.
    const qint64 rest = liveRestFactor * m_liveRenderCost - m_sinceLiveRender.elapsed();
    if (rest <= 0)
        return true;
    // QTimer takes an int, so a longer rest is cut to the largest one.
    m_liveRest.start(int(std::min<qint64>(rest, std::numeric_limits<int>::max())));
    return false;
}

void ConversationView::announceRows()
{
    // Counted up even when no assistive technology listens, because the copied feedback and the
    // focused link also compare generations.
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
    // The cast relies on the factory installed by the constructor, which makes this type for a
    // ConversationView.
    auto *conversation = static_cast<ConversationAccessible *>(QAccessible::queryAccessibleInterface(this));
    QAccessibleInterface *item = conversation ? conversation->rowItem(row) : nullptr;
    if (!item)
        return;
    // A row item gives the reply's text both as its value and within its description, so a change
    // of either is reported.
    QAccessibleValueChangeEvent value(item, m_liveText);
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent description(item, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

ConversationView::Spoken ConversationView::spokenRow(int row) const
{
    // at throws for a row out of range, so callers look the row up first.
    switch (m_rows.at(size_t(row))) {
    case RowKind::message:
    case RowKind::live: {
        const bool live = m_rows[size_t(row)] == RowKind::live;
        const Message &message = live ? m_live->message() : m_messages[row];
        // Null for a message whose bubble was not made. Its text is then worked out from the
        // source, so reading a row aloud never builds a bubble; the reasoning and usage lines are
        // added only from one that exists.
        const MessageRow *made = live ? m_live.get() : m_bubbles[size_t(row)].get();
        Spoken spoken { MessageRow::speakerOf(message),
            made ? made->text().shownText() : shownTextOf(message), {} };
        QStringList details;
        // The reasoning's line and the usage are read as details, apart from the reply.
        if (made && made->thinking())
            details.append(made->thinking()->headerText());
        for (const TaskSkill &skill : m_catalog) {
            // The message holds just an id. The title is read only if the catalog knows that id,
            // and the first match ends the search.
            if (message.skillID && skill.id == *message.skillID) {
                details.append(skill.title);
                break;
            }
        }
        for (const AttachedText &file : message.files)
            details.append(file.name);
        if (made && made->usage())
            details.append(made->usage()->text());
        // One line per detail: a skill and two files give three lines, and a message with none
        // gives an empty string, which the row item leaves out of its description.
        spoken.detail = details.join(QLatin1Char('\n'));
        return spoken;
    }
    case RowKind::waiting:
        return { waitingText(), {}, {} };
    case RowKind::resume:
        // The name is empty when the row holds only the button; the accessible list does not count
        // such a row as an item.
        return { m_problem ? m_problem->source() : QString(), {}, {} };
    case RowKind::latest:
        break;
    }
    return {};
}
