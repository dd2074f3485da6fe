// Start-up of the window and the sidebar's long list.
//
// 1. Start-up to the first painted frame, with a task file of 1,000 tasks,
//    beside a trivial Qt Widgets window measured the same way in the same run:
//    each is a fresh child process, timed from its start until it reports its
//    first paint. The window child starts the application itself (VelkinApp:
//    one-instance check, model, window), with its task file in a data folder
//    of its own. Idle memory (RSS) of the window process is read after the
//    first frame.
// 2. The same with a task file of 10,000 tasks of fourteen messages each (about
//    100 MB, months of history), saved by the application so that its outline
//    cache lies beside it: first frame against the trivial window, and RSS
//    after the first frame and once the whole history is decoded. Then the
//    first frame with the same file as another program wrote it (no cache).
// 3. A sidebar holding 10,000 tasks: time to build it and to paint each page
//    while scrolling to the end, and the number of widgets it holds.
#include "app/MainWindow.h"
#include "app/VelkinApp.h"
#include "model/AppModel.h"
#include "model/StartupReads.h"
#include "platform/FileSystem.h"
#include "store/OutlineCache.h"
#include "store/TaskFile.h"
#include "ui/sidebar/TaskListView.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/workspace/Workbench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QString writeTaskFile(const QTemporaryDir &dir, int count, int messagesPerTask = 4)
{
    const QString body
        = QStringLiteral("请帮我整理这份季度销售数据，按地区汇总并指出增长最快的三个产品线。").repeated(6);
    QJsonArray tasks;
    for (int i = 0; i < count; ++i) {
        QJsonArray messages;
        for (int m = 0; m < messagesPerTask; ++m)
            messages.append(QJsonObject {
                { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
                { QStringLiteral("role"), m % 2 ? QStringLiteral("assistant") : QStringLiteral("user") },
                { QStringLiteral("text"), body }, { QStringLiteral("files"), QJsonArray() },
                { QStringLiteral("createdAt"), 787000000.0 - i * 600 + m } });
        tasks.append(QJsonObject {
            { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
            { QStringLiteral("title"), QStringLiteral("任务 %1：整理季度销售数据").arg(i) },
            { QStringLiteral("service"), QStringLiteral("DeepSeek") },
            { QStringLiteral("model"), QStringLiteral("deepseek-flash") },
            { QStringLiteral("messages"), messages },
            { QStringLiteral("updatedAt"), 787000000.0 - i * 600 } });
    }
    const QJsonObject root { { QStringLiteral("tasks"), tasks }, { QStringLiteral("folders"), QJsonArray() },
        { QStringLiteral("settings"),
            QJsonObject { { QStringLiteral("codexPath"), QString() },
                { QStringLiteral("codexModel"), QString() },
                { QStringLiteral("deepSeekModels"), QJsonArray() } } },
        { QStringLiteral("defaultService"), QStringLiteral("DeepSeek") },
        { QStringLiteral("models"), QJsonArray() } };
    const QString path = dir.filePath(QStringLiteral("tasks-%1-%2.json").arg(count).arg(messagesPerTask));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return path;
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Reports the first paint of `window` on standard output, then the memory
// after a short idle, and quits.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // After this paint has reached the backing store.
            QTimer::singleShot(0, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                QTimer::singleShot(500, [] {
                    std::printf("rss %ld\n", residentKilobytes());
                    std::fflush(stdout);
                    // Long enough for the whole history of the large file to
                    // be decoded after the first frame.
                    QTimer::singleShot(qEnvironmentVariableIsSet("VELKIN_BENCH_SETTLE") ? 3000 : 0, [] {
                        std::printf("settled %ld\n", residentKilobytes());
                        std::fflush(stdout);
                        QCoreApplication::quit();
                    });
                });
            });
        }
        return false;
    }

private:
    bool m_painted = false;
};

int runTrivial(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1260, 800);
    FirstPaint probe(&window);
    window.show();
    return app.exec();
}

int runWindow(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    VelkinApp app(argc, argv);
    const qint64 builtMs = clock.elapsed();
    // The workbench covers the whole window, so it is what paints first.
    FirstPaint probe(app.window().workbench());
    if (qEnvironmentVariableIsSet("VELKIN_BENCH_PHASES")) {
        std::fprintf(stderr, "application built and shown %lld ms\n", builtMs);
    }
    return app.run();
}

