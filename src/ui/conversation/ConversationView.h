#pragma once

#include "model/LiveThinking.h"
#include "model/TextFinder.h"
#include "store/TaskDocument.h"
#include "store/TaskSkill.h"
#include "ui/conversation/MessageRow.h"
#include "ui/conversation/TextMarks.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class AppModel;
class FindBar;
class LatestButton;
class QPushButton;

// The scrolling conversation of the selected task, painted without a widget
// per message: the bubbles, the live reply or the waiting row, the resume
// block and the invisible "latest" anchor, in a column at most 760 wide.
//
// Rows are placed by estimated heights until they come near the viewport;
// only then is a bubble made and laid out (and kept for that width). Rows are
// found by binary search on y. The live reply lays out and repaints only its
// own bubble. Text can be selected across bubbles and copied.
class ConversationView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int maxWidth = 760;
    static constexpr int padding = 23;
    static constexpr int spacing = 19;
    static constexpr int resumeSpacing = 8;

    enum class RowKind { message, live, waiting, resume, latest };

    ConversationView(AppModel &model, const QList<TaskSkill> &catalog, QWidget *parent = nullptr);
    ~ConversationView() override;

    // What is shown, for tests and the render tool.
    int rowCount() const { return int(m_rows.size()); }
    RowKind rowKind(int row) const { return m_rows.at(size_t(row)); }
    // The row's rectangle in viewport coordinates.
    QRect rowRect(int row) const;
    // The bubble of a message or live row; null while not yet made.
    const MessageRow *bubble(int row) const;
    QString waitingText() const;
    // The problem line of the resume block, when shown.
    const TextBlock *problem() const { return m_problem.get(); }
    // The resume button; hidden when the block shows none.
    QPushButton *resumeButton() const { return m_resume; }
    // Beside it, when the problem is a missing or refused credential: "打开配置".
    QPushButton *configureButton() const { return m_configure; }
    // The "back to the latest" button; shown while the reader is scrolled up.
    LatestButton *latestButton() const { return m_latest; }
    // Scrolls so that the latest text is at the bottom edge.
    void scrollToLatest();
    int scrollTop() const { return m_top; }
    int maximumScroll() const;
    bool isAtLatest() const { return m_top == maximumScroll(); }
    // Bubbles laid out since construction (a bubble laid out again at a new width counts again).
    int layoutsBuilt() const { return m_layoutsBuilt; }
    int bubblesMade() const;

    // The leading message rows, and the id of the message a row shows.
    int messageCount() const { return int(m_messages.size()); }
    QUuid messageID(int row) const { return m_messages.at(row).id; }
    // What assistive technology is told about a row: who speaks (or, for the
    // waiting row and the problem line, the row's own text), the shown text,
    // and the skill and attachment lines.
    struct Spoken
    {
        QString name;
        QString text;
        QString detail;
    };
    Spoken spokenRow(int row) const;
    // Changes whenever rows come or go.
    quint64 rowsGeneration() const { return m_rowsGeneration; }

    // Whether it has the keyboard focus, arrived at from the keyboard.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }

    QString selectedText() const;
    void copy() const;
    // How long a code block's button says its code was copied.
    void setCopiedFeedbackDuration(int milliseconds) { m_copiedFeedback.setInterval(milliseconds); }

    // A long live reply whose rendering took longer than the budget (half a
    // frame) rests for restFactor times that long before it renders again,
    // keeping only its newest text: a huge or hostile reply slows its own
    // bubble, not the window. Short replies always render at once.
    static constexpr int liveRenderBudget = 8; // milliseconds
    static constexpr int liveRestFactor = 3;
    static constexpr int liveRestLength = 16384; // characters
    // Tests stand in for a slow rendering: every live rendering counts as
    // taking this long. Null measures it.
    void setLiveRenderCostForTesting(std::optional<qint64> milliseconds)
    {
        m_liveCostForTesting = milliseconds;
    }
    bool liveIsResting() const { return m_liveRest.isActive(); }

    // The message row under the pointer, whose copy button shows; -1 for none.
    int hoveredRow() const { return m_hoveredRow; }
    // Where that button is, in viewport coordinates.
    QRect messageCopyRect(int row) const;
    QRect speakerLineRect(int row) const;
    // How a message's time reads in its tooltip: "今天 14:03", else the
    // locale's short date and time.
    static QString sentTimeText(const QDateTime &sent, const QDateTime &now);

    // The link Tab has reached inside a reply, if any; Return opens it.
    std::optional<QUrl> focusedLink() const;

    // Opens or closes the finished reasoning of a reply row; returns whether it had one.
    bool toggleThinking(int row);

    // Find in the task: the sidebar's search text, found in what the
    // messages show (their reasoning apart). Only texts are searched; no
    // bubble is made to find a match, only to show the current one.
    struct Match
    {
        int row = 0;
        TextFinder::Range range;
    };
    int matchCount() const { return int(m_matches.size()); }
    const Match &match(int index) const { return m_matches.at(size_t(index)); }
    // The match stepped to; -1 with none.
    int currentMatch() const { return m_currentMatch; }
    // Moves to the next or previous match, round from the last to the first,
    // and scrolls it into view.
    void stepMatch(bool forward);
    FindBar *findBar() const { return m_findBar; }
    // The current match's rectangles in viewport coordinates.
    QList<QRectF> currentMatchRects() const;

