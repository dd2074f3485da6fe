#include "KillDuringSave.h"

#include "model/AppModel.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/TaskFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// Forks a writer and kills it; true when its first save completed and the
// kill is what ended it.
bool killSaver(const LocalData &data, const QString &path, qint64 first, std::chrono::microseconds maxDelay)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    if (child == 0) {
        ::close(ready[0]);
        saveForever(data, path, first, ready[1]);
    }
    ::close(ready[1]);
    char byte;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Anywhere within the next saves: encoding, writing, syncing, renaming.
    ::usleep(useconds_t(QRandomGenerator::global()->bounded(qint64(0), qint64(maxDelay.count()) + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

QStringList KillDuringSave::leftovers(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral(".tasks.json.*") }, QDir::Files | QDir::Hidden);
}

KillDuringSave KillDuringSave::run(
    const LocalData &data, const QString &path, qint64 first, std::chrono::microseconds maxDelay)
{
    KillDuringSave result;
    result.writerKilled = killSaver(data, path, first, maxDelay);

    // The start leaves alone what a save elsewhere may still be writing, so
    // the files are made to look untouched for a minute first.
    const QString folder = QFileInfo(path).path();
    result.leftBefore = leftovers(folder);
    const QDateTime minuteAgo = QDateTime::currentDateTime().addSecs(-61);
    for (const QString &name : result.leftBefore) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(minuteAgo, QFileDevice::FileModificationTime);
    }
    // The start is the one reading of the file: a 10 MB record read twice a
    // round would halve the rounds a soak gets through.
    const AppModel restarted(QUrl::fromLocalFile(path));
    result.leftAfter = leftovers(folder);
    if (restarted.storageIssue()) {
        try {
            TaskFile::decode(FileSystem::readFile(path, TaskFile::padding));
            result.restartIssue = restarted.storageIssue();
        } catch (const Error &error) {
            result.unreadable = error.description();
        }
        return result;
    }
    const LocalData &read = restarted.data();
    const qint64 number = read.settings.codexModel.toLongLong();
    result.older = read.tasks.size() != data.tasks.size() || number < first || number >= first + 1000000;
    result.later = !result.older && number > first;
    return result;
}
