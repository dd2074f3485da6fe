/*
 * Drives a complete task sidebar in its own window and compares what it shows and does with what
 * the model holds. A test builds a Sidebar, in which a task file feeds an AppModel and the
 * AppModel feeds a TaskSidebar, then sends clicks, keys or model changes and reads the outcome
 * from the model, the row model, the widgets or grabbed pixels. Tests that need keyboard focus
 * wait until the window is active, and those that probe rows wait at least until it is exposed,
 * because focus and row geometry are not dependable before that. Run state alone is forced from
 * outside through AppModelInternals, so no real run has to be started.
 */
#include "model/AppModel.h"
#include "ui/TaskFileFixture.h"
#include "ui/sidebar/SidebarEntry.h"
#include "ui/sidebar/SidebarRowPainter.h"
#include "ui/sidebar/TaskListModel.h"
#include "ui/sidebar/TaskListView.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/style/SymbolButton.h"
#include "ui/style/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <memory>

// Marks a task as running or idle the way a run's start and end do.
struct AppModelInternals
{
    static void setRunning(AppModel &model, const QUuid &id, bool running)
    {
        // The change goes through update(), and runningDotFollowsTheRun reads the row's role
        // straight after it, so the row model has to follow without a pass of the event loop. A
        // default-made handle is enough, as the tests need only the key to be present. Inserting
        // an id twice replaces its handle, and removing an absent id does nothing.
        model.m_runs.update([&](QHash<QUuid, AppModel::RunHandle> &runs) {
            if (running)
                runs.insert(id, AppModel::RunHandle());
            else
                runs.remove(id);
        });
    }
};

