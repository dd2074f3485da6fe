// The window's longest wait while a person works with months of history: the
// real window over a 70 MB task file (480 long conversations) sends a message
// to a DeepSeek stand-in on 127.0.0.1 whose reply streams in over about a
// second, and every change that brings is saved. A timer due every 20 ms on
// the window's thread tells how late it ran; the longest lateness is the
// longest stall. Runs where a Secret Service answers (the DeepSeek key is read
// from the keyring): bash scripts/with-test-session.sh build/bin/bench_savestall
#include "StreamServer.h"
#include "app/MainWindow.h"
#include "app/VelkinApp.h"
#include "model/AppModel.h"
#include "store/Credentials.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

LocalData history(int tasks, int messages)
{
    const QString body
        = QStringLiteral("请帮我整理这份季度销售数据，按地区汇总并指出增长最快的三个产品线。").repeated(7);
    LocalData data;
    for (int i = 0; i < tasks; ++i) {
        TaskDocument task;
        task.title = QStringLiteral("任务 %1：整理季度销售数据").arg(i);
        task.service = Service::deepSeek;
        task.model = QStringLiteral("deepseek-flash");
        task.updatedAt = Date { 787000000.0 - i * 600 };
        for (int m = 0; m < messages; ++m) {
            Message message;
            message.role = m % 2 ? Message::Role::assistant : Message::Role::user;
            message.createdAt = Date { task.updatedAt.secondsSinceReference - messages + m };
            message.text = body;
            if (m % 2)
                message.service = Service::deepSeek;
            task.messages.append(message);
        }
        data.tasks.append(task);
    }
    return data;
}

// Calls back on the window's thread every 20 ms and keeps how late it was.
class Lateness : public QObject
{
public:
    Lateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(period);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double late = m_clock.nsecsElapsed() / 1e6 - period;
            m_worst = std::max(m_worst, late);
            m_clock.restart();
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_worst;
    }

private:
    static constexpr int period = 20;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_worst = 0;
};

bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--serve") {
        // A reply of 100 short deltas, 10 ms apart.
        return StreamServer::serve([](int socket, const QByteArray &) {
            for (int i = 0; i < 100; ++i) {
                StreamServer::sendAll(socket, StreamServer::deltaEvent.constData(), StreamServer::deltaEvent.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const QByteArray done = "data: [DONE]\n\n";
            StreamServer::sendAll(socket, done.constData(), done.size());
        });
    }
    QApplication app(argc, argv);
    VelkinApp::applyLook();
    QProcess server;
    const int port = StreamServer::start(server);
    qputenv("VELKIN_DEEPSEEK_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    qputenv("VELKIN_WORKBUDDY_BASE_URL", QByteArray("http://127.0.0.1:9"));
    Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-bench-savestall"));
    Credentials::save(QStringLiteral("sk-bench"), Service::deepSeek);

    QTemporaryDir dir;
    const QUrl location = QUrl::fromLocalFile(dir.filePath(QStringLiteral("tasks.json")));
    const LocalData data = history(480, 180);
    data.save(location);
    std::printf("task file: %.1f MB, %lld tasks\n", QFileInfo(location.toLocalFile()).size() / 1e6,
        static_cast<long long>(data.tasks.size()));

    std::vector<double> stalls;
    {
        AppModel model(location);
        MainWindow window(model);
        window.resize(MainWindow::defaultSize);
        window.show();
        waitFor([&] { return window.isVisible(); }, 5000);
        Lateness lateness;
        for (int run = 0; run < 5; ++run) {
            model.setSelection(data.tasks[run].id);
            waitFor([] { return false; }, 200); // the conversation laid out and painted
            int ended = 0;
            const QMetaObject::Connection counting
                = QObject::connect(&model, &AppModel::runEnded, [&ended] { ++ended; });
            lateness.start();
            model.setInput(QStringLiteral("请再按季度细分一次，并给出同比增长。"));
            model.send();
            if (!waitFor([&] { return ended > 0; }, 20000))
                qFatal("the reply did not end");
            // Long enough for the save the reply's end brought to be on disk.
            waitFor([] { return false; }, 1000);
            stalls.push_back(lateness.stop());
            QObject::disconnect(counting);
        }
        model.flushSaves();
    }
    Credentials::remove(Service::deepSeek);
    server.kill();
    server.waitForFinished();
    std::printf("each run:");
    for (const double stall : stalls)
        std::printf(" %.1f", stall);
    std::printf(" ms\n");
    std::sort(stalls.begin(), stalls.end());
    std::printf("longest wait of the window's thread while sending and storing a reply, over %zu runs: median "
                "%.1f ms, worst %.1f ms (target < 16 ms)\n",
        stalls.size(), stalls[stalls.size() / 2], stalls.back());
    return 0;
}
