// A request through the real window: typed into the composer, sent with
// Return to a DeepSeek stand-in on 127.0.0.1, the reply watched arriving in
// the conversation; then a second request stopped mid-stream.
#include "app/MainWindow.h"
#include "model/ModelTestSupport.h"
#include "support/ConversationRows.h"
#include "ui/conversation/ConversationView.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Kind = ConversationView::RowKind;

namespace {

QString liveText(const ConversationView &view)
{
    const int row = int(kinds(view).indexOf(Kind::live));
    return row >= 0 && view.bubble(row) ? view.bubble(row)->text().shownText() : QString();
}

// Chinese text arrives from the input method as a committed composition.
void commit(QWidget *editor, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(editor, &event);
}

template<typename T> T *byName(QWidget &root, const QString &name)
{
    for (T *widget : root.findChildren<T *>()) {
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class WorkspaceJourneyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-journey")); }
    void cleanupTestCase() { clearCredentials(); }
    void sendWatchAndStop();
};

void WorkspaceJourneyTest::sendWatchAndStop()
{
    int chats = 0;
    LocalHttpServer server;
    server.setHandler([&](const LocalHttpServer::Request &request) {
        const QString path = request.url().path();
        if (path.endsWith(QStringLiteral("/user/balance")))
            return balanceReply();
        if (!path.endsWith(QStringLiteral("/chat/completions")))
            return Reply::json("{}", 404);
        if (++chats == 1)
            return Reply::eventStream({ { chunk(QStringLiteral("你好")), 300ms },
                { chunk(QStringLiteral("，世界")), 300ms }, { "data: [DONE]\n\n", 300ms } });
        // The second reply stops after its first words and stays open.
        Reply reply = Reply::eventStream({ { chunk(QStringLiteral("写到一半")) } });
        reply.end = Reply::End::stall;
        return reply;
    });
    useServers(&server, nullptr);
    Credentials::save(QStringLiteral("sk-journey"), Service::deepSeek);
    Storage storage;
    auto model = storage.model();
    MainWindow window(*model);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ConversationView *view = window.workbench()->workspace()->conversation();

    auto *editor = byName<QPlainTextEdit>(window, QStringLiteral("任务描述"));
    QVERIFY(editor);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton);
    commit(editor, QStringLiteral("请问候我"));
    QTest::keyClick(editor, Qt::Key_Return);

    // The task opens on the request and the waiting row, then the reply grows.
    QTRY_VERIFY(view->isVisible());
    QTRY_COMPARE(kinds(*view), (QList { Kind::message, Kind::waiting, Kind::latest }));
    QCOMPARE(view->waitingText(), QStringLiteral("DeepSeek 正在处理…"));
    QCOMPARE(view->bubble(0)->text().shownText(), QStringLiteral("请问候我"));
    QVERIFY(editor->toPlainText().isEmpty());
    QTRY_COMPARE(liveText(*view), QStringLiteral("你好"));
    QTRY_COMPARE(liveText(*view), QStringLiteral("你好，世界"));
    QTRY_COMPARE(kinds(*view), (QList { Kind::message, Kind::message, Kind::latest }));
    QCOMPARE(view->bubble(1)->speaker(), QStringLiteral("DeepSeek"));
    QCOMPARE(view->bubble(1)->text().shownText(), QStringLiteral("你好，世界"));
    QVERIFY(view->isAtLatest());

    // A second request, stopped while it streams.
    commit(editor, QStringLiteral("再写一段"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(liveText(*view), QStringLiteral("写到一半"));
    auto *stop = byName<QAbstractButton>(window, QStringLiteral("停止任务"));
    QVERIFY(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_COMPARE(kinds(*view),
        (QList { Kind::message, Kind::message, Kind::message, Kind::message, Kind::resume, Kind::latest }));
    QCOMPARE(view->bubble(3)->text().shownText(), QStringLiteral("写到一半"));
    QCOMPARE(view->problem()->source(), stopped);
    QVERIFY(!view->resumeButton()->isVisible()); // the partial reply is the last message
}

QTEST_MAIN(WorkspaceJourneyTest)
#include "tst_workspace_journey.moc"
