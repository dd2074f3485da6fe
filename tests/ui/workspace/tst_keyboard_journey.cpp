// The whole everyday journey with the keyboard alone, in the real window,
// with real key presses sent through the X server: a new task, a typed
// request, a file attached through the open panel, a remembered folder and a
// skill picked from their menus, the request sent, the reply reached, selected
// and copied, and the other task opened from the search.
#include "app/MainWindow.h"
#include "model/ModelTestSupport.h"
#include "store/TaskSkill.h"
#include "support/ConversationRows.h"
#include "ui/SheetTestSupport.h"
#include "ui/composer/FolderMenu.h"
#include "ui/conversation/ConversationView.h"
#include "ui/sheets/FileDialogOpenPanel.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;

namespace {

// Blocks until xdotool exits, and is false if it fails or cannot be started. The key goes to the
// window holding the X focus and is handled only once the event loop runs again, so its effect is
// never visible right after this returns.
bool press(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), keys }) == 0;
}

// Without a window manager nobody gives a new dialog the keyboard; the
// script does what a window manager would.
bool focusWindow(const QWidget *window)
{
    // --sync makes xdotool wait for the focus change, so text typed next does not land in the old
    // window.
    return QProcess::execute(QStringLiteral("xdotool"),
               { QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId()) })
        == 0;
}

bool type(const QString &text)
{
    return QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("type"), text }) == 0;
}

// Steps run from a timer, so that they go on inside the event loops of menus
// and dialogs too: each waits for what a person would see before pressing.
class KeyScript : public QObject
{
public:
    // A step is done when it returns true; it may press keys meanwhile.
    void add(const QString &what, std::function<bool()> step) { m_steps.append({ what, std::move(step) }); }

    // Presses Tab (or Shift+Tab) until `target` has the focus, one press per focus change.
    void tabTo(const QString &what, std::function<QWidget *()> target, bool backwards = false)
    {
        // The step is stored as a copyable function and called many times, so its memory lives
        // behind shared pointers. The last focus is only compared, never dereferenced, so it may
        // point to a widget that is gone.
        auto last = std::make_shared<QWidget *>(nullptr);
        auto presses = std::make_shared<int>(0);
        add(what, [=] {
            QWidget *focus = QApplication::focusWidget();
            // The target is looked up at each call, so it may be created after the script was
            // written.
            if (focus && focus == target())
                return true;
            // From A to C by way of B: the first call notes A and presses; calls that still see A
            // wait; seeing B notes it and presses again; seeing C ends the step. Without the wait,
            // a slow key would be pressed twice and overshoot.
            if (*presses > 0 && focus == *last)
                return false; // the last press has not arrived yet
            // After 16 presses the step stays unfinished, so the script stops here and
            // waitingFor() names it.
            if (++*presses > 16)
                return false; // stuck: the test reports where
            *last = focus;
            press(backwards ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"));
            return false;
        });
    }

    void start()
    {
        // One tick runs steps until the first that is not done, and that one is called again on
        // the next tick. A step that presses a key is thus followed at once by the next, before
        // the key has arrived, so the next must check what it needs before acting.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            while (m_next < m_steps.size() && m_steps[m_next].step())
                ++m_next;
        });
        m_timer.start(40);
    }
    bool finished() const { return m_next == m_steps.size(); }
    QString waitingFor() const
    {
        return m_next < m_steps.size() ? m_steps[m_next].what : QStringLiteral("nothing");
    }

private:
    struct Step
    {
        QString what;
        std::function<bool()> step;
    };
    QList<Step> m_steps;
    // Index of the first unfinished step; it only grows, and equals the size of the list when all
    // are done.
    qsizetype m_next = 0;
    QTimer m_timer;
};

} // namespace

class KeyboardJourneyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // xdotool reaches only windows of an X server. Skipping here skips the journey as a whole.
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X server");
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-keyboard-journey"));
    }
    void cleanupTestCase() { clearCredentials(); }
    void wholeJourneyWithTheKeyboard();
};

