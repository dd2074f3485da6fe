/*
 * Checks the conversation view inside a whole workspace: which rows it shows, where it scrolls,
 * and how little it lays out and repaints. The usual path is to build a task, open a workspace on
 * it, select it, and then read rows, bubbles and scroll position from the view. Runs and replies
 * are simulated by changing the model through AppModelInternals, so no service is called for them.
 * A live reply needs the task marked as running first and its text set after that. Where the view
 * reacts later, the tests retry while events run; elsewhere they expect the result at once.
 */
#include "store/Credentials.h"
#include "support/ConversationRows.h"
#include "ui/WorkspaceFixture.h"
#include "ui/composer/Composer.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/LatestButton.h"
#include "ui/conversation/MessageRow.h"
#include "ui/style/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QProcess>

using namespace WorkspaceTest;
using Kind = ConversationView::RowKind;

namespace {

// Collects the rectangles the viewport is asked to repaint.
class PaintSpy : public QObject
{
public:
    // The filter ends with the spy: Qt drops a destroyed object from the widget's filters, so a
    // spy on the stack needs no clean-up.
    explicit PaintSpy(QWidget *widget) { widget->installEventFilter(this); }
    QList<QRect> rects;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(event)->rect());
        // Returning false lets the widget handle the event as usual; the spy only watches, and
        // painting goes on.
        return false;
    }
};

} // namespace

class ConversationTest : public QObject
{
    Q_OBJECT

private slots:
    void bubblesNameTheirSpeakerAndSkill_data();
    void bubblesNameTheirSpeakerAndSkill();
    void replyMarkdownIsStyledOrShownAsTyped_data();
    void replyMarkdownIsStyledOrShownAsTyped();
    void resumeBlock_data();
    void resumeBlock();
    void resumeButtonRetries();
    void waitingRowThenLiveBubbleForCodex();
    void scrollsToLatestOnlyWhenItShould();
    void readerWhoScrolledUpStaysPut();
    void onlyRowsNearTheViewportAreLaidOut();
    void hugeReplyKeepsTheReadersLine();
    void liveReplyRepaintsOnlyItsBubble();
    void slowLiveReplyRestsAndThenShowsItsNewestText();
    void latestButtonWhileScrolledUp();
};

void ConversationTest::bubblesNameTheirSpeakerAndSkill_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("skill");
    QTest::addColumn<QString>("speaker");
    QTest::addColumn<QString>("skillLine");
    QTest::newRow("user") << int(Message::Role::user) << QString() << QString() << u"你"_qs << QString();
    // The bubble shows the skill's title, "技能 2", and not the id kept in the message.
    QTest::newRow("user with a skill")
        << int(Message::Role::user) << QString() << u"skill-2"_qs << u"你"_qs << u"技能 2"_qs;
    // An id that matches no skill gives no line at all instead of showing the raw id.
    QTest::newRow("unknown skill id")
        << int(Message::Role::user) << QString() << u"retired"_qs << u"你"_qs << QString();
    QTest::newRow("reply") << int(Message::Role::assistant) << u"WorkBuddy"_qs << QString() << u"WorkBuddy"_qs
                           << QString();
    // A reply that does not say which service wrote it falls back to the name "维尔金".
    QTest::newRow("reply without service")
        << int(Message::Role::assistant) << QString() << QString() << u"维尔金"_qs << QString();
}

void ConversationTest::bubblesNameTheirSpeakerAndSkill()
{
    QFETCH(int, role);
    QFETCH(QString, service);
    QFETCH(QString, skill);
    QFETCH(QString, speaker);
    QFETCH(QString, skillLine);
    Message shown = message(
        Message::Role(role), u"内容"_qs, service.isEmpty() ? std::nullopt : Service::fromRawValue(service));
    if (!skill.isEmpty())
        shown.skillID = skill;
    // The same message without its skill becomes row 0, so a difference in height between the two
    // rows can come only from the skill line. It gets an id of its own because two messages must
    // not share one.
    Message plain = shown;
    plain.id = QUuid::createUuid();
    plain.skillID.reset();
    const TaskDocument chosen = task(Service::deepSeek, { plain, shown });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QVERIFY(view->bubble(1));
    QCOMPARE(view->bubble(1)->speaker(), speaker);
    QCOMPARE(view->bubble(1)->skillTitle().value_or(QString()), skillLine);
    // The skill line takes room; an unknown id takes none.
    QCOMPARE(view->rowRect(1).height() > view->rowRect(0).height(), !skillLine.isEmpty());
}