namespace {
void setRunning(AppModel &model, const QUuid &id, bool running)
{
    AppModelInternals::setRunning(model, id, running);
}

// Types text into a field the way an input method commits it.
void type(QWidget *field, const QString &text)
{
    // The whole string arrives in one event, so Chinese text needs no key mapping. It goes in at
    // the cursor without clearing the field first, so callers start from an empty field.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

// Returns a visible marker instead of an empty string when the object has no accessible interface,
// so a failed comparison tells a missing interface from a missing name.
QString accessibleText(QObject *object, QAccessible::Text text)
{
    // Qt's accessibility cache owns the interface, so it must not be deleted here.
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(text) : QStringLiteral("<none>");
}

// The text a label shows, as a person reads it.
QString shownText(const QLabel *label)
{
    // Repeats the choice QLabel makes: with AutoText the content decides whether tags are parsed.
    // A title holding <b> in such a label would lose its tags on screen, and the plain text
    // returned here would then differ from the title.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Qt's tooltip label is a private class, so it is found among the top-level widgets by its object
// name. Returns null while no tooltip is showing, which lets the caller poll.
QLabel *visibleTooltip()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    return nullptr;
}

QRgb pixelAt(QWidget *widget, QPoint point)
{
    // Renders the widget anew rather than reading the screen. The point is taken in image pixels,
    // which equal widget coordinates at a device pixel ratio of 1, and it must lie inside the
    // widget.
    return widget->grab().toImage().pixel(point);
}

// Pointer input through the window, as the window system delivers it (hover,
// enter and leave, context menus), not straight to one widget.
void pointer(QTest::MouseAction action, QWidget *widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // The events go to the native window, so the point has to be in window coordinates and the
    // window must already have been shown to have a handle.
    QWidget *window = widget->window();
    const QPoint point = widget->mapTo(window, at);
    switch (action) {
    case QTest::MouseMove:
        QTest::mouseMove(window->windowHandle(), point);
        break;
    // Press, release and click carry the button; for a move the button argument is ignored.
    default:
        QTest::mouseEvent(action, window->windowHandle(), button, {}, point);
        break;
    }
}

// One sidebar on a task file, shown in its own window.
struct Sidebar
{
    explicit Sidebar(const QStringList &titles) : file(titles), model(file.url()), view(model)
    {
        // A fixed size keeps the row geometry the same from test to test.
        view.resize(245, 700);
        view.show();
        // Activation is only a request to the window system, which is why tests that need focus
        // still wait for the window to become active.
        view.activateWindow();
    }

    // The rectangle is in the coordinates of the list's viewport, so points taken from it go to
    // the viewport and not to the list or the sidebar.
    QRect entryRect(int row) const { return view.taskList()->entryRect(view.taskListModel()->index(row)); }

    // The declaration order matters: the model is built from the file's URL and the view from the
    // model, and destruction runs backwards, so the view goes before the model it refers to.
    TaskFileFixture file;
    AppModel model;
    TaskSidebar view;
};
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table for
// the test it is named after. Every test and every table row builds its own Sidebar, so no state
// carries over between them.
class TaskSidebarTest : public QObject
{
    Q_OBJECT

private slots:
    void sectionTitleAndEmptyText_data();
    void sectionTitleAndEmptyText();
    void searchFieldTakesFocusWhenOpened();
    void escapeAndCloseButtonCloseTheSearch_data();
    void escapeAndCloseButtonCloseTheSearch();
    void clickingATaskSelectsItAndClearsTheNotice();
    void titlesShowAsPlainTextInTooltipAndAlert();
    void rowHitAreaIsTheEntryItself();
    void taskListWorksFromTheKeyboard();
    void runningDotFollowsTheRun();
    void entriesHaveAccessibleNamesAndState();
    void entriesOpenTheirSheets_data();
    void entriesOpenTheirSheets();
    void downMovesIntoTheResults();
    void deleteIsDisabledWhileRunning();
    void deletionHappensOnlyOnConfirm_data();
    void deletionHappensOnlyOnConfirm();
    void thousandsOfTasksBuildNoWidgets();
};

void TaskSidebarTest::sectionTitleAndEmptyText_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("emptyText"); // empty: the placeholder is hidden
    QTest::addColumn<int>("rows");

    const QStringList three { QStringLiteral("整理数据"), QStringLiteral("翻译说明书"),
        QStringLiteral("Write a Report") };
    // The bare literals are stored as QString, decoded from UTF-8, so they fit the QString columns
    // just like the QStringLiteral values.
    QTest::newRow("no tasks") << QStringList() << QString() << "最近任务"
                              << "暂无任务" << 0;
    QTest::newRow("tasks") << three << QString() << "最近任务" << QString() << 3;
    QTest::newRow("no match") << three << QStringLiteral("不存在") << "搜索结果"
                              << "没有匹配的任务" << 0;
    // Only "Write a Report" contains the query once case is ignored, hence one row out of three.
    QTest::newRow("match ignores case") << three << QStringLiteral("report") << "搜索结果" << QString() << 1;
    // Only spaces: a search by the raw text, though the list ignores it.
    QTest::newRow("spaces") << three << QStringLiteral("   ") << "搜索结果" << QString() << 3;
}

void TaskSidebarTest::sectionTitleAndEmptyText()
{
    QFETCH(QStringList, titles);
    QFETCH(QString, query);
    QFETCH(QString, section);
    QFETCH(QString, emptyText);
    QFETCH(int, rows);

    Sidebar sidebar(titles);
    sidebar.model.setSearchVisible(true);
    // With the search open, typing is what sets the query. An empty query commits nothing, so the
    // section keeps its title for recent tasks.
    type(sidebar.view.searchEdit(), query);
    // The model keeps the text untrimmed: three spaces stay three spaces. That is what turns the
    // section title to search results in the "spaces" row while all three tasks stay listed.
    QCOMPARE(sidebar.model.query(), query);
    QCOMPARE(sidebar.view.sectionTitle()->text(), section);
    // isVisibleTo asks whether the label would show along with the sidebar, so this test need not
    // wait for the window to appear.
    QCOMPARE(sidebar.view.emptyText()->isVisibleTo(&sidebar.view), !emptyText.isEmpty());
    if (!emptyText.isEmpty())
        QCOMPARE(sidebar.view.emptyText()->text(), emptyText);
    QCOMPARE(sidebar.view.taskListModel()->rowCount(), rows);
}

void TaskSidebarTest::searchFieldTakesFocusWhenOpened()
{
    Sidebar sidebar({ QStringLiteral("一") });
    QVERIFY(QTest::qWaitForWindowActive(&sidebar.view));
    QVERIFY(sidebar.view.searchEntry()->isVisible());
    QVERIFY(!sidebar.view.searchField()->isVisible());
    // The click swaps the two widgets: the entry gives way to the field. Visibility is checked at
    // once, while focus may arrive later and is polled.
    QTest::mouseClick(sidebar.view.searchEntry(), Qt::LeftButton);
    QVERIFY(sidebar.model.searchVisible());
    QVERIFY(sidebar.view.searchField()->isVisible());
    QVERIFY(!sidebar.view.searchEntry()->isVisible());
    QTRY_VERIFY(sidebar.view.searchEdit()->hasFocus());
}

void TaskSidebarTest::escapeAndCloseButtonCloseTheSearch_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void TaskSidebarTest::escapeAndCloseButtonCloseTheSearch()
{
    QFETCH(bool, escape);
    Sidebar sidebar({ QStringLiteral("整理数据"), QStringLiteral("翻译") });
    QVERIFY(QTest::qWaitForWindowActive(&sidebar.view));
    // Focus is put on a known widget before the search opens, so that there is a definite place
    // for it to return to.
    QWidget *before = sidebar.view.newTaskButton();
    before->setFocus();
    sidebar.model.setSearchVisible(true);
    QTRY_VERIFY(sidebar.view.searchEdit()->hasFocus());
    type(sidebar.view.searchEdit(), QStringLiteral("翻译"));
    // The filter has to be in effect here, one row of two, or the return to two rows after closing
    // would prove nothing.
    QCOMPARE(sidebar.view.taskListModel()->rowCount(), 1);

    if (escape)
        QTest::keyClick(sidebar.view.searchEdit(), Qt::Key_Escape);
    else
        QTest::mouseClick(sidebar.view.closeSearchButton(), Qt::LeftButton);

    QVERIFY(!sidebar.model.searchVisible());
    // Closing also drops the query. Comparing with QString() accepts an empty string as well as a
    // null one.
    QCOMPARE(sidebar.model.query(), QString());
    QVERIFY(!sidebar.view.searchField()->isVisible());
    QVERIFY(sidebar.view.searchEntry()->isVisible());
    QVERIFY(!sidebar.view.searchEdit()->hasFocus());
    // The focus goes back where it was before the search, not nowhere.
    QCOMPARE(QApplication::focusWidget(), before);
    QCOMPARE(sidebar.view.sectionTitle()->text(), QStringLiteral("最近任务"));
    QCOMPARE(sidebar.view.taskListModel()->rowCount(), 2);
    // Opened again, the field starts empty.
    sidebar.model.setSearchVisible(true);
    QCOMPARE(sidebar.view.searchEdit()->text(), QString());
}

void TaskSidebarTest::clickingATaskSelectsItAndClearsTheNotice()
{
    Sidebar sidebar({ QStringLiteral("一"), QStringLiteral("二") });
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    const QUuid second = sidebar.view.taskListModel()->idAt(1);
    // The first pass selects the row from no selection, the second clicks it while it is already
    // selected. The notice is set anew each time, so each click has to clear it.
    for (int click = 0; click < 2; ++click) {
        // Choosing the selected task again keeps it and still clears the notice.
        sidebar.model.setNotice(QStringLiteral("发送失败"));
        // Item views receive mouse input on their viewport, and the entry rectangle is in its
        // coordinates.
        QTest::mouseClick(
            sidebar.view.taskList()->viewport(), Qt::LeftButton, {}, sidebar.entryRect(1).center());
        QCOMPARE(sidebar.model.selection(), std::optional<QUuid>(second));
        QCOMPARE(sidebar.model.notice(), std::nullopt);
    }
    const QModelIndex row = sidebar.view.taskListModel()->index(1);
    QVERIFY(row.data(TaskListModel::SelectedRole).toBool());
    QVERIFY(!sidebar.view.taskListModel()->index(0).data(TaskListModel::SelectedRole).toBool());

    // The selection tint (cyan at 12 %) is drawn behind the selected entry only;
    // the clicked row may also show the hover fill, so probe the other one.
    sidebar.model.setSelection(sidebar.view.taskListModel()->idAt(0));
    const QImage image = sidebar.view.taskList()->viewport()->grab().toImage();
    // Four pixels in from the left edge the probe should meet the row's fill and not the title's
    // glyphs, whose colour would spoil the comparison.
    const QPoint probe(sidebar.entryRect(0).left() + 4, sidebar.entryRect(0).center().y());
    const QColor panel = Theme::panel();
    const QColor cyan = Theme::cyan();
    // Works out the blend channel by channel, as painting cyan at 12 % over the opaque panel
    // would. For example, a panel channel of 20 and a cyan channel of 200 give 17.6 + 24 = 41.6,
    // which is 42 once rounded.
    const QColor tinted = QColor::fromRgbF(panel.redF() * 0.88 + cyan.redF() * 0.12,
        panel.greenF() * 0.88 + cyan.greenF() * 0.12, panel.blueF() * 0.88 + cyan.blueF() * 0.12);
    const QColor seen = image.pixelColor(probe);
    // Two steps of tolerance per channel absorb the rounding to eight bits in painting and in the
    // expected colour.
    QVERIFY2(qAbs(seen.red() - tinted.red()) <= 2 && qAbs(seen.green() - tinted.green()) <= 2
            && qAbs(seen.blue() - tinted.blue()) <= 2,
        qPrintable(seen.name() + QStringLiteral(" != ") + tinted.name()));
    // Selecting row 0 through the model must also have taken the selected role away from the row
    // clicked earlier.
    QVERIFY(!sidebar.view.taskListModel()->index(1).data(TaskListModel::SelectedRole).toBool());
}

void TaskSidebarTest::titlesShowAsPlainTextInTooltipAndAlert()
{
    // Qt takes text with tags like these for rich text when a label is left to decide, so this
    // title shows whether the tooltip and the alert force plain text. The second title is long, so
    // a shortened tooltip would fail too.
    const QString markup = QStringLiteral("解释 <b> 与 <br> 的区别");
    const QString longTitle
        = QStringLiteral("写一份周报：本周完成的三项工作和下周计划，附上风险说明与需要协调的资源");
    Sidebar sidebar({ markup, longTitle });
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    QWidget *viewport = sidebar.view.taskList()->viewport();
    for (int row = 0; row < 2; ++row) {
        const QString title = sidebar.view.taskListModel()->index(row).data().toString();
        const QPoint at = sidebar.entryRect(row).center();
        // Sending the help event directly asks for the tooltip without waiting out the hover
        // delay.
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &help);
        QLabel *tip = nullptr;
        // The assignment is inside the polled condition, so every retry looks the label up again
        // and the last one found stays in tip.
        QTRY_VERIFY((tip = visibleTooltip()));
        QCOMPARE(shownText(tip).trimmed(), title);
    }

