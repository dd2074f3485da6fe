// The composer against the real model: typing, Return handling, sending and
// the run state through a fake codex program.
#include "ComposerFixture.h"
#include "ui/style/SurfaceStyle.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace {
// Used instead of QTest::keyClick because that has no argument for auto-repeat. The event carries
// no text, so what happens depends on the key and modifiers alone.
void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, bool repeat = false)
{
    QTest::simulateEvent(widget, true, key, modifiers, QString(), repeat);
    QTest::simulateEvent(widget, false, key, modifiers, QString(), repeat);
}

// Types text one character at a time, as a keyboard would (any script).
void type(QWidget *widget, const QString &text)
{
    // Goes by UTF-16 units, which are whole characters for the texts used here. The key is unknown
    // on purpose: the editor has only the event's text to go by, and no key handling gets in the
    // way.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
// The keys that reach a widget, as pressed there or passed on from a child.
struct KeysSeen : QObject
{
    QList<int> pressed;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            pressed.append(static_cast<QKeyEvent *>(event)->key());
        return false;
    }
};
} // namespace

class ComposerTest : public QObject
{
    Q_OBJECT

private slots:
    void placeholderAndSendFollowTheText_data();
    void placeholderAndSendFollowTheText();
    void returnKeys_data();
    void returnKeys();
    void preeditHoldsReturn();
    void tabMovesTheFocus();
    void editorShowsEachTasksDraft();
    void busyStates();
};

void ComposerTest::placeholderAndSendFollowTheText_data()
{
    // The two flags follow different rules: the placeholder goes as soon as there is any
    // character, while sending needs one that isn't blank. The "blank" row is where they differ.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<bool>("canSend");
    QTest::newRow("empty") << QString() << true << false;
    QTest::newRow("one character") << QStringLiteral("a") << false << true;
    QTest::newRow("blank") << QStringLiteral("  \t") << false << false;
    QTest::newRow("text after blank") << QStringLiteral("  x") << false << true;
}

void ComposerTest::placeholderAndSendFollowTheText()
{
    QFETCH(QString, typed);
    QFETCH(bool, placeholder);
    QFETCH(bool, canSend);
    ComposerFixture f;
    // Visibility is checked next, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(f.composer->placeholder()->isVisible());
    QCOMPARE(f.composer->placeholder()->text(), QStringLiteral("输入任务描述，或拖入文件"));
    // A click on the placeholder lands in the editor below it, as routed for a
    // real click through the window.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // Focus is put elsewhere first, so that only the click can be what brings it to the editor.
    f.composer->attachButton()->setFocus();
    QVERIFY(!f.editor()->hasFocus());
    const QPoint onPlaceholder
        = f.composer->placeholder()->mapTo(&f.window, f.composer->placeholder()->rect().center());
    // Sent to the native window rather than to a widget, so Qt itself picks the receiver. A click
    // sent straight to the editor would prove nothing about the label above it, hence also the
    // mapping to window coordinates.
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onPlaceholder);
    QTRY_VERIFY(f.editor()->hasFocus());
    QCOMPARE(f.editor()->accessibleName(), QStringLiteral("任务描述"));

    type(f.editor(), typed);
    QCOMPARE(f.model->input(), typed);
    QCOMPARE(f.composer->placeholder()->isVisible(), placeholder);
    QCOMPARE(f.composer->sendButton()->isEnabled(), canSend);
    // The same in every row: the tooltip and name don't change with the button's state.
    QCOMPARE(f.composer->sendButton()->toolTip(), QStringLiteral("回车发送，Shift＋回车换行"));
    QCOMPARE(f.composer->sendButton()->accessibleName(), QStringLiteral("发送任务"));
}

void ComposerTest::returnKeys_data()
{
    // Rows with sent = 1 don't use "left"; their editor must end up empty. "passedOn" is checked
    // in every row.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("left"); // the editor's text when nothing was sent
    QTest::addColumn<bool>("passedOn"); // the key went on to the window

    const QString request = QStringLiteral("整理目录");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Return sends") << request << int(Qt::Key_Return) << none << false << 1 << QString()
                                  << false;
    // Qt marks keypad keys with a modifier of their own, so a test for "no modifiers at all" would
    // miss this key.
    QTest::newRow("keypad Enter sends")
        << request << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << 1
        << QString() << false;
    QTest::newRow("Shift+Return breaks the line")
        << request << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << 0
        << request + QLatin1Char('\n') << false;
    QTest::newRow("Alt+Return passes through")
        << request << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier) << false << 0 << request
        << true;
    // Holding Return must neither send nor break the line, and the window doesn't get to see it
    // either.
    QTest::newRow("a repeat is swallowed")
        << request << int(Qt::Key_Return) << none << true << 0 << request << false;
    // The editor keeps Return even when there is nothing to send. Compare the last row, where
    // Ctrl+Return finds the button disabled and travels on to the window.
    QTest::newRow("blank text") << QStringLiteral("  ") << int(Qt::Key_Return) << none << false << 0
                                << QStringLiteral("  ") << false;
    QTest::newRow("Ctrl+Return sends")
        << request << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 1
        << QString() << false;
    QTest::newRow("Ctrl+Return with the button disabled")
        << QStringLiteral(" ") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
        << 0 << QStringLiteral(" ") << true;
}

