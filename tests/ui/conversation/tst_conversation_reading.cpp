// Reading a conversation: selecting and copying across bubbles, the keyboard,
// the links of replies, the hover's copy button and time, and what a screen
// reader hears.

#include "store/Credentials.h"
#include "support/ConversationRows.h"
#include "ui/WorkspaceFixture.h"
#include "ui/composer/Composer.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/LatestButton.h"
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

// The item texts of a conversation's accessible children, "name|value" each.
QStringList spoken(QAccessibleInterface *conversation)
{
    QStringList items;
    for (int i = 0; i < conversation->childCount(); ++i) {
        QAccessibleInterface *item = conversation->child(i);
        items.append(item->text(QAccessible::Name) + u'|' + item->text(QAccessible::Value));
    }
    return items;
}

// Receives the links the view asks the desktop to open.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// A point inside the first link of a bubble's text, in viewport coordinates.
std::optional<QPoint> linkPoint(const ConversationView &view, int row)
{
    const MessageRow *bubble = view.bubble(row);
    if (!bubble)
        return std::nullopt;
    const QPoint origin = view.rowRect(row).topLeft() + MessageRow::textOrigin();
    for (int y = 2; y < bubble->text().height(); y += 4) {
        for (int x = 0; x < view.rowRect(row).width(); x += 2) {
            if (bubble->text().linkAt(QPointF(x, y)))
                return origin + QPoint(x, y);
        }
    }
    return std::nullopt;
}

} // namespace

class ConversationReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void selectsAcrossBubblesAndCopies();
    void keyboardReachesScrollsAndCopies();
    void opensOnlyWebLinks();
    void tabWalksTheLinksOfReplies();
    void hoverOffersCopyAndTime();
    void screenReaderWalksTheConversation();
    void screenReaderHearsTheResumeBlock();
};

void ConversationReadingTest::selectsAcrossBubblesAndCopies()
{
    const TaskDocument chosen = task(Service::deepSeek,
        { message(Message::Role::user, u"第一条消息"_qs),
            message(Message::Role::assistant, u"第二条 **回复**\n第二行"_qs, Service::deepSeek) });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QWidget *viewport = view->viewport();
    const QPoint start = view->rowRect(0).topLeft() + MessageRow::textOrigin() + QPoint(0, 5);
    const QPoint end = view->rowRect(1).bottomRight() + QPoint(0, 4);

    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, view->rowRect(1).center());
    QTest::mouseMove(viewport, end);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    QCOMPARE(view->selectedText(), u"第一条消息\n\n第二条 回复\n第二行"_qs);

    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"第一条消息\n\n第二条 回复\n第二行"_qs);

    // The context menu offers the copy.
    QStringList offered;
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                offered.append(action->text() + (action->isEnabled() ? QString() : u" (off)"_qs));
            menu->close();
        }
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, start, viewport->mapToGlobal(start));
    QApplication::sendEvent(viewport, &menuEvent);
    QCOMPARE(offered, QStringList { u"复制"_qs });
}

// From the keyboard alone: Tab (backwards from the request editor) reaches
// the conversation; the scrolling keys move it; Ctrl+A takes one reply's text
// and Ctrl+C copies it.
void ConversationReadingTest::keyboardReachesScrollsAndCopies()
{
    const TaskDocument chosen = task(Service::deepSeek, conversation(40));
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    workspace.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(workspace.view.get()));
    ConversationView *view = workspace.view->conversation();
    QTRY_VERIFY(view->isAtLatest());
    QVERIFY(view->maximumScroll() > 0);

    workspace.view->composer()->focusEditor();
    QTRY_VERIFY(QApplication::focusWidget());
    for (int i = 0; i < 12 && QApplication::focusWidget() != view; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view);
    // Arrived at from the keyboard, it shows the focus ring along its edge.
    QVERIFY(view->showsFocusRing());
    const QImage shown = view->viewport()->grab().toImage();
    const QColor edge = shown.pixelColor(shown.width() / 2, int(shown.devicePixelRatio()));
    QVERIFY2(qAbs(edge.hue() - Theme::cyan().hue()) <= 6 && edge.saturation() > 100,
        qPrintable(edge.name()));

    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->scrollTop(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    const int line = view->scrollTop();
    QVERIFY(line > 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    QVERIFY(view->scrollTop() >= line + view->viewport()->height() / 2);
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(view->scrollTop(), line);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->scrollTop(), 0);
    QTest::keyClick(view, Qt::Key_End);
    QVERIFY(view->isAtLatest());

    // Nothing clicked yet: Ctrl+A takes the lowest message in view.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->selectedText(), u"第 39 条回复，要点如下。"_qs);
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"第 39 条回复，要点如下。"_qs);
}