    sidebar.view.confirmDeletion(sidebar.model.tasks().at(0));
    QMessageBox *alert = sidebar.view.deleteAlert();
    QTRY_VERIFY(alert->isVisible());
    QStringList shown;
    // Hidden labels are left out, since only text a person can see counts.
    for (const QLabel *label : alert->findChildren<QLabel *>())
        if (label->isVisible())
            shown.append(shownText(label));
    const QString expected = QStringLiteral("「") + sidebar.model.tasks().at(0).title
        + QStringLiteral("」的本机对话记录将被移除。");
    QVERIFY2(shown.contains(expected), qPrintable(shown.join(QLatin1Char('|'))));
    // Closes the alert without confirming, so it is not still open when the sidebar is destroyed.
    alert->reject();
}

void TaskSidebarTest::rowHitAreaIsTheEntryItself()
{
    Sidebar sidebar({ QStringLiteral("一"), QStringLiteral("二") });
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    TaskListView *list = sidebar.view.taskList();
    QWidget *viewport = list->viewport();
    const QRect entry = sidebar.entryRect(0);
    // bottom() is the last pixel inside the entry, hence the extra 1. If an entry ended at pixel
    // 39 and the spacing were 4, the gap would cover 40 to 43 and the point would fall on 42.
    const QPoint gap(entry.center().x(), entry.bottom() + TaskListView::rowSpacing / 2 + 1);
    const QPoint padding(TaskListView::sideInset / 2, entry.center().y());
    const QPoint inside(entry.left() + 4, entry.center().y());

    // Neither the gap below a row nor the padding beside it hovers or selects it.
    for (const QPoint &outside : { gap, padding }) {
        // The pointer is outside, but the colour is read inside the entry: it must still be the
        // bare panel, with no hover fill.
        pointer(QTest::MouseMove, viewport, outside);
        QCOMPARE(pixelAt(viewport, inside), Theme::panel().rgb());
        pointer(QTest::MouseClick, viewport, outside);
        QCOMPARE(sidebar.model.selection(), std::nullopt);
    }
    pointer(QTest::MouseMove, viewport, entry.center());
    // The positive case for the same pixel: without it, the checks above would also pass if
    // hovering never painted anything.
    QCOMPARE(pixelAt(viewport, inside), Theme::control().rgb());

    // Pressed, then dragged off the entry: no longer dimmed, and no click.
    pointer(QTest::MousePress, viewport, entry.center());
    QCOMPARE(list->pressedIndex().row(), 0);
    pointer(QTest::MouseMove, viewport, padding);
    QVERIFY(!list->pressedIndex().isValid());
    // While the button is held, coming back onto the entry presses it again. The press is then
    // dropped over the gap, so the release there must not select.
    pointer(QTest::MouseMove, viewport, entry.center());
    QCOMPARE(list->pressedIndex().row(), 0);
    pointer(QTest::MouseMove, viewport, gap);
    pointer(QTest::MouseRelease, viewport, gap);
    QVERIFY(!list->pressedIndex().isValid());
    QCOMPARE(sidebar.model.selection(), std::nullopt);
}