void ConversationTest::replyMarkdownIsStyledOrShownAsTyped_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("styled");
    QTest::newRow("reply with emphasis")
        << int(Message::Role::assistant) << u"这是**重点**和 *强调*"_qs << u"这是重点和 强调"_qs << true;
    // Half of a surrogate pair is not valid UTF-16. The whole text then appears as typed,
    // asterisks included, although the emphasis in it is well formed.
    QTest::newRow("reply the renderer rejects")
        << int(Message::Role::assistant) << (u"**重点** "_qs + QChar(0xD800))
        << (u"**重点** "_qs + QChar(0xD800)) << false;
    QTest::newRow("user text is verbatim")
        << int(Message::Role::user) << u"这是**重点**"_qs << u"这是**重点**"_qs << false;
}

void ConversationTest::replyMarkdownIsStyledOrShownAsTyped()
{
    QFETCH(int, role);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, styled);
    const TaskDocument chosen
        = task(Service::deepSeek, { message(Message::Role(role), text, Service::deepSeek) });
    Workspace workspace;
    // Straight into the model: the task file would replace a lone surrogate.
    AppModelInternals::upsert(*workspace.model, chosen);
    workspace.model->setSelection(chosen.id);
    const MessageRow *bubble = workspace.view->conversation()->bubble(0);
    QVERIFY(bubble);
    QCOMPARE(bubble->text().shownText(), shown);
    const MarkdownLayout *document = bubble->text().markdown();
    // markdown() may be null for text shown as typed, so the pointer is tested before its first
    // block. Spans in that block are the sign that the emphasis was turned into styling.
    QCOMPARE(document && !document->block(0).text.spans.isEmpty(), styled);
}

void ConversationTest::resumeBlock_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("button");
    const QString none;
    QTest::newRow("user last, idle") << u"user"_qs << none << false << false << u"继续执行"_qs;
    // A pending id changes the wording from starting again to waiting on.
    QTest::newRow("user last, idle, pending") << u"user"_qs << none << true << false << u"继续等待"_qs;
    QTest::newRow("user last, running") << u"user"_qs << none << false << true << none;
    QTest::newRow("problem, user last") << u"user"_qs << u"网络中断。"_qs << false << false << u"重新发送"_qs;
    // With both a problem and a pending id, the pending id decides the button, while the problem
    // is still shown.
    QTest::newRow("problem, user last, pending")
        << u"user"_qs << u"已停止等待。"_qs << true << false << u"继续等待"_qs;
    // The task ended with a reply, so there is nothing to send again: the problem shows without a
    // button.
    QTest::newRow("problem, reply last")
        << u"assistant"_qs << u"已停止本次任务。"_qs << false << false << none;
    QTest::newRow("reply last") << u"assistant"_qs << none << false << false << none;
    QTest::newRow("no messages") << QString() << none << false << false << none;
}

void ConversationTest::resumeBlock()
{
    QFETCH(QString, last);
    QFETCH(QString, problem);
    QFETCH(bool, pending);
    QFETCH(bool, running);
    QFETCH(QString, button);
    QList<Message> messages;
    // "user" gives one message, "assistant" gives a question and its answer, and an empty value
    // leaves the task without messages.
    if (!last.isEmpty()) {
        messages.append(message(Message::Role::user, u"问题"_qs));
        if (last == u"assistant")
            messages.append(message(Message::Role::assistant, u"回答"_qs, Service::workBuddy));
    }
    TaskDocument chosen = task(Service::workBuddy, messages);
    if (!problem.isEmpty())
        chosen.problem = problem;
    if (pending)
        chosen.pendingWorkBuddyID = u"m-1"_qs;
    Workspace workspace({ chosen });
    if (running)
        AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();

    const QList<Kind> shown = kinds(*view);
    // Either a problem or a button is enough for the block. The row "problem, reply last" has the
    // block without a button, and "user last, idle" has it without a problem.
    const bool block = !problem.isEmpty() || !button.isEmpty();
    QCOMPARE(shown.contains(Kind::resume), block);
    // The closing row is there in each case, even for a task with no messages.
    QCOMPARE(shown.last(), Kind::latest);
    QCOMPARE(view->problem() ? view->problem()->source() : QString(), problem);
    QCOMPARE(view->resumeButton()->isVisible(), !button.isEmpty());
    if (!button.isEmpty()) {
        QCOMPARE(view->resumeButton()->text(), button);
        // Below the problem line, inside the block's row.
        const QRect row = view->rowRect(int(shown.indexOf(Kind::resume)));
        // The button ends exactly where the row ends, so the row's height has to include it along
        // with any problem line above.
        QCOMPARE(view->resumeButton()->geometry().bottom(), row.bottom());
        QCOMPARE(view->resumeButton()->x(), row.x());
    }
}