void ConversationReadingTest::opensOnlyWebLinks()
{
    const TaskDocument chosen = task(Service::deepSeek,
        { message(Message::Role::assistant, u"本地 [文件](file:///etc/passwd) 不打开"_qs, Service::deepSeek),
            message(
                Message::Role::assistant, u"详见 [文档](https://example.org/doc)。"_qs, Service::deepSeek) });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(u"https"_qs, &catcher, "open");
    QDesktopServices::setUrlHandler(u"file"_qs, &catcher, "open");

    QVERIFY(!linkPoint(*view, 0)); // the file: target is plain text
    const QRect fileRow = view->rowRect(0);
    QTest::mouseClick(
        view->viewport(), Qt::LeftButton, {}, fileRow.topLeft() + MessageRow::textOrigin() + QPoint(60, 8));
    const std::optional<QPoint> link = linkPoint(*view, 1);
    QVERIFY(link);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, *link);
    QTRY_COMPARE(catcher.opened, QList { QUrl(u"https://example.org/doc"_qs) });
    QDesktopServices::unsetUrlHandler(u"https"_qs);
    QDesktopServices::unsetUrlHandler(u"file"_qs);
}


// Tab goes from link to link through the replies, in reading order and into a
// table, skipping targets that never open and the user's own text; past the
// last link it leaves the conversation. Return opens the link reached;
// Shift+Tab walks back to the conversation itself. A link scrolled out of
// sight is brought into view.
void ConversationReadingTest::tabWalksTheLinksOfReplies()
{
    QList<Message> messages = conversation(30);
    messages.append(message(Message::Role::assistant,
        u"详见 [文档](https://example.org/doc)、[本地](file:///etc/passwd) 与 <mailto:team@example.org>。"_qs,
        Service::deepSeek));
    messages.append(message(Message::Role::user, u"还有 https://example.org/typed 吗？"_qs));
    messages.append(message(Message::Role::assistant,
        u"| 名称 | 链接 |\n|---|---|\n| 甲 | [表格](https://example.org/table) |"_qs, Service::deepSeek));
    const TaskDocument chosen = task(Service::deepSeek, messages);
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    workspace.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(workspace.view.get()));
    ConversationView *view = workspace.view->conversation();
    QTRY_VERIFY(view->isAtLatest());
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(u"https"_qs, &catcher, "open");
    auto cleanup = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"https"_qs); });

    view->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QVERIFY(!view->focusedLink());
    const QList<QUrl> order { QUrl(u"https://example.org/doc"_qs), QUrl(u"mailto:team@example.org"_qs),
        QUrl(u"https://example.org/table"_qs) };
    for (const QUrl &expected : order) {
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(view->focusedLink(), std::optional(expected));
    }
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(view->focusedLink(), std::optional(order[1]));
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(catcher.opened, QList { order[0] });
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view);
    QVERIFY(!view->focusedLink());

    // Past the last link the focus moves on, and comes back without one.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != view);
    QVERIFY(!view->focusedLink());

    // From the top of the conversation, the first link is scrolled to.
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->scrollTop(), 0);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(view->focusedLink(), std::optional(order[0]));
    const QRect row = view->rowRect(30);
    QVERIFY2(row.bottom() > 0 && row.top() < view->viewport()->height(), qPrintable(QString::number(row.top())));
}

// With the real pointer: over a bubble its copy button shows and copies the
// message as stored (a reply's Markdown source); over the speaker line the
// tooltip tells when it was sent; leaving the conversation takes the button away.
void ConversationReadingTest::hoverOffersCopyAndTime()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime earlier(QDate(2026, 3, 5), QTime(10, 20));
    Message asked = message(Message::Role::user, u"请总结"_qs);
    asked.createdAt = Date::fromDateTime(now);
    Message answered = message(Message::Role::assistant, u"**要点**：用 `csv` 模块"_qs, Service::deepSeek);
    answered.createdAt = Date::fromDateTime(earlier);
    const TaskDocument chosen = task(Service::deepSeek, { asked, answered });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    workspace.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(workspace.view.get()));
    ConversationView *view = workspace.view->conversation();
    QWidget *viewport = view->viewport();
    const auto pointAt = [viewport](const QPoint &local) {
        const QPoint global = viewport->mapToGlobal(local);
        return QProcess::execute(u"xdotool"_qs,
                   { u"mousemove"_qs, u"--sync"_qs, QString::number(global.x()), QString::number(global.y()) })
            == 0;
    };

    QVERIFY(view->hoveredRow() < 0);
    QVERIFY(pointAt(view->rowRect(1).center()));
    QTRY_COMPARE(view->hoveredRow(), 1);
    QApplication::clipboard()->clear();
    QVERIFY(pointAt(view->messageCopyRect(1).center()));
    QCOMPARE(QProcess::execute(u"xdotool"_qs, { u"click"_qs, u"1"_qs }), 0);
    QTRY_COMPARE(QApplication::clipboard()->text(), u"**要点**：用 `csv` 模块"_qs);

    QVERIFY(pointAt(view->speakerLineRect(0).center()));
    QTRY_COMPARE(view->hoveredRow(), 0);
    QTRY_COMPARE(QToolTip::text(), u"今天 "_qs + now.toString(u"HH:mm"_qs));
    QVERIFY(pointAt(view->speakerLineRect(1).center()));
    QTRY_COMPARE(QToolTip::text(), QLocale().toString(earlier, QLocale::ShortFormat));

    QVERIFY(pointAt(QPoint(viewport->width() / 2, viewport->height() + 30))); // over the composer
    QTRY_COMPARE(view->hoveredRow(), -1);
}

