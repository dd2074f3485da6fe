// Kills a process that saves a 10 MB task file again and again, at random
// moments, many times over; after each kill the file must read back as the
// writer's latest complete record, and the next start must read it and remove
// the temporary files the kill left. Counts those files before and after that
// start. Run inside scripts/with-test-session.sh (the start reads the keyring).
//   soak_killsave [ROUNDS=10000] [MAX_SECONDS=3600]
#include "store/Credentials.h"
#include "store/LocalData.h"
#include "store/TaskFile.h"
#include "support/KillDuringSave.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <malloc.h>

namespace {

LocalData tenMegabytes()
{
    LocalData data;
    const QString text = QStringLiteral("一段很长的任务文本，带有 \"引号\" 与换行\n。").repeated(600);
    while (TaskFile::encode(data).size() < 10'000'000) {
        TaskDocument task;
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("任务 %1").arg(data.tasks.size());
        for (int i = 0; i < 10; ++i) {
            Message message;
            message.id = QUuid::createUuid();
            message.role = i % 2 ? Message::Role::assistant : Message::Role::user;
            message.text = text;
            task.messages.append(message);
        }
        data.tasks.append(task);
    }
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    // Each round reads the 10 MB record afresh; keeping freed memory in the
    // heap spares the page faults of taking it from the kernel again, which
    // cost more than the reading itself.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-soak"));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int maxSeconds = argc > 2 ? std::atoi(argv[2]) : 3600;

    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("tasks.json"));
    const LocalData data = tenMegabytes();
    QElapsedTimer timer;
    timer.start();
    data.save(QUrl::fromLocalFile(path));
    const qint64 saveMicroseconds = timer.nsecsElapsed() / 1000;
    std::printf("task file %lld bytes, one save %.1f ms\n", (long long)QFileInfo(path).size(),
        double(saveMicroseconds) / 1000);

    int unreadable = 0, older = 0, writerFailures = 0, later = 0, startIssues = 0;
    int roundsWithLeftovers = 0, leftoverFiles = 0, leftAfterStart = 0;
    int done = 0;
    timer.restart();
    for (; done < rounds && timer.elapsed() < maxSeconds * 1000LL; ++done) {
        const KillDuringSave kill = KillDuringSave::run(
            data, path, qint64(done) * 1000000, std::chrono::microseconds(2 * saveMicroseconds));
        writerFailures += !kill.writerKilled;
        older += kill.older;
        later += kill.later;
        if (kill.unreadable) {
            ++unreadable;
            std::printf("round %d: %s\n", done, qPrintable(*kill.unreadable));
        }
        if (kill.restartIssue) {
            ++startIssues;
            std::printf("round %d, next start: %s\n", done, qPrintable(*kill.restartIssue));
        }
        roundsWithLeftovers += !kill.leftBefore.isEmpty();
        leftoverFiles += int(kill.leftBefore.size());
        leftAfterStart += int(kill.leftAfter.size());
        // Whatever the start left would pile up over thousands of rounds.
        for (const QString &name : kill.leftAfter)
            QFile::remove(root.filePath(name));
        if ((done + 1) % 500 == 0) {
            std::printf("%6.0f s  %d rounds, %d unreadable, %d temporary files before the next start, "
                        "%d after\n",
                double(timer.elapsed()) / 1000, done + 1, unreadable, leftoverFiles, leftAfterStart);
            std::fflush(stdout);
        }
    }
    std::printf(
        "kills %d in %.0f s: unreadable %d, older record %d, writer failures %d, next start issues %d, "
        "rounds past the first save %d; temporary files before the next start %d (in %d rounds), "
        "after its clean-up %d\n",
        done, double(timer.elapsed()) / 1000, unreadable, older, writerFailures, startIssues, later,
        leftoverFiles, roundsWithLeftovers, leftAfterStart);
    return unreadable || older || writerFailures || startIssues || leftAfterStart ? 1 : 0;
}
