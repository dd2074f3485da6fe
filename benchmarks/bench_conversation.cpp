// The conversation view with a long task:
//  - selection of a 10,000-message task to its first painted frame (target < 200 ms);
//  - scrolling from the top to the bottom: how many bubbles were laid out;
//  - a live reply growing to 50,000 characters with code fences and a table,
//    one update per 0.08 s of reply: main-thread time per update, layout and
//    paint (target: median < 4 ms, worst < 16 ms);
//  - memory (RSS) with that task open against no task selected;
//  - a hostile live reply growing to 512 KB: how late the window's thread runs;
//  - tasks whose reply is a megabyte of hostile or plain text: selection to
//    the first painted frame, and paging up through the reply.
// Each figure comes from a fresh window in this process; RSS is read from
// /proc/self/status.
#include "Samples.h"
#include "app/MainWindow.h"
#include "app/VelkinApp.h"
#include "model/AppModel.h"
#include "store/LocalData.h"
#include "ui/conversation/ConversationView.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

struct AppModelInternals
{
    static void setRunning(AppModel &model, const QUuid &id)
    {
        model.m_runs.update(
            [&](QHash<QUuid, AppModel::RunHandle> &runs) { runs.insert(id, AppModel::RunHandle()); });
    }
    static void setLive(AppModel &model, const QUuid &id, const QString &text)
    {
        model.m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.insert(id, text); });
    }
};

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A reply as the services write them: a heading, a list, code and a table.
QString documentText(int i)
{
    return QStringLiteral("### 第 %1 步\n\n先说明思路，**要点**如下：\n\n- 读取输入\n- 逐行处理，"
                          "保留 `原样` 的空白\n  1. 解析\n  2. 汇总\n\n```python\nimport csv\n\n"
                          "def mean(path):\n    with open(path) as f:\n        rows = list(csv.reader(f))\n"
                          "    return sum(float(r[%1 %% 3]) for r in rows) / len(rows)\n```\n\n"
                          "| 列 | 平均 | 说明 |\n|:--|--:|:-:|\n| 温度 | 21.%1 | 摄氏度 |\n| 湿度 | 63.0 | 百分比 |\n\n"
                          "> 提示：文件很大时分块读取。\n")
        .arg(i);
}

// Mixed lengths, Chinese, some Markdown; every third reply a whole document.
QString sampleText(int i)
{
    if (i % 6 == 1)
        return documentText(i);
    static const QString sentence
        = QStringLiteral("这是一段用于测试的中文内容，包含一些**重点**和 `代码` 片段。");
    QString text = sentence.repeated(1 + (i * 7919) % 9);
    if (i % 5 == 0)
        text += QStringLiteral("\n- 列表项一\n- 列表项二 *强调*\n详见 [文档](https://example.org/%1)").arg(i);
    if (i % 13 == 0)
        text += QStringLiteral("\n")
            + QStringLiteral("很长的一段说明文字，用来让气泡在较窄的栏里换成好几行。").repeated(12);
    return text;
}