signals:
    // After each paint of the viewport (benchmarks measure up to it).
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Tab and Shift+Tab go through the links of the replies before leaving.
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Position
    {
        int row = -1;
        int offset = 0;
        friend auto operator<=>(const Position &, const Position &) = default;
    };

    void sync();
    void resetTask(const TaskDocument &task);
    void takeMessages(const QList<Message> &messages);
    void rebuildTail(const TaskDocument &task, bool running, const QString &live,
        const std::optional<LiveThinking> &thinking);
    void updateLive(const QString &text, const std::optional<LiveThinking> &thinking);
    bool liveRenderDue();
    // Whether the live reply is thinking now, its header counting the seconds.
    bool liveIsThinking() const;
    // The reply row whose reasoning the keyboard opens: the one holding the
    // selection, else the lowest one in view.
    int thinkingRowForKeyboard() const;
    // The row whose finished reasoning's header line is at a viewport point; -1 if none.
    int thinkingHeaderAt(const QPoint &point) const;
    // The resume button's title for a task, empty when it shows none.
    static QString resumeTitle(const TaskDocument &task, bool running);
    // The shown text of a message whose bubble was never made.
    static QString shownTextOf(const Message &message);

    int bubbleWidth() const;
    int contentLeft() const;
    int rowHeight(int row);
    void measureAll();
    void recomputeTops(size_t from);
    MessageRow &messageBubble(int row);
    // Lays out the rows in and near the viewport, keeping the first visible
    // row in place (or the end in view when the latest anchor is due).
    void prepare();
    void setTop(int top);
    void updateScrollRange();
    void placeResumeButton();
    void placeLatestButton();
    int rowAt(int y) const;

    Position positionAt(const QPoint &point) const;
    const TextBlock *textOf(int row) const;
    QPoint textOriginOf(int row) const;
    QString rowText(int row, int from, int to) const;
    std::optional<QUrl> linkAt(const QPoint &point) const;
    std::pair<int, int> selectionIn(int row) const;
    // The code block whose copy button is at a point: its row and block.
    std::optional<std::pair<int, int>> copyButtonAt(const QPoint &point) const;
    void copyCode(int row, int block);

    struct FocusedLink
    {
        int row = 0;
        int from = 0;
        int to = 0;
        QUrl url;
        quint64 generation = 0; // of the rows it was found in
    };
    bool isLinkFocused() const;
    // Moves to the next or previous link; false when there is none that way.
    bool stepLink(bool forward);
    void revealFocusedLink();
    // Scrolls a row into view, then the part of it the rectangles (in
    // viewport coordinates) cover, below clearTop.
    void reveal(int row, const std::function<QList<QRectF>()> &rects, int clearTop);
    void clearFocusedLink();
    bool openFocusedLink();
    // The focused link's rectangles in viewport coordinates.
    QList<QRectF> focusedLinkRects() const;
    void paintFocusedLink(QPainter &painter) const;

    int messageRowAt(const QPoint &point) const;
    void setHoveredRow(int row);
    bool copyMessageAt(const QPoint &point);
    void paintMessageCopy(QPainter &painter) const;
    MarkdownLayout *markdownOf(int row);
    // The reply's own text, as the service sent it; empty for other rows.
    QString sourceOf(int row) const;

    // Which match is current after the search text is found again.
    enum class FindStart {
        keep, // the same one while it is still there: the messages changed
        fromView, // the first from the top of the view on: the search text changed
        fromStart, // the first of all: a task opened
    };
    // Finds the search text again; a new current match is scrolled to.
    void refreshFind(FindStart start);
    const QString &shownTextFor(int row);
    // Reads what the messages not yet read show on a worker thread, so that a
    // long task's first find does not hold up the window; the find waiting
    // for it runs when it is done.
    void readShownTexts();
    TextMarks marksOf(int row, int selectionFrom, int selectionTo) const;
    void revealCurrentMatch();
    void placeFindBar();

    // Ctrl+A: the whole text of one reply or message.
    void selectRowForKeyboard();
    void paintWaiting(QPainter &painter, const QRect &rect) const;
    void paintFocusRing(QPainter &painter) const;
    void announceRows();
    void announceLiveText(int row);

    AppModel &m_model;
    QList<TaskSkill> m_catalog;
    QSet<QString> m_skillIDs;

    std::optional<QUuid> m_taskID;
    Service m_service = Service::deepSeek;
    QList<Message> m_messages;
    std::vector<std::unique_ptr<MessageRow>> m_bubbles; // one per message, made lazily
    // What each message shows, read once a find needs it; shares the
    // message's own text when the two are the same.
    std::vector<std::optional<QString>> m_shown;
    std::unique_ptr<MessageRow> m_live;
    std::unique_ptr<TextBlock> m_problem;
    QString m_resumeTitle;
    QString m_liveText;
    std::optional<LiveThinking> m_liveThinking;
    bool m_running = false;

    std::vector<RowKind> m_rows;
    std::vector<int> m_heights;
    std::vector<char> m_exact; // heights that come from a layout at m_width
    std::vector<int> m_tops; // one more than rows: the last is the content height
    int m_width = -1; // bubble width the heights are for
    int m_top = 0;
    bool m_latestDue = false;
    bool m_settingScroll = false;
    int m_layoutsBuilt = 0;
    quint64 m_rowsGeneration = 0;

    QPushButton *m_resume;
    QPushButton *m_configure;
    std::optional<Service> m_configureService;
    LatestButton *m_latest;
    FindBar *m_findBar;
    QString m_findQuery; // trimmed; empty when not finding
    std::vector<Match> m_matches; // in reading order
    int m_currentMatch = -1;
    bool m_matchDue = false; // the current match is to be scrolled to once the view shows
    bool m_readingShown = false;
    std::future<void> m_shownReading; // waited for when the view goes
    std::optional<FindStart> m_findWaiting; // for the shown texts being read
    QTimer m_spinner;
    int m_spinnerStep = 0;
    QTimer m_liveRest;
    QElapsedTimer m_sinceLiveRender;
    qint64 m_liveRenderCost = 0; // milliseconds, of the last live rendering
    std::optional<qint64> m_liveCostForTesting;

    Position m_anchor;
    Position m_cursor;
    bool m_selecting = false;
    bool m_keyboardFocus = false;
    std::optional<QUrl> m_pressedLink;
    std::optional<FocusedLink> m_focusedLink;
    int m_hoveredRow = -1;
    QPoint m_pointer; // where the pointer last moved over the viewport
    std::optional<QUuid> m_copiedMessage; // whose button says "已复制"
    QTimer m_copiedFeedback;
    int m_copiedRow = -1;
    quint64 m_copiedGeneration = 0;
};