// A data folder holding the task file as Velkin/tasks.json, and a runtime
// folder, for a child started as the application.
// Saved by the application itself (resaved), the file has the outline cache
// that Velkin keeps beside a large task file.
QProcessEnvironment applicationEnvironment(const QTemporaryDir &dir, const QString &taskFile, bool resaved = false)
{
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(data + QStringLiteral("/Velkin"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = data + QStringLiteral("/Velkin/tasks.json");
    QFile::remove(path);
    QFile::remove(OutlineCache::pathFor(path));
    if (!QFile::copy(taskFile, path))
        qFatal("cannot copy the task file");
    if (resaved)
        TaskFile::decode(FileSystem::readFile(path, TaskFile::padding)).save(QUrl::fromLocalFile(path));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

struct Launch
{
    double paintedMs = 0;
    long rssKb = 0; // 500 ms after the first frame
    long settledKb = 0; // some seconds later, when VELKIN_BENCH_SETTLE is set
};

Launch launch(const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!environment.isEmpty())
        child.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    Launch result;
    QByteArray output;
    while (child.waitForReadyRead(20000)) {
        output += child.readAll();
        if (result.paintedMs == 0 && output.contains("painted\n"))
            result.paintedMs = timer.nsecsElapsed() / 1e6;
        if (output.contains("settled "))
            break;
    }
    if (!child.waitForFinished(20000))
        child.kill();
    output += child.readAll();
    const qsizetype at = output.indexOf("rss ");
    if (at >= 0)
        result.rssKb = output.mid(at + 4).trimmed().split('\n').first().toLong();
    const qsizetype settled = output.indexOf("settled ");
    if (settled >= 0)
        result.settledKb = output.mid(settled + 8).trimmed().split('\n').first().toLong();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--trivial")
        return runTrivial(argc, argv);
    if (argc >= 2 && QByteArray(argv[1]) == "--window")
        return runWindow(argc, argv);

    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString thousand = writeTaskFile(dir, 1000);
    const QProcessEnvironment asApplication = applicationEnvironment(dir, thousand);

    const int runs = 7;
    std::vector<double> trivial, window;
    long rss = 0;
    for (int i = 0; i < runs; ++i) {
        trivial.push_back(launch({ QStringLiteral("--trivial") }).paintedMs);
        const Launch full = launch({ QStringLiteral("--window") }, asApplication);
        window.push_back(full.paintedMs);
        rss = std::max(rss, full.rssKb);
    }
    const double trivialMs = median(trivial);
    const double windowMs = median(window);
    std::printf(
        "start-up to first frame, median of %d (1,000 tasks): window %.1f ms, trivial window %.1f ms, "
        "ratio %.2f (target <= 2)\n",
        runs, windowMs, trivialMs, windowMs / trivialMs);
    std::printf("idle memory after first frame (1,000 tasks): %.1f MB RSS (target < 80 MB)\n", rss / 1024.0);

    // Months of history: 10,000 tasks of fourteen messages, about 100 MB.
    {
        const QString large = writeTaskFile(dir, 10000, 14);
        const QProcessEnvironment asLarge = applicationEnvironment(dir, large, true);
        QProcessEnvironment settling = asLarge;
        settling.insert(QStringLiteral("VELKIN_BENCH_SETTLE"), QStringLiteral("1"));
        std::vector<double> trivialLarge, windowLarge;
        long rssLarge = 0, settledLarge = 0;
        for (int i = 0; i < runs; ++i) {
            trivialLarge.push_back(launch({ QStringLiteral("--trivial") }).paintedMs);
            windowLarge.push_back(launch({ QStringLiteral("--window") }, asLarge).paintedMs);
        }
        for (int i = 0; i < 3; ++i) {
            const Launch settled = launch({ QStringLiteral("--window") }, settling);
            rssLarge = std::max(rssLarge, settled.rssKb);
            settledLarge = std::max(settledLarge, settled.settledKb);
        }
        std::vector<double> uncached;
        const QProcessEnvironment asForeign = applicationEnvironment(dir, large);
        for (int i = 0; i < runs; ++i)
            uncached.push_back(launch({ QStringLiteral("--window") }, asForeign).paintedMs);
        const double trivialLargeMs = median(trivialLarge);
        const double windowLargeMs = median(windowLarge);
        std::printf("start-up to first frame, median of %d (10,000 tasks, %.0f MB): window %.1f ms, trivial "
                    "window %.1f ms, ratio %.2f (target <= 2.5)\n",
            runs, QFileInfo(large).size() / 1e6, windowLargeMs, trivialLargeMs, windowLargeMs / trivialLargeMs);
        std::printf("  the same file without its outline cache (as another program wrote it): window %.1f ms, "
                    "ratio %.2f\n",
            median(uncached), median(uncached) / trivialLargeMs);
        std::printf("memory with 10,000 tasks: %.1f MB RSS 500 ms after the first frame, %.1f MB RSS 3.5 s after "
                    "(whole history decoded)\n",
            rssLarge / 1024.0, settledLarge / 1024.0);
    }

    // The sidebar with 10,000 tasks.
    VelkinApp::applyLook();
    const QString tenThousand = writeTaskFile(dir, 10000);
    QElapsedTimer timer;
    timer.start();
    AppModel model(QUrl::fromLocalFile(tenThousand));
    const double loadMs = timer.nsecsElapsed() / 1e6;
    // As the application loads it: the outline first, the messages after.
    {
        const QString large = dir.filePath(QStringLiteral("tasks-10000-14.json"));
        QElapsedTimer outline;
        outline.start();
        AppModel early(StartupReads(QUrl::fromLocalFile(large), StartupReads::Messages::later));
        const double outlineMs = outline.nsecsElapsed() / 1e6;
        outline.restart();
        early.loadHistory();
        while (!early.historyLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("10,000 tasks, %.0f MB, as the application loads them: outline (task list) %.0f ms, then "
                    "every message on a thread %.0f ms\n",
            QFileInfo(large).size() / 1e6, outlineMs, outline.nsecsElapsed() / 1e6);
    }
    timer.restart();
    TaskSidebar sidebar(model);
    sidebar.resize(245, 757);
    sidebar.show();
    QCoreApplication::processEvents();
    const double buildMs = timer.nsecsElapsed() / 1e6;
    QScrollBar *bar = sidebar.taskList()->verticalScrollBar();
    int pages = 0;
    timer.restart();
    double worstMs = 0;
    QElapsedTimer page;
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        page.start();
        bar->setValue(value);
        sidebar.taskList()->viewport()->repaint();
        worstMs = std::max(worstMs, page.nsecsElapsed() / 1e6);
        ++pages;
    }
    const double scrollMs = timer.nsecsElapsed() / 1e6;
    std::printf("sidebar with 10,000 tasks: model load %.0f ms, sidebar built and shown %.1f ms, "
                "%d pages scrolled and painted in %.0f ms (%.2f ms per page, worst %.2f ms), %lld widgets\n",
        loadMs, buildMs, pages, scrollMs, scrollMs / pages, worstMs,
        static_cast<long long>(sidebar.findChildren<QWidget *>().size()));
    return 0;
}
