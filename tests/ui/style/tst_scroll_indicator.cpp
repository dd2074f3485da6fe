// Every scrolling area shows the same thin theme-coloured indicator instead
// of the platform's grey bar, and it can still be dragged.
#include "model/AppModel.h"
#include "ui/WorkspaceFixture.h"
#include "ui/conversation/ConversationView.h"
#include "ui/quota/QuotaDashboard.h"
#include "ui/sheets/WorkspaceSettings.h"
#include "ui/sidebar/TaskListView.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/style/ScrollIndicator.h"
#include "ui/style/Theme.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>

using namespace WorkspaceTest;

namespace {

// One model holding enough tasks, messages and folders for every area to scroll.
struct Everything
{
    // The data is saved first and then loaded by the model, so the areas show what came through
    // the file. Only the first task has the long conversation, and it is the one selected, so that
    // the conversation area overflows.
    Everything()
    {
        LocalData data;
        for (int i = 0; i < 40; ++i)
            data.tasks.append(task(Service::deepSeek, i == 0 ? conversation(60) : conversation(2),
                QStringLiteral("任务 %1").arg(i)));
        for (int i = 0; i < 30; ++i)
            data.folders.append(QUrl::fromLocalFile(QStringLiteral("/tmp/文件夹 %1").arg(i)));
        data.save(url());
        model = std::make_unique<AppModel>(url());
        model->setSelection(data.tasks.first().id);
    }
    QUrl url() const { return QUrl::fromLocalFile(folder.path() + QStringLiteral("/tasks.json")); }

    // Declared before the model so that the directory outlives it.
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

using MakeArea = std::function<QAbstractScrollArea *(AppModel &, std::unique_ptr<QWidget> &)>;

// Asks the style where the handle is, with an option filled in by hand because the bar's own
// initStyleOption is protected. The result is in the bar's coordinates and holds only for its
// current value and range.
QRect handleRect(QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

// Lets the factory function travel through the test table as a column type.
Q_DECLARE_METATYPE(MakeArea)

class ScrollIndicatorTest : public QObject
{
    Q_OBJECT

private slots:
    void areasShowTheThinIndicator_data();
    void areasShowTheThinIndicator();
};

void ScrollIndicatorTest::areasShowTheThinIndicator_data()
{
    QTest::addColumn<MakeArea>("make");
    QTest::addColumn<QSize>("size");
    // Each factory gives the widget to owner and returns a plain pointer into it, which is valid
    // only as long as owner keeps that widget.
    QTest::newRow("task list") << MakeArea([](AppModel &model, std::unique_ptr<QWidget> &owner) {
        auto *sidebar = new TaskSidebar(model);
        owner.reset(sidebar);
        return static_cast<QAbstractScrollArea *>(sidebar->taskList());
    }) << QSize(245, 600);
    QTest::newRow("conversation") << MakeArea([](AppModel &model, std::unique_ptr<QWidget> &owner) {
        auto *workspace = new TaskWorkspace(model, TaskWorkspace::Resources { catalog(3), std::nullopt });
        owner.reset(workspace);
        return static_cast<QAbstractScrollArea *>(workspace->conversation());
    }) << QSize(680, 700);
    QTest::newRow("dashboard") << MakeArea([](AppModel &model, std::unique_ptr<QWidget> &owner) {
        auto *dashboard = new QuotaDashboard(model);
        owner.reset(dashboard);
        return static_cast<QAbstractScrollArea *>(dashboard->scrollArea());
    }) << QSize(300, 300);
    // This row has a default QSize, which is invalid, so the sheet keeps the size it chooses
    // itself.
    QTest::newRow("folder list") << MakeArea([](AppModel &model, std::unique_ptr<QWidget> &owner) {
        auto *sheet = new WorkspaceSettings(model, AppModel::Sheet::workspaces());
        owner.reset(sheet);
        return static_cast<QAbstractScrollArea *>(sheet->folderList());
    }) << QSize();
}

void ScrollIndicatorTest::areasShowTheThinIndicator()
{
    QFETCH(MakeArea, make);
    QFETCH(QSize, size);
    Everything everything;
    std::unique_ptr<QWidget> owner;
    QAbstractScrollArea *area = make(*everything.model, owner);
    if (size.isValid())
        owner->resize(size);
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    QScrollBar *bar = area->verticalScrollBar();
    // The bar may appear only after layout, so it is polled; the range then confirms there is
    // something to scroll.
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);

    // Thin, with no arrow buttons: the handle can reach both ends of the bar.
    QCOMPARE(bar->width(), ScrollIndicator::thickness);
    const QRect handle = handleRect(bar);
    QVERIFY(handle.width() <= ScrollIndicator::thickness);
    bar->setValue(bar->maximum());
    // Allows at most two free pixels under the handle: in a bar 600 high the last pixel is 599 and
    // the handle must reach 597.
    QVERIFY(handleRect(bar).bottom() >= bar->height() - 3);
    // Back to the top, so that the drag below starts from 0 and has room to move down.
    bar->setValue(0);

    // The handle in the theme's stroke colour.
    const QImage image = area->grab(QRect(bar->mapTo(area, QPoint(0, 0)), bar->size())).toImage();
    // Measured again because the handle moved since the first time. The image covers just the bar,
    // so the bar's coordinates are also the image's.
    const QRect now = handleRect(bar);
    QVERIFY(near(image.pixelColor(now.center()), Theme::strongStroke()));

    // Dragging the handle scrolls the area.
    const QPoint grip = now.center();
    // Press, move and release have to come in this order: the press grabs the handle, and only
    // then does the 60-pixel move scroll.
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(bar, grip + QPoint(0, 60));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, 60));
    QVERIFY(bar->value() > 0);
}

QTEST_MAIN(ScrollIndicatorTest)
#include "tst_scroll_indicator.moc"
