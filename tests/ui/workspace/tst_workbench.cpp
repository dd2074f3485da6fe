#include "app/MainWindow.h"
#include "model/AppModel.h"
#include "ui/TaskFileFixture.h"
#include "ui/composer/Composer.h"
#include "ui/composer/RequestEditor.h"
#include "ui/quota/QuotaDashboard.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/sidebar/TitleStrip.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
struct Window
{
    explicit Window(const QStringList &titles = {}) : file(titles), model(file.url()), view(model)
    {
        view.show();
        view.activateWindow();
    }

    TaskFileFixture file;
    AppModel model;
    MainWindow view;
};
} // namespace

class WorkbenchTest : public QObject
{
    Q_OBJECT

private slots:
    void opensAtDefaultSizeAndKeepsItsMinimum();
    void columnsFollowTheWidth_data();
    void columnsFollowTheWidth();
    void newTaskShortcutClearsSelectionAndNotice();
    void searchShortcutFocusesOnlyWhenOpening();
    void settingsShortcutPresentsOneSheet();
    void shortcutsWorkAgainAfterASheetCloses_data();
    void shortcutsWorkAgainAfterASheetCloses();
    void firstShowRefreshesTheQuotasOnce();
};

void WorkbenchTest::opensAtDefaultSizeAndKeepsItsMinimum()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.view));
    QCOMPARE(window.view.size(), QSize(1260, 800));
    QCOMPARE(window.view.windowTitle(), QStringLiteral("维尔金"));
    QVERIFY(window.view.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window.view.workbench()->titleStrip()->height(), 42);
    QCOMPARE(window.view.workbench()->titleStrip()->geometry().top(), 0);
    window.view.resize(800, 500);
    QCOMPARE(window.view.size(), QSize(1000, 650));
    window.view.resize(999, 2000);
    QCOMPARE(window.view.size(), QSize(1000, 2000));
}

void WorkbenchTest::columnsFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("sidebar");
    QTest::addColumn<int>("dashboard");
    QTest::newRow("minimum 1000") << 1000 << 195 << 270;
    QTest::newRow("default 1260") << 1260 << 245 << 334;
    QTest::newRow("wide 1400") << 1400 << 245 << 336;
    QTest::newRow("very wide 2400") << 2400 << 245 << 336;
}

void WorkbenchTest::columnsFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, sidebar);
    QFETCH(int, dashboard);
    Window window;
    window.view.resize(width, 800);
    QVERIFY(QTest::qWaitForWindowExposed(&window.view));
    QTRY_COMPARE(window.view.width(), width);
    Workbench *bench = window.view.workbench();
    QCOMPARE(bench->sidebar()->width(), sidebar);
    QCOMPARE(bench->dashboard()->width(), dashboard);
    // Two 1-pixel lines; the workspace takes the rest.
    QCOMPARE(bench->workspace()->width(), width - sidebar - dashboard - 2);
    QCOMPARE(bench->workspace()->x(), sidebar + 1);
    QCOMPARE(bench->dashboard()->mapTo(&window.view, QPoint(0, 0)).x(), width - dashboard);
    // Title strip, then a 1-pixel separator, then the columns to the bottom.
    QCOMPARE(bench->sidebar()->mapTo(&window.view, QPoint(0, 0)).y(), 43);
    QCOMPARE(bench->sidebar()->height(), 800 - 43);
}