void ConversationTest::resumeButtonRetries()
{
    // A DeepSeek task with no key: retry refuses and says so in the notice.
    Credentials::remove(Service::deepSeek);
    const TaskDocument chosen = task(Service::deepSeek, { message(Message::Role::user, u"问题"_qs) });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    QPushButton *button = workspace.view->conversation()->resumeButton();
    QCOMPARE(button->text(), u"继续执行"_qs);
    QTest::mouseClick(button, Qt::LeftButton);
    // The notice is the proof that the click reached the model's retry; the refusal for lack of a
    // key is the visible result.
    QCOMPARE(workspace.model->notice(), u"请先在左侧「模型配置」中填写 DeepSeek 的凭据。"_qs);
}

void ConversationTest::waitingRowThenLiveBubbleForCodex()
{
    const TaskDocument chosen = task(Service::codex, { message(Message::Role::user, u"审查改动"_qs) });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    // An idle task whose last message is the user's starts with the resume block.
    QCOMPARE(kinds(*view), (QList { Kind::message, Kind::resume, Kind::latest }));

    AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    // Running replaces the resume block with the waiting row; the two never stand together here.
    QCOMPARE(kinds(*view), (QList { Kind::message, Kind::waiting, Kind::latest }));
    QCOMPARE(view->waitingText(), u"Codex 正在处理…"_qs);

    AppModelInternals::setLive(*workspace.model, chosen.id, u"正在读取"_qs);
    // The first live text takes the place of the waiting row, so the number of rows stays at
    // three.
    QCOMPARE(kinds(*view), (QList { Kind::message, Kind::live, Kind::latest }));
    QCOMPARE(view->bubble(1)->speaker(), u"Codex"_qs);
    QCOMPARE(view->bubble(1)->text().shownText(), u"正在读取"_qs);
    // Longer text updates the same row: bubble(1) shows it without a further row being added.
    AppModelInternals::setLive(*workspace.model, chosen.id, u"正在读取文件"_qs);
    QCOMPARE(view->bubble(1)->text().shownText(), u"正在读取文件"_qs);

    // The run ends: the stored reply takes the live bubble's place.
    TaskDocument answered = chosen;
    answered.messages.append(message(Message::Role::assistant, u"正在读取文件，完成。"_qs, Service::codex));
    // The reply is stored before the run is ended, so the task never sits idle with the question
    // as its last message, which would call for the resume block.
    AppModelInternals::upsert(*workspace.model, answered);
    AppModelInternals::setRunning(*workspace.model, chosen.id, false);
    QCOMPARE(kinds(*view), (QList { Kind::message, Kind::message, Kind::latest }));
    QCOMPARE(view->bubble(1)->text().shownText(), u"正在读取文件，完成。"_qs);
}

