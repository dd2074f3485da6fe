// Finding the sidebar's search text inside the open task: the places found in
// what the messages show, stepping through them round the ends, each scrolled
// into view, from the find bar, F3 and the search field, and a long task found
// without laying out the bubbles that are not shown.
#include "app/MainWindow.h"
#include "ui/SheetTestSupport.h"
#include "ui/WorkspaceFixture.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/FindBar.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/style/SymbolButton.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using namespace WorkspaceTest;

namespace {

// "u:" a request, "a:" a reply, "r:" the reasoning of the reply before it.
QList<Message> messages(const QStringList &lines)
{
    QList<Message> result;
    for (const QString &line : lines) {
        const QString text = line.mid(2).replace(u"\\n"_qs, u"\n"_qs);
        if (line.startsWith(u"r:"))
            result.last().reasoning = text;
        else if (line.startsWith(u"u:"))
            result.append(message(Message::Role::user, text));
        else
            result.append(message(Message::Role::assistant, text, Service::deepSeek));
    }
    return result;
}

// "row:from-to" for each match, in order.
QStringList places(const ConversationView &view)
{
    QStringList result;
    for (int i = 0; i < view.matchCount(); ++i) {
        const ConversationView::Match &match = view.match(i);
        result.append(u"%1:%2-%3"_qs.arg(match.row).arg(match.range.from).arg(match.range.to));
    }
    return result;
}

// Whether the current match is fully in view, below the find bar.
bool currentInView(const ConversationView &view)
{
    const QList<QRectF> rects = view.currentMatchRects();
    if (rects.isEmpty())
        return false;
    QRectF bounds;
    for (const QRectF &rect : rects)
        bounds |= rect;
    const int barBottom = view.findBar()->geometry().bottom() - view.viewport()->y();
    return bounds.top() > barBottom && bounds.bottom() <= view.viewport()->height();
}

} // namespace

class ConversationFindTest : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatMessagesShow_data();
    void findsWhatMessagesShow();
    void stepsRoundAndScrollsEachIntoView();
    void keysStepFromTheWindowAndTheSearchField();
    void longTaskIsFoundWithoutLayingItOut();
    void hugeReplyShowsPlacesNeverLaidOut();
};

void ConversationFindTest::findsWhatMessagesShow_data()
{
    QTest::addColumn<QStringList>("conversation");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("count");

    QTest::newRow("case ignored, in order across rows")
        << QStringList { u"u:Hello World"_qs, u"a:world, WORLD and wOrLd"_qs } << u"world"_qs
        << QStringList { u"0:6-11"_qs, u"1:0-5"_qs, u"1:7-12"_qs, u"1:17-22"_qs } << u"1 / 4"_qs;
    QTest::newRow("Chinese, matches do not overlap")
        << QStringList { u"a:中文中文中"_qs } << u"中文中"_qs << QStringList { u"0:0-3"_qs } << u"1 / 1"_qs;
    QTest::newRow("markup is not shown, so not found")
        << QStringList { u"a:一个 **重要** 的词"_qs } << u"重要"_qs << QStringList { u"0:3-5"_qs }
        << u"1 / 1"_qs;
    QTest::newRow("across emphasis") << QStringList { u"a:**bo**ld"_qs } << u"bold"_qs
                                     << QStringList { u"0:0-4"_qs } << u"1 / 1"_qs;
    QTest::newRow("in a code block") << QStringList { u"a:看代码：\\n\\n```python\\nprint(total)\\n```"_qs }
                                     << u"total"_qs << QStringList { u"0:11-16"_qs } << u"1 / 1"_qs;
    QTest::newRow("across a soft line break") << QStringList { u"a:the first\\nline"_qs } << u"first line"_qs
                                              << QStringList { u"0:4-14"_qs } << u"1 / 1"_qs;
    QTest::newRow("a table's cells") << QStringList { u"a:| 列 | 值 |\\n|---|---|\\n| 温度 | 21 |"_qs }
                                     << u"温度"_qs << QStringList { u"0:4-6"_qs } << u"1 / 1"_qs;
    QTest::newRow("a link's target is not shown")
        << QStringList { u"a:[文档](https://example.org/secret)"_qs } << u"secret"_qs << QStringList {}
        << u"无匹配"_qs;
    QTest::newRow("a request shows as typed")
        << QStringList { u"u:**原样**"_qs } << u"**原"_qs << QStringList { u"0:0-3"_qs } << u"1 / 1"_qs;
    QTest::newRow("the reasoning is apart") << QStringList { u"u:问"_qs, u"a:答案"_qs, u"r:想一想答案"_qs }
                                            << u"想一想"_qs << QStringList {} << u"无匹配"_qs;
    QTest::newRow("none") << QStringList { u"u:问题"_qs, u"a:回答"_qs } << u"没有"_qs << QStringList {}
                          << u"无匹配"_qs;
}

