// Starts Codex task turns with a fake tool and stops them at random moments,
// many times over: afterwards no process the fake tools started may survive
// and the number of open files must be what it was.
//   soak_codexruns [RUNS=1000] [MAX_SECONDS=3600]
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/ScratchFolder.h"
#include "services/CodexClient.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Records its own pid and any child's, then behaves in one of several ways,
// chosen by the run: answers at once, answers after a while, ignores
// terminate, or leaves a child that ignores terminate.
const QByteArray fakeCodex = R"(#!/bin/sh
dir=$(dirname "$0")
echo $$ >> "$dir/pids"
reply=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--output-last-message" ]; then reply=$2; fi
  shift
done
cat > /dev/null
case $((RANDOM_CASE % 4)) in
  0) printf 'done\n' > "$reply"; exit 0 ;;
  1) sleep 0.$((RANDOM_CASE % 10)) & echo $! >> "$dir/pids"; wait; printf 'late\n' > "$reply" ;;
  2) trap '' TERM; while :; do sleep 0.05; done ;;
  3) (trap '' TERM; exec sleep 300) & echo $! >> "$dir/pids"; wait ;;
esac
)";

int openFiles()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int maxSeconds = argc > 2 ? std::atoi(argv[2]) : 3600;

    FakeProgram codex(fakeCodex);
    QTemporaryDir work;
    CodexClient::Timing timing;
    timing.poll = std::chrono::milliseconds(10);
    timing.graceInterval = std::chrono::milliseconds(10);
    timing.graceChecks = 5;
    const CodexClient client(timing);
    auto *random = QRandomGenerator::global();

    const auto runOnce = [&](int number) -> QString {
        qputenv("RANDOM_CASE", QByteArray::number(number));
        Cancellation cancellation;
        QTimer stop;
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [cancellation] { cancellation.cancel(); });
        stop.start(int(random->bounded(0, 1000)));
        try {
            const ScratchFolder scratch;
            const QList<Message> conversation { Message { .text = QStringLiteral("你好") } };
            return awaitTask(client.reply(conversation, CodexClient::defaultModel, codex.url(),
                QUrl::fromLocalFile(work.path()), scratch.url(), cancellation));
        } catch (const CancellationError &) {
            return QStringLiteral("cancelled");
        } catch (const Error &error) {
            return error.description();
        }
    };

    runOnce(0); // the first run sets up what stays for the process's life
    const int filesBefore = openFiles();
    QMap<QString, int> outcomes;
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    for (; done < runs && timer.elapsed() < maxSeconds * 1000LL; ++done) {
        ++outcomes[runOnce(int(random->bounded(1, 1 << 30)))];
        if ((done + 1) % 100 == 0) {
            std::printf("%d runs, %d open files\n", done + 1, openFiles());
            std::fflush(stdout);
        }
    }
    const int filesAfter = openFiles();

    int started = 0, surviving = 0;
    for (const QByteArray &line : codex.note(QStringLiteral("pids")).split('\n')) {
        for (const QByteArray &pid : line.split(' ')) {
            if (pid.isEmpty())
                continue;
            ++started;
            if (FakeProgram::isProcessAlive(pid.toLongLong())) {
                ++surviving;
                std::printf("still running: %s\n", pid.constData());
            }
        }
    }
    std::printf("runs %d in %.0f s: processes started %d, surviving %d, open files before %d after %d\n",
        done, double(timer.elapsed()) / 1000, started, surviving, filesBefore, filesAfter);
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        std::printf("  %5d  %s\n", it.value(), qPrintable(it.key()));
    return surviving || filesAfter != filesBefore ? 1 : 0;
}