QUrl writeTask(const QTemporaryDir &folder, QUuid &id)
{
    TaskDocument task;
    task.title = QStringLiteral("一万条消息");
    task.service = Service::deepSeek;
    for (int i = 0; i < 10000; ++i) {
        Message message;
        message.role = i % 2 ? Message::Role::assistant : Message::Role::user;
        message.service = i % 2 ? std::optional<Service>(Service::deepSeek) : std::nullopt;
        message.text = sampleText(i);
        task.messages.append(message);
    }
    id = task.id;
    LocalData data;
    data.tasks.append(task);
    const QUrl url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/tasks.json"));
    data.save(url);
    return url;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    VelkinApp::applyLook();
    QTemporaryDir folder;
    QUuid id;
    const QUrl url = writeTask(folder, id);

    AppModel model(url);
    MainWindow window(model);
    window.resize(1260, 800);
    window.show();
    settle();
    const long idleRss = residentKilobytes();
    ConversationView *view = window.workbench()->workspace()->conversation();

    // Selection to the first painted frame.
    QElapsedTimer timer;
    bool painted = false;
    QObject::connect(view, &ConversationView::framePainted, [&] { painted = true; });
    timer.start();
    model.setSelection(id);
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstFrame = timer.nsecsElapsed() / 1e6;
    settle();
    const long openRss = residentKilobytes();
    const int layoutsAtOpen = view->layoutsBuilt();

    // Find in the task, the task just opened: a one-character query found in
    // every message. The first find reads what each reply shows (no bubble
    // is made for it); later ones reuse that.
    const int layoutsBeforeFind = view->layoutsBuilt();
    timer.restart();
    model.setQuery(QStringLiteral("的"));
    const double firstCall = timer.nsecsElapsed() / 1e6;
    while (view->matchCount() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstFind = timer.nsecsElapsed() / 1e6;
    const int foundFirst = view->matchCount();
    std::vector<double> finds;
    for (const QString &query : { QStringLiteral("第"), QStringLiteral("e"), QStringLiteral("的"),
             QStringLiteral("条"), QStringLiteral("a"), QStringLiteral("的") }) {
        model.setQuery(QString());
        timer.restart();
        model.setQuery(query);
        finds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(finds.begin(), finds.end());
    timer.restart();
    for (int i = 0; i < 100; ++i)
        view->stepMatch(true);
    const double stepMs = timer.nsecsElapsed() / 1e6 / 100;
    const int findLayouts = view->layoutsBuilt() - layoutsBeforeFind;
    model.setQuery(QString());
    settle();

    // Top to bottom, one page at a time, painting each page.
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    settle();
    const int layoutsBefore = view->layoutsBuilt();
    int pages = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        view->viewport()->repaint();
        ++pages;
    }
    const int scrollLayouts = view->layoutsBuilt() - layoutsBefore;

    // A live reply growing by the text of 0.08 s of stream each update.
    AppModelInternals::setRunning(model, id);
    settle();
    // The stream delivers a document in pieces of about 40 characters, cut
    // anywhere (inside fences, table rows and words).
    QString source;
    for (int i = 0; source.size() < 52000; ++i)
        source += documentText(i) + QStringLiteral("\n流式回复的内容在这里不断增长，偶尔带有**粗体**和 `代码`。\n\n");
    QString reply;
    std::vector<double> updates;
    while (reply.size() < 50000) {
        reply = source.left(reply.size() + 40);
        timer.restart();
        AppModelInternals::setLive(model, id, reply);
        view->viewport()->repaint();
        updates.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(updates.begin(), updates.end());

    std::printf(
        "selection to first painted frame (10,000 messages): %.1f ms (target < 200 ms)\n", firstFrame);
    std::printf("bubbles laid out at open: %d\n", layoutsAtOpen);
    std::printf("scrolling top to bottom in %d pages laid out %d bubbles of 10,000\n", pages, scrollLayouts);
    std::printf("live reply to %lld characters, %zu updates: median %.2f ms, worst %.2f ms (target < 4 ms, "
                "worst < 16 ms)\n",
        static_cast<long long>(reply.size()), updates.size(), Samples::median(updates), updates.back());
    std::printf("find a one-character query in 10,000 messages: the first %.1f ms until found (%d places; the "
                "window's thread busy %.1f ms of it), then median %.1f ms, worst %.1f ms (target < 30 ms); "
                "a step %.2f ms; %d bubbles laid out for it\n",
        firstFind, foundFirst, firstCall, Samples::median(finds), finds.back(), stepMs, findLayouts);
    std::printf("memory: %.1f MB RSS with no task selected, %.1f MB with the 10,000-message task open\n",
        idleRss / 1024.0, openRss / 1024.0);

    // A hostile live reply: one paragraph of unclosed brackets growing by 8 KB
    // every 0.08 s to 512 KB, in real time. A timer due every 20 ms on the
    // window's thread records how late it ran; the reply's renders are
    // counted.
    AppModelInternals::setLive(model, id, QString());
    settle();
    QString hostile;
    QTimer stream;
    stream.setInterval(80);
    QObject::connect(&stream, &QTimer::timeout, [&] {
        hostile += QString(8192, u'[');
        AppModelInternals::setLive(model, id, hostile);
        if (hostile.size() >= 512 * 1024)
            stream.stop();
    });
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(20);
    QElapsedTimer sinceTick;
    std::vector<double> lateness;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, sinceTick.nsecsElapsed() / 1e6 - 20));
        sinceTick.restart();
    });
    const int rendersBefore = view->layoutsBuilt();
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    tick.start();
    stream.start();
    while (stream.isActive() || view->liveIsResting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    const double streamMs = wall.nsecsElapsed() / 1e6;
    std::sort(lateness.begin(), lateness.end());
    double lateTotal = 0;
    int lateTicks = 0;
    for (double late : lateness) {
        lateTotal += late;
        lateTicks += late > 16;
    }
    std::printf("hostile live reply to 512 KB of \"[\" in %.1f s: %d renders for 64 updates; a 20 ms timer "
                "ran late by median %.1f ms, worst %.1f ms, more than a frame (16 ms) %d times of %zu, "
                "%.1f s late in all\n",
        streamMs / 1000, view->layoutsBuilt() - rendersBefore, Samples::median(lateness), lateness.back(),
        lateTicks, lateness.size(), lateTotal / 1000);

    // Tasks whose reply is a megabyte of hostile or plain text, each opened
    // at its end in a fresh window: selection to the first painted frame.
    struct Huge
    {
        const char *name;
        QString unit;
    };
    const Huge huges[] = { { "unclosed brackets", QStringLiteral("[") },
        { "link openers", QStringLiteral("[x](") }, { "emphasis runs", QStringLiteral("*a **b _c __d ") },
        { "backtick runs", QStringLiteral("` `` ```x ") },
        { "plain paragraphs", QStringLiteral("一段普通的中文回复，含有 **重点**。\n\n") },
        { "one paragraph of lines", QStringLiteral("很长的回复里的一行，有 `代码`。\n") } };
    LocalData hugeData;
    for (const Huge &huge : huges) {
        TaskDocument task;
        task.title = QString::fromUtf8(huge.name);
        task.service = Service::deepSeek;
        Message question;
        question.text = QStringLiteral("请回答");
        Message answer;
        answer.role = Message::Role::assistant;
        answer.service = Service::deepSeek;
        answer.text = huge.unit.repeated((1 << 20) / huge.unit.size());
        task.messages = { question, answer };
        hugeData.tasks.append(task);
    }
    const QUrl hugeUrl = QUrl::fromLocalFile(folder.path() + QStringLiteral("/huge.json"));
    hugeData.save(hugeUrl);
    for (qsizetype i = 0; i < hugeData.tasks.size(); ++i) {
        AppModel hugeModel(hugeUrl);
        MainWindow hugeWindow(hugeModel);
        hugeWindow.resize(1260, 800);
        hugeWindow.show();
        settle();
        ConversationView *hugeView = hugeWindow.workbench()->workspace()->conversation();
        bool shown = false;
        QObject::connect(hugeView, &ConversationView::framePainted, [&] { shown = true; });
        timer.restart();
        hugeModel.setSelection(hugeData.tasks[i].id);
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double frame = timer.nsecsElapsed() / 1e6;
        // Then to the top, a page at a time, painting each page.
        QScrollBar *hugeBar = hugeView->verticalScrollBar();
        std::vector<double> pageMs;
        for (int page = 0; page < 30 && hugeBar->value() > 0; ++page) {
            timer.restart();
            hugeBar->setValue(hugeBar->value() - hugeBar->pageStep());
            hugeView->viewport()->repaint();
            pageMs.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(pageMs.begin(), pageMs.end());
        std::printf("a 1 MB reply of %s: selection to first painted frame %.1f ms (target < 100 ms); "
                    "%zu pages up: median %.1f ms, worst %.1f ms\n",
            huges[i].name, frame, pageMs.size(), Samples::median(pageMs),
            pageMs.empty() ? 0.0 : pageMs.back());
    }
    return 0;
}
