// Kills a process that saves a 10 MB task file again and again, at random
// moments, many times over; after each kill the file must read back as the
// writer's latest complete record. Counts the temporary files left behind
// (and removes them, so that the disk does not fill).
//   soak_killsave [ROUNDS=10000] [MAX_SECONDS=3600]
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/LocalData.h"
#include "store/TaskFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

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

[[noreturn]] void saveForever(LocalData data, const QString &path, qint64 first, int ready)
{
    for (qint64 number = first;; ++number) {
        data.settings.codexModel = QString::number(number);
        try {
            data.save(QUrl::fromLocalFile(path));
        } catch (...) {
            ::_exit(3);
        }
        if (number == first && ::write(ready, "x", 1) != 1)
            ::_exit(4);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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

    auto *random = QRandomGenerator::global();
    int unreadable = 0, older = 0, roundsWithLeftovers = 0, leftoverFiles = 0, writerFailures = 0, later = 0;
    int done = 0;
    timer.restart();
    for (; done < rounds && timer.elapsed() < maxSeconds * 1000LL; ++done) {
        int ready[2];
        if (::pipe(ready) != 0)
            return 1;
        const qint64 first = qint64(done) * 1000000;
        const pid_t child = ::fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            ::close(ready[0]);
            saveForever(data, path, first, ready[1]);
        }
        ::close(ready[1]);
        char byte;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // Anywhere within the next save or two: encoding, writing, syncing, renaming.
        ::usleep(useconds_t(random->bounded(qint64(0), 2 * saveMicroseconds)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!started || !WIFSIGNALED(status))
            ++writerFailures;

        try {
            const LocalData read = TaskFile::decode(FileSystem::readFile(path, TaskFile::padding));
            const qint64 number = read.settings.codexModel.toLongLong();
            if (read.tasks.size() != data.tasks.size() || number < first || number >= first + 1000000)
                ++older;
            else if (number > first)
                ++later;
        } catch (const Error &error) {
            ++unreadable;
            std::printf("round %d: %s\n", done, qPrintable(error.description()));
        }
        const QStringList leftovers
            = QDir(root.path()).entryList({ QStringLiteral(".tasks.json.*") }, QDir::Files | QDir::Hidden);
        if (!leftovers.isEmpty()) {
            ++roundsWithLeftovers;
            leftoverFiles += int(leftovers.size());
            for (const QString &name : leftovers)
                QFile::remove(root.filePath(name));
        }
        if ((done + 1) % 500 == 0) {
            std::printf(
                "%d rounds, %d unreadable, %d leftovers so far\n", done + 1, unreadable, leftoverFiles);
            std::fflush(stdout);
        }
    }
    std::printf("kills %d in %.0f s: unreadable %d, older record %d, writer failures %d, "
                "rounds with leftover temporary files %d (%d files), rounds past the first save %d\n",
        done, double(timer.elapsed()) / 1000, unreadable, older, writerFailures, roundsWithLeftovers,
        leftoverFiles, later);
    return unreadable || older || writerFailures ? 1 : 0;
}