void TaskSidebarTest::taskListWorksFromTheKeyboard()
{
    Sidebar sidebar({ QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三") });
    QVERIFY(QTest::qWaitForWindowActive(&sidebar.view));
    TaskListView *list = sidebar.view.taskList();
    TaskListModel *rows = sidebar.view.taskListModel();

    // Tab walks the entries and reaches the list, like any other entry.
    sidebar.view.newTaskButton()->setFocus(Qt::TabFocusReason);
    // Each Tab goes to whichever widget has focus at that moment. The limit of six ends the loop
    // if the tab order never reaches the list, and the check below then fails.
    for (int step = 0; step < 6 && !list->hasFocus(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(list->hasFocus());
    QCOMPARE(list->focusRingIndex().row(), 0);
    // One pixel in from the entry's left edge lies on the focus ring, which is drawn in full cyan
    // and not as a tint.
    const QPoint ring(sidebar.entryRect(0).left() + 1, sidebar.entryRect(0).center().y());
    QCOMPARE(pixelAt(list->viewport(), ring), Theme::cyan().rgb());

    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->focusRingIndex().row(), 1);
    // Return is tried on row 1 and Space on row 2, so the second key cannot pass on the selection
    // left by the first.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(sidebar.model.selection(), std::optional<QUuid>(rows->idAt(1)));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(sidebar.model.selection(), std::optional<QUuid>(rows->idAt(2)));

    // The open task is the list's selection for assistive technologies.
    QAccessibleInterface *accessibleList = QAccessible::queryAccessibleInterface(list);
    QVERIFY(accessibleList);
    // Children are counted from 0 and the list has no headers, so child 2 is the third row.
    QAccessibleInterface *third = accessibleList->child(2);
    QVERIFY(third);
    QCOMPARE(third->text(QAccessible::Name), QStringLiteral("三"));
    QVERIFY(third->state().selected);
    QVERIFY(third->state().focused);

    // Shift+F10 and the Menu key (which the window system turns into a
    // keyboard context-menu request) open the focused row's menu.
    setRunning(sidebar.model, rows->idAt(2), true);
    for (const bool menuKey : { false, true }) {
        if (menuKey) {
            // The point (1, 1) is in the list's corner, not on the third row. Only that row is
            // running, so the disabled last action checked below shows that the menu belongs to
            // the focused row and not to the one under the point.
            QContextMenuEvent request(
                QContextMenuEvent::Keyboard, QPoint(1, 1), list->mapToGlobal(QPoint(1, 1)));
            QCoreApplication::sendEvent(list, &request);
        } else {
            QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        }
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(!menu->actions().last()->isEnabled()); // the running row's menu
        menu->close();
        // The first menu must be gone before the next pass, or that pass could find it and take it
        // for its own.
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
}

void TaskSidebarTest::runningDotFollowsTheRun()
{
    Sidebar sidebar({ QStringLiteral("一"), QStringLiteral("二") });
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    const QUuid id = sidebar.view.taskListModel()->idAt(0);
    SidebarRowPainter::Look look;
    const QRectF entry(sidebar.entryRect(0));
    // The painter itself says where the dot goes, so the probe follows any change in the row's
    // layout.
    const QPoint dot = SidebarRowPainter::dotRect(entry, look).center().toPoint();
    // Accepts a channel up to 29 steps away from cyan, which leaves room for blending at the
    // centre of a small dot.
    auto dotShown = [&] {
        const QColor pixel = sidebar.view.taskList()->viewport()->grab().toImage().pixelColor(dot);
        return qAbs(pixel.red() - Theme::cyan().red()) < 30
            && qAbs(pixel.green() - Theme::cyan().green()) < 30
            && qAbs(pixel.blue() - Theme::cyan().blue()) < 30;
    };
    // Shows that the probed pixel is not close to cyan by itself, so the later hit can only come
    // from the dot.
    QVERIFY(!dotShown());
    setRunning(sidebar.model, id, true);
    QVERIFY(sidebar.view.taskListModel()->index(0).data(TaskListModel::RunningRole).toBool());
    QVERIFY(dotShown());
    setRunning(sidebar.model, id, false);
    QVERIFY(!dotShown());
}

void TaskSidebarTest::entriesHaveAccessibleNamesAndState()
{
    Sidebar sidebar({ QStringLiteral("一") });
    TaskSidebar &view = sidebar.view;
    QCOMPARE(accessibleText(view.newTaskButton(), QAccessible::Name), QStringLiteral("新建任务"));
    QCOMPARE(accessibleText(view.searchEntry(), QAccessible::Name), QStringLiteral("搜索任务"));
    QCOMPARE(accessibleText(view.workspacesEntry(), QAccessible::Name), QStringLiteral("工作空间"));
    QCOMPARE(accessibleText(view.settingsEntry(), QAccessible::Name), QStringLiteral("设置"));
    // The search is closed at this point, so the button is named even while it is not on screen.
    QCOMPARE(accessibleText(view.closeSearchButton(), QAccessible::Name), QStringLiteral("关闭搜索"));

    SidebarEntry *entry = view.modelConfigurationEntry();
    QCOMPARE(accessibleText(entry, QAccessible::Name), QStringLiteral("模型配置"));
    // The entry reports whether it is folded as its accessible value. The value, the chevron, the
    // selected look and the area's visibility have to change together on each click.
    QCOMPARE(accessibleText(entry, QAccessible::Value), QStringLiteral("已收起"));
    QCOMPARE(entry->look().accessory, QStringLiteral("chevron.right"));
    QVERIFY(!entry->look().selected);
    QVERIFY(!view.modelConfigurationArea()->isVisible());

    QTest::mouseClick(entry, Qt::LeftButton);
    QCOMPARE(accessibleText(entry, QAccessible::Value), QStringLiteral("已展开"));
    QCOMPARE(entry->look().accessory, QStringLiteral("chevron.down"));
    QVERIFY(entry->look().selected);
    QVERIFY(view.showsModelConfiguration());
    QVERIFY(view.modelConfigurationArea()->isVisible());

    QTest::mouseClick(entry, Qt::LeftButton);
    QCOMPARE(accessibleText(entry, QAccessible::Value), QStringLiteral("已收起"));
    QCOMPARE(entry->look().accessory, QStringLiteral("chevron.right"));
    QVERIFY(!entry->look().selected);
    QVERIFY(!view.modelConfigurationArea()->isVisible());
}

void TaskSidebarTest::entriesOpenTheirSheets_data()
{
    QTest::addColumn<int>("key"); // 0: a click
    QTest::newRow("click") << 0;
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    // Qt gives the keypad key its own code, apart from Return, so an entry that handles only
    // Return would fail this row.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// Every entry does its work on a click and, focused, on Space, Return or Enter.
void TaskSidebarTest::entriesOpenTheirSheets()
{
    QFETCH(int, key);
    Sidebar sidebar({});
    QVERIFY(QTest::qWaitForWindowActive(&sidebar.view));
    auto press = [key](QWidget *entry) {
        if (key == 0) {
            QTest::mouseClick(entry, Qt::LeftButton);
            return;
        }
        // Keys reach an entry only through focus, so it is focused first, as Tab would do.
        entry->setFocus(Qt::TabFocusReason);
        // A real keypad Enter arrives with the keypad modifier, so code that insists on no
        // modifiers would miss it.
        QTest::keyClick(entry, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    };
    press(sidebar.view.workspacesEntry());
    QTRY_VERIFY(sidebar.model.sheet());
    QCOMPARE(sidebar.model.sheet()->id(), QStringLiteral("workspaces"));
    press(sidebar.view.settingsEntry());
    // The first sheet is still set when settings is pressed, so the test waits for the id to
    // change; waiting for just any sheet would succeed too early.
    QTRY_COMPARE(sidebar.model.sheet()->id(), QStringLiteral("settings"));
    // This id belongs to no task. It only gives the new-task entry a selection to clear, as the
    // next line gives it a notice.
    sidebar.model.setSelection(QUuid::createUuid());
    sidebar.model.setNotice(QStringLiteral("x"));
    press(sidebar.view.newTaskButton());
    QTRY_COMPARE(sidebar.model.selection(), std::nullopt);
    QCOMPARE(sidebar.model.notice(), std::nullopt);
    press(sidebar.view.modelConfigurationEntry());
    QTRY_VERIFY(sidebar.view.showsModelConfiguration());
    press(sidebar.view.searchEntry());
    QTRY_VERIFY(sidebar.model.searchVisible());
}

// Down in the search field goes on into the results, on the first row.
void TaskSidebarTest::downMovesIntoTheResults()
{
    Sidebar sidebar({ QStringLiteral("整理数据"), QStringLiteral("翻译"), QStringLiteral("翻译二") });
    QVERIFY(QTest::qWaitForWindowActive(&sidebar.view));
    sidebar.model.setSearchVisible(true);
    QTRY_VERIFY(sidebar.view.searchEdit()->hasFocus());
    type(sidebar.view.searchEdit(), QStringLiteral("翻译"));
    QCOMPARE(sidebar.view.taskListModel()->rowCount(), 2);
    // The key is sent to the search field, yet focus must be in the list straight afterwards, with
    // the first row current and its ring showing.
    QTest::keyClick(sidebar.view.searchEdit(), Qt::Key_Down);
    QVERIFY(sidebar.view.taskList()->hasFocus());
    QCOMPARE(sidebar.view.taskList()->currentIndex().row(), 0);
    QVERIFY(sidebar.view.taskList()->focusRingIndex().isValid());
    // From here the list handles Down itself and moves on from row 0 to row 1.
    QTest::keyClick(sidebar.view.taskList(), Qt::Key_Down);
    QCOMPARE(sidebar.view.taskList()->currentIndex().row(), 1);
}

void TaskSidebarTest::deleteIsDisabledWhileRunning()
{
    Sidebar sidebar({ QStringLiteral("一") });
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    const QUuid id = sidebar.view.taskListModel()->idAt(0);
    // The task is running before the menu opens, so the menu has to show that state from the
    // start.
    setRunning(sidebar.model, id, true);

    // A real right-click on the row.
    pointer(QTest::MouseClick, sidebar.view.taskList()->viewport(), sidebar.entryRect(0).center(),
        Qt::RightButton);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // Other tests reach the delete action through last(), so this size and the text below also
    // guard their assumption.
    QCOMPARE(menu->actions().size(), 2);
    QAction *remove = menu->actions().last();
    QCOMPARE(remove->text(), QStringLiteral("删除任务…"));
    QVERIFY(!remove->isEnabled());
    menu->close();

    setRunning(sidebar.model, id, false);
    // A menu made with a null parent has no owner, so the unique_ptr deletes it.
    std::unique_ptr<QMenu> idleMenu(sidebar.view.makeTaskMenu(id, nullptr));
    QVERIFY(idleMenu->actions().last()->isEnabled());
}

void TaskSidebarTest::deletionHappensOnlyOnConfirm_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("取消") << QStringLiteral("取消") << false;
    QTest::newRow("删除") << QStringLiteral("删除") << true;
    // An empty button text stands for pressing Escape instead of clicking.
    QTest::newRow("Escape") << QString() << false;
}

void TaskSidebarTest::deletionHappensOnlyOnConfirm()
{
    QFETCH(QString, button);
    QFETCH(bool, deleted);
    Sidebar sidebar({ QStringLiteral("季度报表"), QStringLiteral("另一个") });
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    const QUuid id = sidebar.view.taskListModel()->idAt(0);

    std::unique_ptr<QMenu> menu(sidebar.view.makeTaskMenu(id, nullptr));
    // Triggers the action without showing the menu; this must only ask, since the task stays until
    // the alert is answered.
    menu->actions().last()->trigger();
    QMessageBox *alert = sidebar.view.deleteAlert();
    QVERIFY(alert);
    QTRY_VERIFY(alert->isVisible());
    QCOMPARE(sidebar.view.taskToDelete()->id, id);
    QCOMPARE(alert->text(), QStringLiteral("删除任务？"));
    QCOMPARE(alert->informativeText(), QStringLiteral("「季度报表」的本机对话记录将被移除。"));
    QStringList texts;
    for (QAbstractButton *b : alert->buttons())
        texts.append(b->text());
    // The order of the buttons varies with the platform, so they are compared sorted. Sorting goes
    // by code unit, and 删 (U+5220) comes before 取 (U+53D6).
    texts.sort();
    QCOMPARE(texts, (QStringList { QStringLiteral("删除"), QStringLiteral("取消") }));

    if (button.isEmpty()) {
        QTest::keyClick(alert, Qt::Key_Escape);
    } else {
        for (QAbstractButton *b : alert->buttons())
            if (b->text() == button)
                b->click();
    }
    // Once answered, the sidebar no longer reports an alert, so the alert pointer must not be used
    // from here on.
    QTRY_VERIFY(!sidebar.view.deleteAlert());
    QVERIFY(!sidebar.view.taskToDelete());
    // A negative row means the id is no longer listed. After 删除 it is gone and one task remains;
    // after 取消 or Escape both are still there.
    QCOMPARE(sidebar.view.taskListModel()->rowOf(id) < 0, deleted);
    QCOMPARE(sidebar.view.taskListModel()->rowCount(), deleted ? 1 : 2);
}

void TaskSidebarTest::thousandsOfTasksBuildNoWidgets()
{
    Sidebar sidebar(TaskFileFixture::numberedTitles(10000));
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar.view));
    // Counted before any scrolling, to be compared with the count after the far end has been
    // shown.
    const auto before = sidebar.view.findChildren<QWidget *>().size();
    TaskListView *list = sidebar.view.taskList();
    QCOMPARE(list->model()->rowCount(), 10000);
    list->scrollToBottom();
    // Lets pending layout and scrolling finish before geometry is read.
    QCoreApplication::processEvents();
    // Goes from row to rectangle and back to row, so entryRect and indexAt have to agree at the
    // very end of the list.
    const QModelIndex last = list->indexAt(sidebar.entryRect(9999).center());
    QCOMPARE(last.row(), 9999);
    QCOMPARE(last.data().toString(), QStringLiteral("任务 9999"));
    QVERIFY(!list->viewport()->grab().isNull());
    // Scrolling paints rows; it creates no widget for them.
    QCOMPARE(sidebar.view.findChildren<QWidget *>().size(), before);
    // The equality above would also hold if all rows had got widgets at the start; 10000 of them
    // would break this limit.
    QVERIFY(before < 100);
}

// Creates the QApplication that widgets need. The test class is declared in a .cpp, so its moc
// output has to be included below.
QTEST_MAIN(TaskSidebarTest)
#include "tst_task_sidebar.moc"