void ComposerTest::returnKeys()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, repeat);
    QFETCH(int, sent);
    QFETCH(QString, left);
    QFETCH(bool, passedOn);
    ComposerFixture f;
    KeysSeen window;
    // Typed characters arrive as Key_unknown, so even if one got here it couldn't be mistaken for
    // the key under test.
    f.window.installEventFilter(&window);
    // A widget has focus only in an active window, so the order is activate, focus, then type.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.composer->focusEditor();
    QTRY_VERIFY(f.editor()->hasFocus());
    type(f.editor(), text);

    press(f.editor(), key, modifiers, repeat);
    QCOMPARE(window.pressed.contains(key), passedOn);
    // A shortcut click shows the button pressed at once and clicks it a moment later.
    if (modifiers & Qt::ControlModifier)
        QCOMPARE(f.composer->sendButton()->isDown(), sent > 0);
    // A plain Return has sent by now and passes at once; waiting is for the shortcut.
    if (sent) {
        // The shortcut clicks the button after a short animation.
        QTRY_COMPARE(f.sentTasks(), sent);
        // The request is the first message of the new task, exactly as typed.
        QCOMPARE(f.model->data().tasks.first().messages.first().text, text);
        QCOMPARE(f.editor()->toPlainText(), QString()); // the new task's empty draft
        return;
    }
    // The draft is checked both in the editor and in the model, as a line break must reach the two
    // alike.
    QCOMPARE(f.sentTasks(), 0);
    QCOMPARE(f.editor()->toPlainText(), left);
    QCOMPARE(f.model->input(), left);
}

// Tab and Shift+Tab leave and re-enter the editor (the toolbar is reachable
// from the keyboard); Ctrl+Tab types a tab character.
void ComposerTest::tabMovesTheFocus()
{
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.composer->focusEditor();
    QTRY_VERIFY(f.editor()->hasFocus());
    type(f.editor(), QStringLiteral("ab"));

    // The text afterwards must still be "ab": moving the focus mustn't leave a tab character
    // behind.
    QTest::keyClick(f.editor(), Qt::Key_Tab); // with its "\t", as a keyboard sends it
    QVERIFY(!f.editor()->hasFocus());
    QVERIFY(f.composer->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("ab"));
    // Qt reports Shift+Tab as Key_Backtab. It is sent to whichever control received the focus, so
    // the test doesn't depend on which one comes first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(f.editor()->hasFocus());

    QTest::keyClick(f.editor(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(f.editor()->hasFocus());
    // The tab goes in at the cursor, which kept its place after "ab" while the focus was away.
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("ab\t"));
    QCOMPARE(f.model->input(), QStringLiteral("ab\t"));
}

// An input-method composition owns Return: it confirms the text, never sends.
void ComposerTest::preeditHoldsReturn()
{
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.composer->focusEditor();
    QTRY_VERIFY(f.editor()->hasFocus());

    // Preedit text isn't part of the document, which is still empty here. The placeholder
    // therefore can't go by the document's text alone.
    QInputMethodEvent first(QStringLiteral("n"), {});
    QApplication::sendEvent(f.editor(), &first);
    QVERIFY(!f.composer->placeholder()->isVisible()); // never under the composition
    // An event with neither preedit nor commit text ends the composition and inserts nothing.
    QInputMethodEvent cancel;
    QApplication::sendEvent(f.editor(), &cancel);
    QVERIFY(f.composer->placeholder()->isVisible());

    // Real text comes before the composition, so a Return that wasn't held back would have
    // something to send.
    type(f.editor(), QStringLiteral("你好，"));
    QInputMethodEvent composing(QStringLiteral("shi jie"), {});
    QApplication::sendEvent(f.editor(), &composing);
    QVERIFY(f.editor()->hasMarkedText());
    press(f.editor(), Qt::Key_Return, Qt::NoModifier);
    QCOMPARE(f.sentTasks(), 0);
    // The draft holds committed text only; "shi jie" must not leak into it.
    QCOMPARE(f.model->input(), QStringLiteral("你好，"));

    QInputMethodEvent commit;
    // The commit replaces the composition at the cursor, giving the earlier text followed by the
    // new word.
    commit.setCommitString(QStringLiteral("世界"));
    QApplication::sendEvent(f.editor(), &commit);
    QVERIFY(!f.editor()->hasMarkedText());
    QCOMPARE(f.model->input(), QStringLiteral("你好，世界"));
    QCOMPARE(f.sentTasks(), 0);

    // The same key now sends, which shows that the composition was all that held it back. No
    // waiting is needed: the task exists as soon as the key has been handled.
    press(f.editor(), Qt::Key_Return, Qt::NoModifier);
    QCOMPARE(f.sentTasks(), 1);
    QCOMPARE(f.model->data().tasks.first().messages.first().text, QStringLiteral("你好，世界"));
}

// The editor and the draft are one: each task shows its own unsent text.
void ComposerTest::editorShowsEachTasksDraft()
{
    ComposerFixture f;
    // Starts with no task selected, so the first text typed belongs to the draft of a new task.
    // Adding the two tasks doesn't change that.
    TaskDocument first = ModelTest::task(Service::codex, QStringLiteral("gpt-5.5"));
    TaskDocument second = ModelTest::task(Service::codex, QStringLiteral("gpt-5.5"));
    AppModelInternals::upsert(*f.model, first);
    AppModelInternals::upsert(*f.model, second);

    type(f.editor(), QStringLiteral("新任务"));
    // Switching must show this task's empty draft, not carry over the text just typed.
    f.model->setSelection(first.id);
    QCOMPARE(f.editor()->toPlainText(), QString());
    QVERIFY(f.composer->placeholder()->isVisible());
    type(f.editor(), QStringLiteral("一"));
    f.model->setSelection(second.id);
    // The other way round: here the model's draft is set and the editor has to follow, while typed
    // text goes from editor to model.
    f.model->setInput(QStringLiteral("二"));
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("二"));
    QVERIFY(!f.composer->placeholder()->isVisible());

    // Coming back to each draft shows that switching stored it rather than merely clearing the
    // editor.
    f.model->setSelection(first.id);
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("一"));
    f.model->setSelection(std::nullopt);
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("新任务"));
}