void ConversationTest::scrollsToLatestOnlyWhenItShould()
{
    const TaskDocument first = task(Service::deepSeek, conversation(301));
    const TaskDocument second = task(Service::deepSeek, conversation(120));
    Workspace workspace({ first, second });
    ConversationView *view = workspace.view->conversation();
    // Puts the reader at the top and confirms it, so that each later check for the latest text
    // proves a real jump and not a position left over from before.
    auto toTop = [&] {
        view->verticalScrollBar()->setValue(0);
        QCOMPARE(view->scrollTop(), 0);
        QVERIFY(!view->isAtLatest());
    };

    workspace.model->setSelection(first.id); // first show
    QVERIFY(view->maximumScroll() > 0);
    QVERIFY(view->isAtLatest());
    // Being at the latest has to mean that the last row lies inside the viewport, not merely that
    // the flag says so.
    QVERIFY(view->rowRect(view->rowCount() - 1).bottom() < view->viewport()->height());
    toTop();
    workspace.model->setSelection(second.id); // another task
    QVERIFY(view->isAtLatest());
    toTop();
    // Going back to a task seen before also opens it at its end; the earlier position at the top
    // is not restored.
    workspace.model->setSelection(first.id);
    QVERIFY(view->isAtLatest());

    toTop();
    // The copy keeps the task's id, so upsert() replaces the stored task with one that has a
    // message more.
    TaskDocument longer = first;
    longer.messages.append(message(Message::Role::user, u"再来一个问题"_qs)); // a new message
    AppModelInternals::upsert(*workspace.model, longer);
    QVERIFY(view->isAtLatest());

    toTop();
    // The extra message is still in the copy, so only the problem differs from what the view
    // already shows.
    longer.problem = u"网络中断。"_qs; // same count: stays
    AppModelInternals::upsert(*workspace.model, longer);
    QCOMPARE(view->scrollTop(), 0);
    AppModelInternals::setRunning(*workspace.model, longer.id, true); // waiting row: stays
    QCOMPARE(view->scrollTop(), 0);
    AppModelInternals::setLive(*workspace.model, longer.id, u"第一段回复"_qs); // first text: latest
    QVERIFY(view->isAtLatest());
}

void ConversationTest::readerWhoScrolledUpStaysPut()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(80));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    QString live = u"开头。"_qs;
    AppModelInternals::setLive(*workspace.model, chosen.id, live);
    // The first live text brings the view to its end, so scrolling up has to come after it or the
    // position would be lost.
    QVERIFY(view->isAtLatest());

    view->verticalScrollBar()->setValue(view->scrollTop() - 300); // the reader scrolls up
    const int reading = view->scrollTop();
    const int liveRow = int(kinds(*view).indexOf(Kind::live));
    // Measured before the text grows, as the base for the comparison after the loop.
    const int liveHeight = view->rowRect(liveRow).height();
    // Each pass adds one line, so the reply ends with 31 lines, set through 30 separate updates.
    for (int i = 0; i < 30; ++i) {
        live += u"\n又一行回复，继续增长。"_qs;
        AppModelInternals::setLive(*workspace.model, chosen.id, live);
    }
    QCOMPARE(view->scrollTop(), reading);
    // The live row must really have grown below the reader; otherwise an unchanged scroll position
    // would prove nothing.
    QVERIFY(view->rowRect(liveRow).height() > liveHeight + 200);
    QVERIFY(!view->isAtLatest());
    // The scroll bar's range has to follow the growth, or the reader could not reach the new end.
    QCOMPARE(view->verticalScrollBar()->maximum(), view->maximumScroll());
}

void ConversationTest::onlyRowsNearTheViewportAreLaidOut()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(5000));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QVERIFY(view->isAtLatest());
    // Far below the 5000 messages: building a bubble for each one on opening would break this
    // limit.
    QVERIFY2(view->bubblesMade() < 40, qPrintable(QString::number(view->bubblesMade())));
    // Rows count from 0, so 4999 is the last message. It has a bubble, while the first one, far
    // out of view, has none yet.
    QVERIFY(view->bubble(4999) && !view->bubble(0));

    view->verticalScrollBar()->setValue(0);
    QVERIFY(view->bubble(0));
    // The jump to the top may make a second batch for the rows there, so the limit doubles; the
    // rows in between must stay unmade.
    QVERIFY2(view->bubblesMade() < 80, qPrintable(QString::number(view->bubblesMade())));
    QCOMPARE(view->rowRect(0).top(), ConversationView::padding);

    // Narrower: the heights are measured again for the new width.
    const int before = view->rowRect(3).height();
    workspace.view->resize(420, workspace.view->height());
    QTRY_VERIFY(view->rowRect(3).height() > before);
    // The row spans the viewport less the padding on its left and right.
    QCOMPARE(view->rowRect(3).width(), view->viewport()->width() - 2 * ConversationView::padding);
}