void ConversationFindTest::findsWhatMessagesShow()
{
    QFETCH(QStringList, conversation);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QFETCH(QString, count);

    const TaskDocument chosen = task(Service::deepSeek, messages(conversation));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QVERIFY(!view->findBar()->isVisible());
    // Surrounding spaces are not part of the search, as in the task list.
    workspace.model->setQuery(u"  "_qs + query + u" "_qs);
    QCOMPARE(places(*view), expected);
    QVERIFY(view->findBar()->isVisible());
    QCOMPARE(view->findBar()->countText(), count);
    QCOMPARE(view->currentMatch(), expected.isEmpty() ? -1 : 0);
    QCOMPARE(view->findBar()->nextButton()->isEnabled(), !expected.isEmpty());
    if (!expected.isEmpty()) {
        // What is marked is the text searched for.
        const ConversationView::Match &first = view->match(0);
        QCOMPARE(view->bubble(first.row)->text().shownText(first.range.from, first.range.to).toLower(),
            query.toLower().replace(u' ', u'\n'));
    }

    workspace.model->setQuery(QString());
    QCOMPARE(view->matchCount(), 0);
    QVERIFY(!view->findBar()->isVisible());
}

void ConversationFindTest::stepsRoundAndScrollsEachIntoView()
{
    QList<Message> all = conversation(60);
    for (int row : { 3, 30, 57 })
        all[row].text += u"\n找到我"_qs;
    const TaskDocument chosen = task(Service::deepSeek, all);
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QTRY_VERIFY(view->isAtLatest());

    // Typed while the end is shown: the first match from the top of the view on.
    workspace.model->setQuery(u"找到我"_qs);
    QCOMPARE(view->matchCount(), 3);
    QCOMPARE(view->match(view->currentMatch()).row, 57);
    QVERIFY(currentInView(*view));
    QCOMPARE(view->findBar()->countText(), u"3 / 3"_qs);

    // On past the last to the first, back past the first to the last.
    const QList<std::pair<bool, int>> steps { { true, 3 }, { true, 30 }, { false, 3 }, { false, 57 } };
    for (const auto &[forward, row] : steps) {
        QTest::mouseClick(
            forward ? view->findBar()->nextButton() : view->findBar()->previousButton(), Qt::LeftButton);
        QCOMPARE(view->match(view->currentMatch()).row, row);
        QVERIFY2(currentInView(*view), qPrintable(u"row %1"_qs.arg(row)));
    }
    QCOMPARE(view->findBar()->countText(), u"3 / 3"_qs);

    // A new reply holding the text is found; the current match stays.
    QTest::mouseClick(view->findBar()->previousButton(), Qt::LeftButton);
    QCOMPARE(view->match(view->currentMatch()).row, 30);
    TaskDocument grown = workspace.model->task().value();
    grown.messages.append(message(Message::Role::assistant, u"又一次找到我"_qs, Service::deepSeek));
    AppModelInternals::upsert(*workspace.model, grown);
    QTRY_COMPARE(view->matchCount(), 4);
    QCOMPARE(view->match(view->currentMatch()).row, 30);
    QCOMPARE(view->findBar()->countText(), u"2 / 4"_qs);

    // Another task opens on its first match.
    QList<Message> other = conversation(40);
    other[5].text += u"\n找到我"_qs;
    other[20].text += u"\n找到我"_qs;
    const TaskDocument second = task(Service::deepSeek, other, u"另一个"_qs);
    AppModelInternals::upsert(*workspace.model, second);
    workspace.model->setSelection(second.id);
    QTRY_COMPARE(view->matchCount(), 2);
    QCOMPARE(view->currentMatch(), 0);
    QVERIFY(currentInView(*view));
}

