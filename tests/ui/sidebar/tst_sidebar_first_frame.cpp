#include "app/FirstFrame.h"
#include "model/AppModel.h"
#include "model/StartupReads.h"
#include "ui/sidebar/TaskListModel.h"
#include "ui/sidebar/TaskListView.h"
#include "ui/sidebar/TaskSidebar.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Types text into a field the way an input method commits it.
void type(QWidget *field, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

// Notes what the list shows when its viewport first paints.
class FirstListPaint : public QObject
{
public:
    FirstListPaint(const AppModel &model, const TaskSidebar &view) : m_model(model), m_view(view) { }
    bool painted = false;
    bool historyLoaded = true;
    int rows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            historyLoaded = m_model.historyLoaded();
            rows = m_view.taskListModel()->rowCount();
        }
        return false;
    }

private:
    const AppModel &m_model;
    const TaskSidebar &m_view;
};

} // namespace

class SidebarFirstFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void theFirstFrameComesBeforeTheMessages();
};

// A start from the outline of the task file (as the application makes it):
// the first frame lists every task before any message text is decoded, which
// the application begins only once that frame is painted. A search typed in
// the first moments matches titles; when the rest is in it runs again and
// lists what a fully loaded model lists.
void SidebarFirstFrameTest::theFirstFrameComesBeforeTheMessages()
{
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("tasks.json")));
    LocalData data;
    for (int i = 0; i < 3000; ++i) {
        TaskDocument task;
        task.title = QStringLiteral("任务 %1").arg(i);
        task.updatedAt = Date { 787000000.0 - i };
        Message message;
        message.text = i % 3 ? QStringLiteral("普通回复") : QStringLiteral("季度销售汇总");
        task.messages = { message };
        data.tasks.append(task);
    }
    data.save(url);

    AppModel model(StartupReads(url, StartupReads::Messages::later));
    TaskSidebar view(model);
    view.resize(245, 700);
    FirstListPaint probe(model, view);
    view.taskList()->viewport()->installEventFilter(&probe);
    bool painted = false;
    FirstFrame::whenPainted(&view, [&] { painted = true; });
    view.show();
    view.activateWindow();
    QTRY_VERIFY(painted);
    QVERIFY(probe.painted);
    QVERIFY(!probe.historyLoaded);
    QCOMPARE(probe.rows, 3000);
    QVERIFY(!model.historyLoaded());

    QVERIFY(QTest::qWaitForWindowActive(&view));
    model.setSearchVisible(true);
    QTRY_VERIFY(view.searchEdit()->hasFocus());
    type(view.searchEdit(), QStringLiteral("销售"));
    QCOMPARE(model.query(), QStringLiteral("销售"));
    QCOMPARE(view.taskListModel()->rowCount(), 0); // no title holds it

    model.loadHistory();
    QTRY_VERIFY(model.historyLoaded());
    AppModel full(url);
    full.setQuery(QStringLiteral("销售"));
    const QList<TaskDocument> expected = full.tasks();
    QCOMPARE(expected.size(), 1000);
    QCOMPARE(view.taskListModel()->rowCount(), expected.size());
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(view.taskListModel()->idAt(row), expected[row].id);
}

QTEST_MAIN(SidebarFirstFrameTest)
#include "tst_sidebar_first_frame.moc"
