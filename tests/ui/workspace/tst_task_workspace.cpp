/*
 * Checks how the task workspace's widgets follow the model. The tests that need the whole
 * workspace build a fresh fixture, change its model or click a widget, then read back visibility,
 * text and geometry; the mascot and title tests build their single widget directly. Control runs
 * both ways: setters on the model must reach the header, the welcome and the warning lines, while
 * clicks on a quick action or the back button must reach the model. Checks that depend on focus or
 * late layout retry through the event loop instead of reading once.
 */
#include "ui/WorkspaceFixture.h"
#include "ui/composer/Composer.h"
#include "ui/composer/RequestEditor.h"
#include "ui/conversation/ConversationView.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/workspace/IssueLine.h"
#include "ui/workspace/QuickAction.h"
#include "ui/workspace/WelcomeTitle.h"
#include "ui/workspace/WelcomeView.h"
#include "ui/workspace/WorkspaceHeader.h"

#include <QLabel>
#include <QLayout>
#include <QTest>

using namespace WorkspaceTest;

// Holds no fields, so the slots share nothing through it and can run singly or in another order.
// Qt Test finds the private slots through the meta-object and calls a slot ending in _data first,
// then runs its namesake once for each row; the two names have to stay in step.
class TaskWorkspaceTest : public QObject
{
    Q_OBJECT

private slots:
    void quickActionsShowTheFirstThreeSkills_data();
    void quickActionsShowTheFirstThreeSkills();
    void quickActionFillsTheDraftAndFocusesTheEditor_data();
    void quickActionFillsTheDraftAndFocusesTheEditor();
    void mascotTakesNoRoomWhenMissing();
    void titleShrinksBeforeItElides();
    void headerFollowsTheSelectionAndGoesBack();
    void headerToolTipTotalsTheTasksUsage();
    void mainAreaFollowsTheTaskNotTheSelection();
    void warningLinesShowStorageFirst_data();
    void warningLinesShowStorageFirst();
};

void TaskWorkspaceTest::quickActionsShowTheFirstThreeSkills_data()
{
    QTest::addColumn<int>("skills");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("five") << 5 << QStringList { u"skill-1"_qs, u"skill-2"_qs, u"skill-3"_qs };
    QTest::newRow("two") << 2 << QStringList { u"skill-1"_qs, u"skill-2"_qs };
    // With no skills the loop in the test never runs, and the comparison of the ids with an empty
    // list is what proves that no action is shown.
    QTest::newRow("none") << 0 << QStringList {};
}

void TaskWorkspaceTest::quickActionsShowTheFirstThreeSkills()
{
    QFETCH(int, skills);
    QFETCH(QStringList, shown);
    Workspace workspace({}, skills);
    QStringList ids;
    // Starts below zero so that a first action at x = 0 still passes the strict comparison.
    int x = -1;
    for (QuickAction *action : workspace.view->welcome()->quickActions()) {
        ids.append(action->objectName());
        QVERIFY(action->isVisible());
        QCOMPARE(action->height(), 35);
        QCOMPARE(action->kind(), SurfaceStyle::Kind::bordered);
        QVERIFY(action->x() > x); // in catalog order, left to right
        x = action->x();
    }
    QCOMPARE(ids, shown);
    // Calling first() on an empty list is invalid, so the row without skills has to skip the text
    // check.
    if (!shown.isEmpty())
        QCOMPARE(workspace.view->welcome()->quickActions().first()->text(), u"技能 1"_qs);
}

void TaskWorkspaceTest::quickActionFillsTheDraftAndFocusesTheEditor_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << u"示例请求 2"_qs;
    // A line feed is put between the existing text and the request only where one is lacking: this
    // row gains one, the next keeps its single one, and the empty row gets none in front.
    QTest::newRow("text without line feed") << u"先读一下"_qs << u"先读一下\n示例请求 2"_qs;
    QTest::newRow("text ending in line feed") << u"先读一下\n"_qs << u"先读一下\n示例请求 2"_qs;
}

void TaskWorkspaceTest::quickActionFillsTheDraftAndFocusesTheEditor()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    Workspace workspace;
    workspace.view->activateWindow();
    // A widget reports keyboard focus only while its window is active, so without this wait the
    // focus checks below would say nothing about the click.
    QVERIFY(QTest::qWaitForWindowActive(workspace.view.get()));
    workspace.model->setInput(input);
    // Moves focus off the editor first; otherwise the last focus check could pass without the
    // click having done anything.
    workspace.view->welcome()->setFocus();
    QVERIFY(!workspace.view->composer()->editor()->hasFocus());

    // The second action is used because its text ends in 2, so a click wired to the first skill
    // would give a different draft. The fixture's default catalog must hold at least two skills
    // for at(1) to be valid.
    QuickAction *second = workspace.view->welcome()->quickActions().at(1);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    QCOMPARE(workspace.model->input(), expected);
    QCOMPARE(workspace.view->composer()->editor()->toPlainText(), expected);
    QTRY_VERIFY(workspace.view->composer()->editor()->hasFocus());
    // Nothing is sent: still no task, still the welcome.
    QVERIFY(workspace.model->data().tasks.isEmpty());
    QVERIFY(workspace.view->welcome()->isVisible());
}

