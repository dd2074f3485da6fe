// A reply's reasoning in the conversation: live while the model thinks, one
// line once it answers, opened and closed by mouse and keyboard, and the
// reply's token usage under it.
#include "ui/WorkspaceFixture.h"
#include "ui/conversation/ConversationView.h"

#include <QTest>

using namespace WorkspaceTest;
using namespace std::chrono_literals;

namespace {

const QString reasoning = QStringLiteral("先想想瑞利散射。\n再想想日落。");

// The row's thinking header in the view's coordinates.
QPoint headerCentre(ConversationView *view, int row)
{
    const MessageRow *bubble = view->bubble(row);
    return bubble->thinking()
        ->headerRect()
        .translated(view->rowRect(row).topLeft() + MessageRow::textOrigin())
        .center();
}

} // namespace

class ThinkingSectionTest : public QObject
{
    Q_OBJECT

private slots:
    void liveThenCollapsedThenToggled()
    {
        TaskDocument asked = task(Service::deepSeek, { message(Message::Role::user, QStringLiteral("问")) });
        Workspace w({ asked, task(Service::codex, {}) });
        w.model->setSelection(asked.id);
        ConversationView *view = w.view->conversation();
        AppModelInternals::setRunning(*w.model, asked.id, true);
        QCOMPARE(view->rowKind(1), ConversationView::RowKind::waiting);

        // Reasoning replaces the waiting row at once, counting its seconds.
        const auto since = std::chrono::steady_clock::now() - 3s;
        AppModelInternals::setThinking(*w.model, asked.id, LiveThinking { reasoning.left(4), since });
        QCOMPARE(view->rowKind(1), ConversationView::RowKind::live);
        const ThinkingSection *live = view->bubble(1)->thinking();
        QVERIFY(live && live->isLive() && live->showsReasoning());
        QCOMPARE(live->headerText(), QStringLiteral("思考中… 3 秒"));
        QCOMPARE(view->bubble(1)->text().source(), QString());
        const int growingHeight = view->rowRect(1).height();
        AppModelInternals::setThinking(*w.model, asked.id, LiveThinking { reasoning, since });
        QCOMPARE(view->bubble(1)->thinking()->reasoning(), reasoning);
        QVERIFY(view->rowRect(1).height() > growingHeight);

        // The answer begins: the reasoning folds to one line.
        AppModelInternals::setThinking(*w.model, asked.id, LiveThinking { reasoning, since, 7400ms });
        AppModelInternals::setLive(*w.model, asked.id, QStringLiteral("答"));
        live = view->bubble(1)->thinking();
        QVERIFY(!live->isLive() && !live->showsReasoning());
        QCOMPARE(live->headerText(), QStringLiteral("已思考 7 秒"));
        QCOMPARE(view->bubble(1)->text().source(), QStringLiteral("答"));

        // Stored with its reply and usage, shown folded.
        Message reply = message(Message::Role::assistant, QStringLiteral("答案"), Service::deepSeek);
        reply.reasoning = reasoning;
        reply.reasoningSeconds = 7.4;
        reply.usage = TokenUsage { .prompt = 1234, .cacheHit = 1000, .completion = 567, .reasoning = 321 };
        asked.messages.append(reply);
        AppModelInternals::upsert(*w.model, asked);
        AppModelInternals::setThinking(*w.model, asked.id, std::nullopt);
        AppModelInternals::setRunning(*w.model, asked.id, false);
        QCOMPARE(view->rowKind(1), ConversationView::RowKind::message);
        QTRY_VERIFY(view->bubble(1));
        const MessageRow *bubble = view->bubble(1);
        QCOMPARE(bubble->thinking()->headerText(), QStringLiteral("已思考 7 秒"));
        QVERIFY(!bubble->thinking()->isExpanded());
        QCOMPARE(
            bubble->usage()->text(), QStringLiteral("输入 1,234 · 缓存命中 1,000 · 输出 567 · 思考 321"));
        // The reasoning is no part of the reply's text, nor of what is read out.
        QCOMPARE(view->spokenRow(1).text, QStringLiteral("答案"));
        QCOMPARE(view->spokenRow(1).detail,
            QStringLiteral("已思考 7 秒\n输入 1,234 · 缓存命中 1,000 · 输出 567 · 思考 321"));

        // Opened and closed by a click on its line, which says it can be
        // clicked; the reply moves down and back.
        QTest::mouseMove(view->viewport(), headerCentre(view, 1));
        QTRY_COMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
        const int folded = view->rowRect(1).height();
        const QPoint textBefore = view->rowRect(1).topLeft() + bubble->textTop();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, headerCentre(view, 1));
        QVERIFY(view->bubble(1)->thinking()->isExpanded());
        QVERIFY(view->rowRect(1).height() > folded);
        QVERIFY(view->bubble(1)->textTop().y() > textBefore.y() - view->rowRect(1).top());
        QVERIFY(view->selectedText().isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, headerCentre(view, 1));
        QVERIFY(!view->bubble(1)->thinking()->isExpanded());
        QCOMPARE(view->rowRect(1).height(), folded);

        // And by the keyboard.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(view->bubble(1)->thinking()->isExpanded());
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!view->bubble(1)->thinking()->isExpanded());

        // A task opened again shows it folded.
        QTest::keyClick(view, Qt::Key_Return);
        w.model->setSelection(w.model->data().tasks[1].id);
        w.model->setSelection(asked.id);
        QTRY_VERIFY(view->bubble(1));
        QVERIFY(!view->bubble(1)->thinking()->isExpanded());
    }

    // A reply without reasoning or usage keeps its old shape exactly.
    void plainReplyHasNeither()
    {
        Workspace w({ task(Service::deepSeek,
            { message(Message::Role::user, QStringLiteral("问")),
                message(Message::Role::assistant, QStringLiteral("答"), Service::deepSeek) }) });
        w.model->setSelection(w.model->data().tasks[0].id);
        ConversationView *view = w.view->conversation();
        QTRY_VERIFY(view->bubble(1));
        QVERIFY(!view->bubble(1)->thinking());
        QVERIFY(!view->bubble(1)->usage());
        QCOMPARE(view->bubble(1)->textTop(), MessageRow::textOrigin());
        QTest::keyClick(view, Qt::Key_Return); // nothing to open
        QVERIFY(!view->bubble(1)->thinking());
    }

    void retryNoteShowsInTheWaitingRow()
    {
        const TaskDocument asked
            = task(Service::deepSeek, { message(Message::Role::user, QStringLiteral("问")) });
        Workspace w({ asked });
        w.model->setSelection(asked.id);
        ConversationView *view = w.view->conversation();
        AppModelInternals::setRunning(*w.model, asked.id, true);
        QCOMPARE(view->waitingText(), QStringLiteral("DeepSeek 正在处理…"));
        AppModelInternals::setNote(
            *w.model, asked.id, QStringLiteral("DeepSeek 繁忙，2 秒后重试（第 1/2 次）…"));
        QCOMPARE(view->waitingText(), QStringLiteral("DeepSeek 繁忙，2 秒后重试（第 1/2 次）…"));
    }
};

QTEST_MAIN(ThinkingSectionTest)
#include "tst_thinking_section.moc"