// While the selected task runs: stop instead of send, attach disabled, keys
// and shortcut send nothing; when it ends, send is back.
void ComposerTest::busyStates()
{
    ComposerFixture f("hang");
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.composer->focusEditor();
    QTRY_VERIFY(f.editor()->hasFocus());
    QVERIFY(f.composer->sendButton()->isVisible());
    QVERIFY(!f.composer->stopButton()->isVisible());
    QVERIFY(f.composer->attachButton()->isEnabled());

    const QUrl folder = QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'));
    // Set before sending, so the run has a folder and the menu has entries for it to check.
    f.model->setFolder(folder);
    type(f.editor(), QStringLiteral("整理目录"));
    press(f.editor(), Qt::Key_Return, Qt::NoModifier);
    // The model counts as busy at once, but the program starts later. Its note is waited for so
    // that stopping meets a process that is really running.
    QVERIFY(f.busy());
    QTRY_VERIFY(f.codex.hasNote(QStringLiteral("exec-ready")));
    QVERIFY(!f.composer->sendButton()->isVisible());
    QVERIFY(f.composer->stopButton()->isVisible());
    QCOMPARE(f.composer->stopButton()->toolTip(), QStringLiteral("停止"));
    QCOMPARE(f.composer->stopButton()->accessibleName(), QStringLiteral("停止任务"));
    QVERIFY(!f.composer->attachButton()->isEnabled());
    // Only looking at the folder stays possible.
    QStringList enabled;
    const QString name = FolderMenu::folderName(folder);
    // The whole menu stays listed during a run; the list of enabled items then shows that a single
    // one can be used.
    QCOMPARE(f.menuItems(&enabled),
        (QStringList { QStringLiteral("选择文件夹…"), name, QStringLiteral("-"),
            QStringLiteral("在文件管理器中显示"), QStringLiteral("取消选择") }));
    QCOMPARE(enabled, QStringList { QStringLiteral("在文件管理器中显示") });
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")) });
    // Refused already as the drag enters, so no drop event follows.
    QVERIFY(!f.drop(&files));
    QVERIFY(f.model->files().isEmpty());

    // A follow-up typed meanwhile stays in the draft.
    type(f.editor(), QStringLiteral("再来"));
    // Both ways of sending are tried. The button not being down shows that the shortcut didn't
    // even begin its delayed click.
    press(f.editor(), Qt::Key_Return, Qt::NoModifier);
    press(f.editor(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!f.composer->sendButton()->isDown());
    // Still just the original request: the follow-up wasn't added to the running task.
    QCOMPARE(f.model->data().tasks.first().messages.size(), 1);
    QCOMPARE(f.model->input(), QStringLiteral("再来"));

    f.composer->stopButton()->click();
    // Stopping completes through the event loop and may take a while, so the wait is longer than
    // QTRY_VERIFY's usual five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 10000);
    QVERIFY(f.composer->sendButton()->isVisible());
    QVERIFY(!f.composer->stopButton()->isVisible());
    // Enabled because the follow-up is still in the draft; with an empty one the button would be
    // visible but disabled.
    QVERIFY(f.composer->sendButton()->isEnabled());
    QVERIFY(f.composer->attachButton()->isEnabled());
    // menuItems appends to the list it is given, so the earlier entry has to go first. Of the five
    // entries the divider is never counted, which leaves four.
    enabled.clear();
    f.menuItems(&enabled);
    QCOMPARE(enabled.size(), 4);
}

// The tests need a display platform that can activate windows, as most of them wait for the window
// to become active before giving the editor focus.
QTEST_MAIN(ComposerTest)
#include "tst_composer.moc"