void ConversationTest::hugeReplyKeepsTheReadersLine()
{
    QStringList lines;
    // Each line carries its own number, which keeps the lines distinct, and together they make one
    // reply far taller than any window.
    for (int i = 0; i < 12000; ++i)
        lines.append(u"第 %1 行，很长的回复里的一行。"_qs.arg(i));
    const TaskDocument chosen = task(Service::deepSeek,
        { message(Message::Role::user, u"写很长的东西"_qs),
            message(Message::Role::assistant, lines.join(u'\n'), Service::deepSeek) });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QVERIFY(view->isAtLatest());
    const MarkdownLayout *document = view->bubble(1)->text().markdown();
    QVERIFY(document);
    // Opened at its end, the reply laid out only what is near the view.
    QVERIFY2(document->piecesLaidOut() < 10, qPrintable(QString::number(document->piecesLaidOut())));
    // The bar and the view must agree on the full height even though only a few pieces of the
    // reply have been laid out.
    QCOMPARE(view->verticalScrollBar()->maximum(), view->maximumScroll());

    // Which line of the reply sits at a height in the viewport.
    const QString shown = document->shownText();
    auto lineAt = [&](int y) {
        const MessageRow *row = view->bubble(1);
        const int offset = row->text().offsetAt(QPointF(10, y - view->rowRect(1).top() - row->textTop().y()));
        return shown.left(offset).count(u'\n');
    };
    // The reader drags to the middle, then scrolls up through text not yet
    // laid out: what they read moves down by the scroll, no more, no less.
    view->verticalScrollBar()->setValue(view->maximumScroll() / 2);
    // A third of the viewport, so the line read at height 40 is still in view after the scroll.
    const int step = view->viewport()->height() / 3;
    for (int i = 0; i < 6; ++i) {
        const int line = lineAt(40);
        // Each pass starts from the current position, so the scroll is exactly one step even if
        // the view has adjusted its offset as new text was laid out.
        view->verticalScrollBar()->setValue(view->scrollTop() - step);
        // Scrolling up by one step moves the text down by one step: what stood at 40 must now
        // stand at 40 + step. A wrong correction for newly measured heights would put another line
        // there.
        QCOMPARE(lineAt(40 + step), line);
    }
    // Counts the whole way, the jump to the middle included; laying out everything between the end
    // and the reader would go past it.
    QVERIFY2(document->piecesLaidOut() < 40, qPrintable(QString::number(document->piecesLaidOut())));
}

void ConversationTest::liveReplyRepaintsOnlyItsBubble()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(6));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    AppModelInternals::setLive(*workspace.model, chosen.id, u"一"_qs);
    const int liveRow = int(kinds(*view).indexOf(Kind::live));
    QVERIFY(QTest::qWaitFor([&] { return view->viewport()->isVisible(); }));
    // Paints still waiting from the setup are worked off before the spy is attached, since they
    // may cover the whole viewport and would be counted against the live reply.
    QCoreApplication::processEvents();

    PaintSpy spy(view->viewport());
    AppModelInternals::setLive(*workspace.model, chosen.id, u"一二"_qs);
    // Waits for at least one paint; with an empty list the loop below would pass without checking
    // anything.
    QTRY_VERIFY(!spy.rects.isEmpty());
    // Each repainted area must lie inside the live row, so an update of the whole viewport fails
    // here.
    for (const QRect &rect : spy.rects)
        QVERIFY(view->rowRect(liveRow).contains(rect));
}