// A screen reader sees one list item per painted row, named by its speaker and
// valued by the shown text, where the row is painted; the live reply stays one
// item while it grows and gives way to the stored reply.
void ConversationReadingTest::screenReaderWalksTheConversation()
{
    Message asked = message(Message::Role::user, u"审查改动"_qs);
    asked.skillID = u"skill-2"_qs;
    asked.files.append(AttachedText { u"说明.txt"_qs, u"内容"_qs });
    const TaskDocument chosen = task(Service::codex,
        { message(Message::Role::user, u"你好"_qs), message(Message::Role::assistant, u"**好的**"_qs),
            asked });
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QAccessibleInterface *conversation = QAccessible::queryAccessibleInterface(view);
    QVERIFY(conversation);
    QCOMPARE(conversation->role(), QAccessible::List);
    // The last message has no reply and the task is idle: "继续执行" follows as a button.
    QCOMPARE(spoken(conversation),
        (QStringList { u"你|你好"_qs, u"维尔金|好的"_qs, u"你|审查改动"_qs, u"继续执行|"_qs }));
    QCOMPARE(conversation->child(3)->object(), view->resumeButton());
    QCOMPARE(conversation->child(3)->parent()->object(), view);
    QCOMPARE(conversation->child(2)->text(QAccessible::Description), u"审查改动\n技能 2\n说明.txt"_qs);
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface *item = conversation->child(row);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->parent(), conversation);
        QCOMPARE(conversation->indexOfChild(item), row);
        const QRect painted = view->rowRect(row);
        QCOMPARE(item->rect(), QRect(view->viewport()->mapToGlobal(painted.topLeft()), painted.size()));
        const QPoint centre = item->rect().center();
        QCOMPARE(conversation->childAt(centre.x(), centre.y()), item);
    }

    AppModelInternals::setRunning(*workspace.model, chosen.id, true);
    QCOMPARE(spoken(conversation).last(), u"Codex 正在处理…|"_qs);
    QVERIFY(conversation->child(3)->state().busy);

    AppModelInternals::setLive(*workspace.model, chosen.id, u"正在读取"_qs);
    QCOMPARE(spoken(conversation).last(), u"Codex|正在读取"_qs);
    QAccessibleInterface *live = conversation->child(3);
    AppModelInternals::setLive(*workspace.model, chosen.id, u"正在读取文件"_qs);
    QCOMPARE(conversation->child(3), live);
    QCOMPARE(live->text(QAccessible::Value), u"正在读取文件"_qs);
    QCOMPARE(live->rect().height(), view->rowRect(3).height());
    const QAccessible::Id liveID = QAccessible::uniqueId(live);

    // The run ends: the stored reply takes the live item's place.
    TaskDocument answered = chosen;
    answered.messages.append(message(Message::Role::assistant, u"完成"_qs, Service::codex));
    AppModelInternals::upsert(*workspace.model, answered);
    AppModelInternals::setRunning(*workspace.model, chosen.id, false);
    QCOMPARE(conversation->childCount(), 4);
    QCOMPARE(spoken(conversation).last(), u"Codex|完成"_qs);
    QVERIFY(!QAccessible::accessibleInterface(liveID)); // gone with its row
}

void ConversationReadingTest::screenReaderHearsTheResumeBlock()
{
    TaskDocument chosen = task(Service::workBuddy, { message(Message::Role::user, u"问题"_qs) });
    chosen.problem = u"网络中断。"_qs;
    Workspace workspace({ chosen });
    workspace.model->setSelection(chosen.id);
    ConversationView *view = workspace.view->conversation();
    QAccessibleInterface *conversation = QAccessible::queryAccessibleInterface(view);
    QCOMPARE(spoken(conversation), (QStringList { u"你|问题"_qs, u"网络中断。|"_qs, u"重新发送|"_qs }));
    QAccessibleInterface *button = conversation->child(2);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(conversation->indexOfChild(button), 2);
    const QPoint centre = button->rect().center();
    QCOMPARE(conversation->childAt(centre.x(), centre.y()), button);
}

QTEST_MAIN(ConversationReadingTest)
#include "tst_conversation_reading.moc"