void KeyboardJourneyTest::wholeJourneyWithTheKeyboard()
{
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString notesPath = files.filePath(QStringLiteral("notes.txt"));
    {
        // The inner scope closes the file, which flushes its text to disk before the application
        // reads it.
        QFile notes(notesPath);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("quarterly figures: 42\n");
    }
    QVERIFY(QDir(files.path()).mkdir(QStringLiteral("project")));
    // The slash at the end is part of the URL and counts when the chosen folder is compared with
    // this one later.
    const QUrl folder = QUrl::fromLocalFile(files.filePath(QStringLiteral("project")) + u'/');

    QList<QByteArray> bodies;
    LocalHttpServer server;
    server.setHandler([&](const LocalHttpServer::Request &request) {
        const QString path = request.url().path();
        // Balance requests are answered but not recorded, so bodies holds chat requests alone and
        // its size can be checked.
        if (path.endsWith(QStringLiteral("/user/balance")))
            return balanceReply();
        if (!path.endsWith(QStringLiteral("/chat/completions")))
            return Reply::json("{}", 404);
        bodies.append(request.body);
        // The reply comes in two pieces, which must join to exactly the text later expected on the
        // clipboard.
        return Reply::eventStream({ { chunk(QStringLiteral("Summary: ")) },
            { chunk(QStringLiteral("the figure is 42.")), 50ms }, { "data: [DONE]\n\n" } });
    });
    useServers(&server, nullptr);
    Credentials::save(QStringLiteral("sk-keyboard"), Service::deepSeek);

    LocalData data;
    TaskDocument older = task(Service::deepSeek, QStringLiteral("deepseek-chat"),
        { message(Message::Role::user, QStringLiteral("earlier question")) });
    older.title = QStringLiteral("Older plans");
    data.tasks.append(older);
    data.folders.append(folder);
    Storage storage;
    // The older task and the folder must be stored before the model is made from this storage.
    storage.write(data);
    auto model = storage.model();
    const QList<TaskSkill> skills = TaskSkill::catalog();
    QVERIFY(!skills.isEmpty());

    // Declared after the model it refers to, so it is destroyed first.
    MainWindow window(*model);
    model->setOpenPanel(std::make_shared<FileDialogOpenPanel>(&window)); // as the application does
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ConversationView *view = window.workbench()->workspace()->conversation();
    // A lookup rather than a pointer, so each step finds the editor that exists at that time.
    auto editor = [&] { return findNamed<QPlainTextEdit>(&window, QStringLiteral("任务描述")); };
    auto focusIs = [](QWidget *widget) { return widget && QApplication::focusWidget() == widget; };
    // Text left from before could otherwise pass for the copied reply.
    QApplication::clipboard()->clear();

    KeyScript script;
    // Most of the script alternates: one step presses, the next waits for the visible result. A
    // press that fails returns false and is tried again on the next tick.
    script.add(u"a new task"_qs, [] { return press(u"ctrl+n"_qs); });
    script.add(u"the editor focused"_qs, [&] { return focusIs(editor()); });
    script.add(u"the request typed"_qs, [&] { return type(u"Summarize the notes"_qs); });
    script.add(u"the request shown"_qs, [&] { return editor()->toPlainText() == u"Summarize the notes"; });
    script.tabTo(
        u"the attach button"_qs, [&] { return findNamed<QAbstractButton>(&window, u"添加参考文件"_qs); });
    script.add(u"the open panel opened"_qs, [] { return press(u"Return"_qs); });
    script.add(u"the file named in the panel"_qs, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible())
            return false;
        // The full path is typed into the dialog, so its starting folder does not matter.
        return focusWindow(panel) && type(notesPath) && press(u"Return"_qs);
    });
    // Waits for the dialog to close as well, or the Tabs that follow would move the focus inside
    // it.
    script.add(u"the file attached"_qs,
        [&] { return !QApplication::activeModalWidget() && model->files().size() == 1; });
    script.tabTo(u"the folder button"_qs, [&] { return window.findChild<FolderMenu *>(); });
    script.add(u"the folder menu opened"_qs, [] { return press(u"Return"_qs); });
    script.add(u"the remembered folder picked"_qs, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return false;
        // Two steps down must land on the remembered folder. If the order of the menu changes, the
        // script stops at the next step, which compares the folder itself.
        return press(u"Down"_qs) && press(u"Down"_qs) && press(u"Return"_qs);
    });
    script.add(u"the folder set"_qs, [&] { return model->folder() == folder; });
    script.tabTo(u"the skill picker"_qs, [&] { return findNamed<QComboBox>(&window, u"技能"_qs); });
    // A combo box opens its list on Space, not on Return as the buttons here do.
    script.add(u"the skill list opened"_qs, [] { return press(u"space"_qs); });
    script.add(u"the first skill picked"_qs, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup || !popup->isVisible())
            return false;
        return press(u"Down"_qs) && press(u"Down"_qs) && press(u"Return"_qs);
    });
    script.add(u"the skill set"_qs, [&] { return model->skillMode() == skills.first().id; });
    script.tabTo(u"the send button"_qs, [&] { return findNamed<QAbstractButton>(&window, u"发送任务"_qs); });
    script.add(u"the request sent"_qs, [] { return press(u"Return"_qs); });
    // Two message rows are the request and its reply. The row may appear while text is still
    // streaming, so the task must also have stopped running before anything is copied.
    script.add(u"the reply arrived"_qs, [&] {
        return model->selection() && kinds(*view).count(ConversationView::RowKind::message) == 2
            && !model->isRunning(*model->selection());
    });
    // Goes backwards with Shift+Tab, from the send button up to the conversation.
    script.tabTo(
        u"the conversation"_qs, [&] { return view; }, true);
    script.add(
        u"the reply selected and copied"_qs, [] { return press(u"ctrl+a"_qs) && press(u"ctrl+c"_qs); });
    script.add(u"the reply on the clipboard"_qs,
        [] { return QApplication::clipboard()->text() == u"Summary: the figure is 42."; });
    script.add(u"the search opened"_qs, [] { return press(u"ctrl+f"_qs); });
    // Waits for a line edit to have the focus, or the letters would go to the conversation.
    script.add(u"the search typed"_qs, [] {
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return field && type(u"Older"_qs);
    });
    // The whole word has to be in the field before Down and Return, which would otherwise act on
    // the results of a shorter search.
    script.add(u"the result chosen"_qs, [] {
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return field && field->text() == u"Older" && press(u"Down"_qs) && press(u"Return"_qs);
    });
    script.add(u"the older task open"_qs, [&] { return model->selection() == older.id; });
    script.start();
    // Runs the event loop that drives the timer, for at most 30 seconds over all steps, and on
    // failure names the step that was stuck.
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(u"waiting for "_qs + script.waitingFor()), 30000);

    // What the request carried: the typed text, the attached file's text and the skill.
    QCOMPARE(bodies.size(), 1);
    const QString sent = QString::fromUtf8(bodies.first());
    QVERIFY2(
        sent.contains(u"Summarize the notes") && sent.contains(u"quarterly figures: 42"), qPrintable(sent));
    // The new task's id is not known beforehand, so it is found as the one that is not the older
    // task. Empty if there is none, which the check below catches before it is dereferenced.
    const std::optional<TaskDocument> sentTask = [&] {
        for (const TaskDocument &candidate : model->data().tasks) {
            if (candidate.id != older.id)
                return std::optional(candidate);
        }
        return std::optional<TaskDocument>();
    }();
    QVERIFY(sentTask);
    // The skill and files are kept with the message that was sent, the folder with the task as a
    // whole.
    QCOMPARE(sentTask->messages.first().skillID, std::optional(skills.first().id));
    QCOMPARE(sentTask->messages.first().files.size(), 1);
    QCOMPARE(sentTask->folder, std::optional(folder));
}

QTEST_MAIN(KeyboardJourneyTest)
#include "tst_keyboard_journey.moc"
