/*
 * Puts one Markdown reply into a conversation view, sends it mouse, key and wheel events, and
 * checks the selection, the clipboard and the sideways scroll of a table. Each test starts from
 * show(), which builds a workspace, selects its only task and hands back the view, the reply's
 * Markdown layout and the place of its text. Layout positions are relative to that text, so a test
 * adds the origin before sending an event to the viewport. The clipboard is shared by the whole
 * process, so tests clear it before the copy they check.
 */
#include "ui/WorkspaceFixture.h"
#include "ui/conversation/ConversationView.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

using namespace WorkspaceTest;

class ConversationMarkdownTest : public QObject
{
    Q_OBJECT

private slots:
    void codeButtonCopiesTheCodeAsTyped();
    void selectsAcrossCodeAndTable();
    void contextMenuCopiesTheWholeReply();
    void wideTableScrollsSideways();

private:
    // A workspace showing one task whose only message is this reply.
    struct Shown
    {
        // Keeps the view and the layout behind the two raw pointers alive, so a Shown must last as
        // long as either is used.
        std::unique_ptr<Workspace> workspace;
        ConversationView *view = nullptr;
        const MarkdownLayout *document = nullptr;
        QPoint origin; // of the reply's text, in viewport coordinates
    };
    static Shown show(const QString &reply);
};

ConversationMarkdownTest::Shown ConversationMarkdownTest::show(const QString &reply)
{
    const TaskDocument chosen
        = task(Service::deepSeek, { message(Message::Role::assistant, reply, Service::deepSeek) });
    Shown shown;
    shown.workspace = std::make_unique<Workspace>(QList { chosen });
    shown.workspace->model->setSelection(chosen.id);
    shown.view = shown.workspace->view->conversation();
    const MessageRow *bubble = shown.view->bubble(0);
    // Stays null when row 0 has no bubble; tests that read the layout check it first.
    shown.document = bubble ? bubble->text().markdown() : nullptr;
    shown.origin = shown.view->rowRect(0).topLeft() + MessageRow::textOrigin();
    return shown;
}

void ConversationMarkdownTest::codeButtonCopiesTheCodeAsTyped()
{
    // The tab, the run of spaces, the trailing spaces and the blank lines would each show up in
    // the comparison if copying tidied the code.
    const QString code = u"def f():\n\treturn  1   \n\n\nprint(f())"_qs;
    Shown shown = show(u"说明：\n\n```python\n"_qs + code + u"\n```\n\n结束"_qs);
    QVERIFY(shown.document);
    shown.view->setCopiedFeedbackDuration(20);
    // Blocks count from 0: the opening paragraph is 0, the code 1, the closing paragraph 2.
    const QRectF button = shown.document->copyButtonRect(1);
    QVERIFY(!button.isEmpty());
    QApplication::clipboard()->clear();

    QTest::mouseClick(shown.view->viewport(), Qt::LeftButton, {}, shown.origin + button.center().toPoint());
    QCOMPARE(QApplication::clipboard()->text(), code);
    QCOMPARE(shown.document->copiedBlock(), 1); // the button reads "已复制"
    QCOMPARE(shown.view->selectedText(), QString()); // the click selected nothing
    QTRY_COMPARE(shown.document->copiedBlock(), -1);
}

void ConversationMarkdownTest::selectsAcrossCodeAndTable()
{
    Shown shown = show(u"```\na  b\n```\n\n| x | y |\n|---|---|\n| 1 | **2** |\n\n尾"_qs);
    QVERIFY(shown.document);
    QCOMPARE(shown.document->blockCount(), 3);
    // The button's height stands in for that of the strip above the code, so the press lands just
    // below it, on the first code line.
    const qreal header = shown.document->copyButtonRect(0).height();
    QWidget *viewport = shown.view->viewport();
    const QPoint start = shown.origin + QPoint(13, int(header) + 4);
    // The left edge of the last block's first line.
    const QPoint end = shown.origin + QPoint(0, shown.document->height() - 6);

    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, (start + end) / 2);
    QTest::mouseMove(viewport, end);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    // Cells are joined by tabs and rows by line breaks, without the bold marks or the rule row.
    // The drag stops at the left edge of "尾", so that character is left out.
    QCOMPARE(shown.view->selectedText(), u"a  b\nx\ty\n1\t2\n"_qs);
    QApplication::clipboard()->clear();
    QTest::keyClick(shown.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"a  b\nx\ty\n1\t2\n"_qs);
}

void ConversationMarkdownTest::contextMenuCopiesTheWholeReply()
{
    const QString reply = u"## 结果\n\n- **一**\n- 二\n"_qs;
    Shown shown = show(reply);
    QStringList offered;
    // Queued before the event is sent: the menu is open only while sendEvent runs, and the checks
    // follow directly after it.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            offered.append(action->text());
            if (action->text() == u"复制全文")
                action->trigger();
        }
        // Triggering an action from code does not close the menu.
        menu->close();
    });
    QApplication::clipboard()->clear();
    const QPoint at = shown.origin + QPoint(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, shown.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(shown.view->viewport(), &event);
    QCOMPARE(offered, (QStringList { u"复制"_qs, u"复制全文"_qs }));
    QCOMPARE(QApplication::clipboard()->text(), reply);
}

void ConversationMarkdownTest::wideTableScrollsSideways()
{
    QString header = u"|"_qs, rule = u"|"_qs, row = u"|"_qs;
    for (int c = 0; c < 12; ++c) {
        header += u" 第"_qs + QString::number(c) + u"列 |"_qs;
        rule += u"---|"_qs;
        row += u" 很长的单元格内容 "_qs + QString::number(c) + u" |"_qs;
    }
    Shown shown = show(u"前言\n\n"_qs + header + u'\n' + rule + u'\n' + row + u"\n\n后记"_qs);
    QVERIFY(shown.document);
    QCOMPARE(shown.document->block(1).kind, MarkdownDocument::Kind::table);
    const int width = shown.view->rowRect(0).width() - 2 * MessageRow::padding;
    // A point in the body row, near the right edge of the bubble.
    const int bodyY = shown.document->height() - 40;
    const QPointF inside(width - 10, bodyY);
    const int before = shown.document->offsetAt(inside);

    const QPoint at = shown.origin + inside.toPoint();
    // An angle delta of 120 is one wheel notch, so -240 is two notches towards the right-hand
    // columns; the 2400 below is twenty back, far past the start.
    QWheelEvent wheel(at, shown.view->viewport()->mapToGlobal(at), {}, QPoint(-240, 0), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.view->viewport(), &wheel);
    QVERIFY(shown.document->tableScroll(1) > 0);
    // The same point now lies over later text, which shows that hit testing follows the table's
    // scroll.
    QVERIFY(shown.document->offsetAt(inside) > before);
    QCOMPARE(shown.view->scrollTop(), 0); // the conversation itself did not move
    // The other way, past the start, stops at the start.
    QWheelEvent back(at, shown.view->viewport()->mapToGlobal(at), {}, QPoint(2400, 0), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.view->viewport(), &back);
    QCOMPARE(shown.document->tableScroll(1), 0.0);
    QCOMPARE(shown.document->offsetAt(inside), before);
}

QTEST_MAIN(ConversationMarkdownTest)
#include "tst_conversation_markdown.moc"
