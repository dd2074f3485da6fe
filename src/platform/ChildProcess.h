#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QProcess;

// A child process started in a process group of its own. Terminate and kill are
// sent to the whole group, so stopping a tool also stops whatever it started in
// the user's folder. Standard input, output and error are the null device unless
// set otherwise. Destroying a ChildProcess that still runs kills its group and
// leaves the reaping to the event loop: nothing here ever blocks the caller.
class ChildProcess
{
public:
    ChildProcess(QString program, QStringList arguments, QString workingDirectory);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void setEnvironment(const QProcessEnvironment &environment);
    void setStandardInputFile(const QString &path);
    // Standard input becomes a pipe written with write() and closed with closeInput().
    void setStandardInputPipe();
    // Standard output goes to the file, which is created or emptied at start.
    void setStandardOutputFile(const QString &path);

    // Resolves once the program runs; a program that cannot be started throws
    // SystemError with the system's reason.
    QCoro::Task<> start();

    // The child itself has not exited (or has not been reaped yet).
    bool isRunning() const;
    // The child or any process left in its group is still alive.
    bool isAlive() const;
    // The exit code, or the signal number for a child ended by a signal.
    int exitStatus() const;

    // Throws SystemError when the bytes cannot be queued for the child.
    void write(const QByteArray &bytes);
    void closeInput();

    void terminate(); // SIGTERM to the group
    void kill(); // SIGKILL to the group

    // Children destroyed while running whose groups are still being ended and
    // reaped; a process about to exit waits for none to be left.
    static int abandoned();

private:
    void signalGroup(int signal);

    QProcess *m_process;
    qint64 m_group = 0;
    mutable bool m_groupGone = false;
};