void TaskWorkspaceTest::mascotTakesNoRoomWhenMissing()
{
    // Without a mascot the content is centred as if the image never existed.
    WelcomeView bare(catalog(3), std::nullopt);
    bare.resize(600, 600);
    bare.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bare));
    QCOMPARE(bare.mascotView(), nullptr);
    const int top = bare.title()->geometry().top();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a height of 600,
    // a bottom of 499 leaves 100 rows below.
    const int bottom = bare.height() - bare.quickActions().first()->geometry().bottom() - 1;
    // One pixel of difference is allowed because an odd remainder cannot be split evenly.
    QVERIFY2(qAbs(top - bottom) <= 1, qPrintable(u"%1 above, %2 below"_qs.arg(top).arg(bottom)));

    // With one it is fitted into 196 x 130, 13 above the title.
    QImage wide(400, 200, QImage::Format_ARGB32);
    wide.fill(Qt::cyan);
    WelcomeView pictured(catalog(3), wide);
    pictured.resize(600, 600);
    pictured.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pictured));
    QVERIFY(pictured.mascotView());
    // The aspect ratio is kept and the tighter limit wins: 196 / 400 = 0.49 against 130 / 200 =
    // 0.65, so 400 x 200 becomes 196 x 98.
    QCOMPARE(pictured.mascotView()->size(), QSize(196, 98));
    QCOMPARE(pictured.title()->geometry().top() - pictured.mascotView()->geometry().bottom() - 1, 13);
    QVERIFY(pictured.title()->geometry().top() > top);
}

void TaskWorkspaceTest::titleShrinksBeforeItElides()
{
    // The title is never shown, and Qt holds back resize events for hidden widgets, so drawnSize()
    // has to answer from the current width rather than from a past event or paint.
    WelcomeTitle title(u"今天想完成什么？"_qs);
    const int natural = title.sizeHint().width();
    title.resize(natural + 10, title.sizeHint().height());
    QCOMPARE(title.drawnSize(), 32.0);
    // Nine tenths of the natural width lies above the 0.82 floor, so a smaller font alone can make
    // the text fit.
    title.resize(qRound(natural * 0.9), title.height());
    QVERIFY(title.drawnSize() < 32.0 && title.drawnSize() > 0.82 * 32);
    // Half the width would need a factor near 0.5, so the size stops at 0.82 * 32 = 26.24.
    title.resize(natural / 2, title.height());
    QCOMPARE(title.drawnSize(), 0.82 * 32);
}

void TaskWorkspaceTest::headerFollowsTheSelectionAndGoesBack()
{
    const TaskDocument chosen = task(Service::deepSeek, { message(Message::Role::user, u"你好"_qs) },
        u"一个非常非常长的任务标题，长到在这一栏里放不下，只能在一行里截断显示出来才行"_qs);
    Workspace workspace({ chosen });
    WorkspaceHeader *header = workspace.view->header();
    QCOMPARE(header->height(), 57);
    QCOMPARE(header->titleLabel()->text(), u"新建任务"_qs);
    QVERIFY(!header->backButton()->isVisible());

    workspace.model->setSelection(chosen.id);
    // Set after the selection, so that the click on the back button is the only step left that can
    // clear it.
    workspace.model->setNotice(u"上次的提示"_qs);
    QVERIFY(header->backButton()->isVisible());
    QCOMPARE(header->backButton()->size(), QSize(26, 30));
    QCOMPARE(header->backButton()->kind(), SurfaceStyle::Kind::plain);
    QCOMPARE(header->backButton()->toolTip(), u"返回新建任务"_qs);
    QCOMPARE(header->backButton()->accessibleName(), u"返回新建任务"_qs);
    // The header keeps the full title, while its label holds the shortened text.
    QCOMPARE(header->title(), chosen.title);
    QTRY_VERIFY(header->titleLabel()->text().endsWith(u'…')); // one line, elided
    QVERIFY(header->titleLabel()->sizeHint().width() <= header->titleLabel()->width() + 1);
    QVERIFY(workspace.view->conversation()->isVisible());

    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    QCOMPARE(workspace.model->selection(), std::nullopt);
    QCOMPARE(workspace.model->notice(), std::nullopt);
    QCOMPARE(header->titleLabel()->text(), u"新建任务"_qs);
    QVERIFY(workspace.view->welcome()->isVisible());
}