void WorkbenchTest::newTaskShortcutClearsSelectionAndNotice()
{
    Window window({ QStringLiteral("一") });
    QVERIFY(QTest::qWaitForWindowActive(&window.view));
    const QUuid id = window.model.tasks().first().id;
    window.model.setSelection(id);
    window.model.setNotice(QStringLiteral("请先填写"));
    QTest::keyClick(&window.view, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window.model.selection(), std::nullopt);
    QCOMPARE(window.model.notice(), std::nullopt);

    // Already on the welcome view, the shortcut still makes it ready to type.
    RequestEditor *editor = window.view.workbench()->workspace()->composer()->editor();
    window.view.workbench()->sidebar()->newTaskButton()->setFocus();
    QVERIFY(!editor->hasFocus());
    QTest::keyClick(&window.view, Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(editor->hasFocus());
}

void WorkbenchTest::searchShortcutFocusesOnlyWhenOpening()
{
    Window window({ QStringLiteral("一") });
    QVERIFY(QTest::qWaitForWindowActive(&window.view));
    QLineEdit *field = window.view.workbench()->sidebar()->searchEdit();
    QTest::keyClick(&window.view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window.model.searchVisible());
    QTRY_VERIFY(field->hasFocus());

    // Focus elsewhere, then the shortcut again: the open field keeps its place.
    field->clearFocus();
    QVERIFY(!field->hasFocus());
    QTest::keyClick(&window.view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window.model.searchVisible());
    QCoreApplication::processEvents();
    QVERIFY(!field->hasFocus());
}

void WorkbenchTest::shortcutsWorkAgainAfterASheetCloses_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("Escape") << u"Escape"_qs;
    QTest::newRow("cleared by the model") << QString();
}

// Under X without a window manager nobody returns the keyboard to the window
// when its sheet closes; the window must take it back, or Ctrl+, and typing go
// to the root window. The keys are real X input, sent by xdotool.
void WorkbenchTest::shortcutsWorkAgainAfterASheetCloses()
{
    QFETCH(QString, close);
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    const auto press = [](const QString &keys) {
        return QProcess::execute(u"xdotool"_qs, { u"key"_qs, keys }) == 0;
    };
    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.view));
    QVERIFY(press(u"ctrl+comma"_qs));
    QTRY_VERIFY(window.view.workbench()->sheetDialog());
    QDialog *sheet = window.view.workbench()->sheetDialog();
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    // The sheet holds the X keyboard, as it does when a person opened it. The
    // test waits for that rather than forcing it: a focus change made by
    // another client at "now" would outdate the window's own later request.
    const auto xFocus = [] {
        QProcess xdotool;
        xdotool.start(u"xdotool"_qs, { u"getwindowfocus"_qs });
        xdotool.waitForFinished();
        return xdotool.readAllStandardOutput().trimmed();
    };
    QTRY_COMPARE(xFocus(), QByteArray::number(sheet->winId()));
    if (close.isEmpty())
        window.model.setSheet(std::nullopt);
    else
        QVERIFY(press(close));
    QTRY_VERIFY(!window.view.workbench()->sheetDialog());
    QTRY_COMPARE(QApplication::activeWindow(), &window.view);

    QVERIFY(press(u"ctrl+comma"_qs));
    QTRY_VERIFY(window.model.sheet());
    QCOMPARE(window.model.sheet()->id(), QStringLiteral("settings"));
}

void WorkbenchTest::settingsShortcutPresentsOneSheet()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.view));
    QTest::keyClick(&window.view, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(window.model.sheet());
    QCOMPARE(window.model.sheet()->id(), QStringLiteral("settings"));
    QDialog *sheet = window.view.workbench()->sheetDialog();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);

    window.view.settingsAction()->trigger();
    QCOMPARE(window.view.workbench()->sheetDialog(), sheet);

    // Dismissing the sheet returns the model to no sheet.
    sheet->reject();
    QCOMPARE(window.model.sheet(), std::nullopt);
    QTRY_VERIFY(!window.view.workbench()->sheetDialog());
}

// Zero-delay timers fire in the order they were started: once one started now
// has fired, every one started before it has too.
static void runZeroTimersStartedSoFar()
{
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QTRY_VERIFY(fired);
}

void WorkbenchTest::firstShowRefreshesTheQuotasOnce()
{
    TaskFileFixture file({});
    AppModel model(file.url());
    MainWindow view(model);
    QSignalSpy requests(&model, &AppModel::quotaRequestsChanged);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Codex is always asked (DeepSeek only with a key): the request starts and ends.
    QTRY_VERIFY(requests.count() >= 2 && model.quotaRequests().isEmpty());
    QVERIFY(model.quotas().contains(Service::codex) || model.quotaProblems().contains(Service::codex));

    const qsizetype counted = requests.count();
    view.hide();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    runZeroTimersStartedSoFar();
    QCOMPARE(requests.count(), counted);
}

QTEST_MAIN(WorkbenchTest)
#include "tst_workbench.moc"