void ConversationFindTest::keysStepFromTheWindowAndTheSearchField()
{
    QList<Message> all = conversation(30);
    for (int row : { 2, 15, 27 })
        all[row].text += u"\n钥匙"_qs;
    const TaskDocument chosen = task(Service::deepSeek, all);
    Workspace data({ chosen });
    data.view.reset();
    MainWindow window(*data.model);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ConversationView *view = window.workbench()->workspace()->conversation();
    data.model->setSelection(chosen.id);

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    auto *field = findNamed<QLineEdit>(&window, u"搜索任务"_qs);
    QVERIFY(field);
    QTRY_VERIFY(field->hasFocus());
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, u"钥匙"_qs, Qt::NoModifier);
    QTRY_COMPARE(view->matchCount(), 3);
    const int first = view->currentMatch();

    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(view->currentMatch(), (first + 1) % 3);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(view->currentMatch(), first);
    QVERIFY(field->hasFocus()); // typing goes on where it was

    view->setFocus();
    QTest::keyClick(view, Qt::Key_F3);
    QCOMPARE(view->currentMatch(), (first + 1) % 3);
    QTest::keyClick(view, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(view->currentMatch(), (first + 2) % 3);
    QVERIFY(currentInView(*view));
}

void ConversationFindTest::longTaskIsFoundWithoutLayingItOut()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(10000));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QTRY_VERIFY(view->isAtLatest());
    const int before = view->bubblesMade();

    // Every message says "第" once: ten thousand places.
    // Its texts are read on a worker first; the window does not wait for them.
    workspace.model->setQuery(u"第"_qs);
    QCOMPARE(view->findBar()->countText(), u"查找中…"_qs);
    QTRY_COMPARE(view->matchCount(), 10000);
    QVERIFY(currentInView(*view));
    // On round the end to the first, then back to the last: only the bubbles
    // shown on the way are made.
    for (int steps = 0; view->currentMatch() != 0 && steps < 50; ++steps)
        view->stepMatch(true);
    QCOMPARE(view->match(view->currentMatch()).row, 0);
    QVERIFY(currentInView(*view));
    view->stepMatch(false);
    QCOMPARE(view->match(view->currentMatch()).row, 9999);
    QVERIFY(currentInView(*view));
    QVERIFY2(view->bubblesMade() - before < 120, qPrintable(QString::number(view->bubblesMade() - before)));
}

void ConversationFindTest::hugeReplyShowsPlacesNeverLaidOut()
{
    // One reply of 6,000 lines, the text three times far apart in it: only
    // what is near the view is laid out, so each place is first estimated.
    // Wide letters make the estimates short by a third.
    QStringList lines;
    for (int i = 0; i < 6000; ++i)
        lines.append(u"WM"_qs.repeated(40) + u" 第 %1 行"_qs.arg(i) + (i % 2000 == 1000 ? u"找到我"_qs : QString()));
    const TaskDocument chosen = task(Service::deepSeek,
        { message(Message::Role::user, u"写很长的东西"_qs),
            message(Message::Role::assistant, lines.join(u'\n'), Service::deepSeek) });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QTRY_VERIFY(view->isAtLatest());

    workspace.model->setQuery(u"找到我"_qs);
    QTRY_COMPARE(view->matchCount(), 3);
    for (int step = 0; step < 4; ++step) {
        view->stepMatch(true);
        QVERIFY2(currentInView(*view), qPrintable(u"place %1"_qs.arg(view->currentMatch())));
    }
}

QTEST_MAIN(ConversationFindTest)
#include "tst_conversation_find.moc"