void TaskWorkspaceTest::headerToolTipTotalsTheTasksUsage()
{
    // Counts a reply lacks stay out of the sum; a reply without usage adds nothing.
    Message first = message(Message::Role::assistant, u"一"_qs, Service::deepSeek);
    first.usage = TokenUsage { .prompt = 1000, .cacheHit = 800, .completion = 200, .reasoning = 50 };
    Message second = message(Message::Role::assistant, u"二"_qs, Service::deepSeek);
    // The cache and reasoning counts are left unset here, so those totals come from the first
    // reply alone: 1000 + 1234 = 2,234 in, 200 + 567 = 767 out, 800 cached and 50 reasoning.
    second.usage = TokenUsage { .prompt = 1234, .completion = 567 };
    const TaskDocument counted = task(Service::deepSeek,
        { message(Message::Role::user, u"问"_qs), first, message(Message::Role::user, u"再问"_qs), second,
            message(Message::Role::assistant, u"三"_qs, Service::deepSeek) });
    const TaskDocument plain = task(Service::deepSeek, { message(Message::Role::user, u"问"_qs) });
    Workspace workspace({ counted, plain });
    QLabel *title = workspace.view->header()->titleLabel();
    QCOMPARE(title->toolTip(), QString());
    workspace.model->setSelection(counted.id);
    QCOMPARE(title->toolTip(), u"本任务累计：输入 2,234 · 缓存命中 800 · 输出 767 · 思考 50"_qs);
    // Moving to a task without usage must empty the tooltip, not leave the previous task's totals
    // standing.
    workspace.model->setSelection(plain.id);
    QCOMPARE(title->toolTip(), QString());
}

void TaskWorkspaceTest::mainAreaFollowsTheTaskNotTheSelection()
{
    // One real task exists, so falling back to it for an unknown id would show the conversation
    // and fail the test.
    Workspace workspace({ task(Service::deepSeek, {}) });
    workspace.model->setSelection(QUuid::createUuid()); // no such task
    QVERIFY(workspace.view->welcome()->isVisible());
    QVERIFY(!workspace.view->conversation()->isVisible());
    QCOMPARE(workspace.view->header()->titleLabel()->text(), u"新建任务"_qs);
}

void TaskWorkspaceTest::warningLinesShowStorageFirst_data()
{
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("notice");
    QTest::newRow("both") << u"无法保存任务文件。"_qs << u"请先填写凭据。"_qs;
    QTest::newRow("storage only") << u"无法保存任务文件。"_qs << QString();
    QTest::newRow("notice only") << QString() << u"请先填写凭据。"_qs;
    QTest::newRow("neither") << QString() << QString();
}

void TaskWorkspaceTest::warningLinesShowStorageFirst()
{
    QFETCH(QString, storage);
    QFETCH(QString, notice);
    Workspace workspace;
    // A null string in the row stands for no issue and is turned into std::nullopt, here and for
    // the notice below.
    AppModelInternals::setStorageIssue(
        *workspace.model, storage.isNull() ? std::nullopt : std::optional<QString>(storage));
    workspace.model->setNotice(notice.isNull() ? std::nullopt : std::optional<QString>(notice));
    IssueLine *storageLine = workspace.view->storageLine();
    IssueLine *noticeLine = workspace.view->noticeLine();
    QCOMPARE(storageLine->isVisible(), !storage.isNull());
    QCOMPARE(noticeLine->isVisible(), !notice.isNull());
    // Showing or hiding a line only schedules a new layout; activating it now makes the positions
    // read below current.
    workspace.view->layout()->activate();
    const int composerTop = workspace.view->composer()->geometry().top();
    if (!storage.isNull()) {
        QCOMPARE(storageLine->text(), storage);
        QVERIFY(storageLine->geometry().bottom() < composerTop);
    }
    if (!notice.isNull()) {
        QCOMPARE(noticeLine->text(), notice);
        QVERIFY(noticeLine->geometry().bottom() < composerTop);
    }
    if (!storage.isNull() && !notice.isNull())
        QVERIFY(storageLine->geometry().bottom() < noticeLine->geometry().top());
    // The welcome (or conversation) ends where the lines begin.
    const int linesTop = !storage.isNull() ? storageLine->y()
        : !notice.isNull()                 ? noticeLine->y()
                                           : composerTop - 12;
    // The row after the welcome's last one must be where the first visible line starts. With
    // neither line, a gap of 12 remains: a composer top of 500 would put the welcome's bottom at
    // 487.
    QCOMPARE(workspace.view->welcome()->geometry().bottom() + 1, linesTop);
}

// The class is declared in a source file, so the moc output is included below; without it the
// meta-object would be undefined at link time.
QTEST_MAIN(TaskWorkspaceTest)
#include "tst_task_workspace.moc"