// A long live reply whose rendering is slow renders once, then rests three
// times as long, keeping only the newest text, which shows when the rest ends.
void ConversationTest::slowLiveReplyRestsAndThenShowsItsNewestText()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(2));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    // Sets the cost by hand so that the rest does not depend on how fast the machine renders.
    view->setLiveRenderCostForTesting(100);
    AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    // The repeated piece has eight characters and two line breaks, ten in all, so the text is
    // about a quarter longer than liveRestLength and falls under the resting rule.
    QString live = u"一段很长的回复。\n\n"_qs.repeated(ConversationView::liveRestLength / 8);
    AppModelInternals::setLive(*workspace.model, chosen.id, live);
    const int liveRow = int(kinds(*view).indexOf(Kind::live));
    const auto shown = [&] { return view->bubble(liveRow)->text().source(); };

    live += u"第二次。"_qs;
    AppModelInternals::setLive(*workspace.model, chosen.id, live);
    // The second text still shows at once: a rest holds back later updates, not this one.
    QCOMPARE(shown(), live);
    QVERIFY(!view->liveIsResting());
    const QString rendered = live;
    // The count at this point is the base for showing that nothing is rendered during the rest and
    // only once after it.
    const int layouts = view->layoutsBuilt();

    // Both updates arrive during the rest. The bubble keeps the text rendered before them and no
    // new layout is built.
    for (const QString &more : { u"第三次。"_qs, u"第四次。"_qs }) {
        live += more;
        AppModelInternals::setLive(*workspace.model, chosen.id, live);
        QVERIFY(view->liveIsResting());
        QCOMPARE(shown(), rendered);
        QCOMPARE(view->layoutsBuilt(), layouts);
    }
    QTRY_COMPARE(shown(), live);
    // One layout for two updates: the text in between was never rendered, only the newest.
    QCOMPARE(view->layoutsBuilt(), layouts + 1);

    // A short reply never rests, however slow.
    const TaskDocument other = task(Service::deepSeek, conversation(2));
    // A second task in the same view keeps the slow render cost set above, so only the length of
    // the reply differs.
    AppModelInternals::upsert(*workspace.model, other);
    workspace.model->setSelection(other.id);
    AppModelInternals::setRunning(*workspace.model, other.id, true);
    AppModelInternals::setLive(*workspace.model, other.id, u"短"_qs);
    const int otherRow = int(kinds(*view).indexOf(Kind::live));
    // Three updates in a row, each shown at once; with the long reply the later ones were held
    // back.
    for (const QString &text : { u"短回"_qs, u"短回复"_qs, u"短回复。"_qs }) {
        AppModelInternals::setLive(*workspace.model, other.id, text);
        QVERIFY(!view->liveIsResting());
        QCOMPARE(view->bubble(otherRow)->text().source(), text);
    }
}

// Scrolled up, a round button floats over the bottom of the conversation; a
// dot on it says that a reply grows below; a click (or End) goes back to the
// latest text and the button goes. At the end it is never shown.
void ConversationTest::latestButtonWhileScrolledUp()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(40));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QTRY_VERIFY(view->isAtLatest());
    LatestButton *button = view->latestButton();
    QVERIFY(!button->isVisible());
    QCOMPARE(button->accessibleName(), u"回到最新"_qs);

    // The first words of a reply bring the end into view; more words do not.
    AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    AppModelInternals::setLive(*workspace.model, chosen.id, u"开始"_qs);
    QTRY_VERIFY(view->isAtLatest());
    QVERIFY(!button->isVisible());
    // Scrolls away only after the first words have arrived, since their arrival would bring the
    // view back to the end.
    view->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(button->isVisible());
    // Scrolling up alone shows the button without its dot; the text already there does not count
    // as new.
    QVERIFY(!button->isArriving());
    // Over the conversation's bottom edge, inside it.
    const QRect shown(button->pos(), button->size());
    QVERIFY(view->viewport()->geometry().contains(shown));
    // The gap below the button is less than three times its own side, which ties it to the bottom
    // edge without fixing the exact margin.
    QVERIFY(view->viewport()->geometry().bottom() - shown.bottom() < 3 * LatestButton::side);

    // More text while the reader is at the top sets the dot, unlike the first words, which moved
    // the view.
    AppModelInternals::setLive(*workspace.model, chosen.id, u"开始\n第二行\n第三行"_qs);
    QTRY_VERIFY(button->isArriving());
    QCOMPARE(view->scrollTop(), 0); // the reader stays where they were
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(view->isAtLatest());
    QVERIFY(!button->isVisible());
    // Reaching the end clears the dot as well, so the next scroll up starts without it.
    QVERIFY(!button->isArriving());

    view->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(button->isVisible());
    // The key goes to the view and not to the button, so End has to work from the conversation
    // itself.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    QVERIFY(view->isAtLatest());
    QVERIFY(!button->isVisible());
}

QTEST_MAIN(ConversationTest)
#include "tst_conversation.moc"
