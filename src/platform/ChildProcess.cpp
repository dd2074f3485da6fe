#include "ChildProcess.h"

#include "Error.h"

#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <qcoro/qcorosignal.h>
#include <unistd.h>

namespace {

// Reads the state and process group of one process from /proc. A process that
// vanished meanwhile reads as false.
bool readStat(const char *path, char *state, long *group)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (size <= 0)
        return false;
    buffer[size] = '\0';
    // The command name may hold spaces and parentheses; the fields after it start
    // behind the last ')'.
    const char *end = std::strrchr(buffer, ')');
    if (!end)
        return false;
    long parent = 0;
    return std::sscanf(end + 1, " %c %ld %ld", state, &parent, group) == 3;
}

// Whether any process of the group still lives. Zombies do not count: an orphan
// nobody reaps is no longer working in the user's folder.
bool groupHasLiveMember(qint64 group)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return ::kill(-pid_t(group), 0) == 0 || errno == EPERM;
    bool found = false;
    while (dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        char state = 0;
        long memberGroup = 0;
        if (readStat(path, &state, &memberGroup) && memberGroup == group && state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// How long a child abandoned while running is given to end on its own before
// its group is killed.
constexpr auto abandonGrace = std::chrono::seconds(1);
// How often a reaped child's group is looked at again while members remain.
constexpr auto groupRecheck = std::chrono::milliseconds(20);

int abandonedCount = 0;

// Takes over a child that is still running: asks its group to terminate, kills
// what is left after the grace period and reaps the child, all from the event
// loop. It ends as soon as the child is reaped and its group is empty, so a
// child that obeys costs no wait at all.
class Reaper : public QObject
{
public:
    Reaper(QProcess *process, qint64 group) : m_process(process), m_group(group)
    {
        ++abandonedCount;
        process->setParent(this);
        if (group > 0)
            ::kill(-pid_t(group), SIGTERM);
        connect(process, &QProcess::finished, this, &Reaper::check);
        m_grace.setSingleShot(true);
        connect(&m_grace, &QTimer::timeout, this, [this] {
            m_graceOver = true;
            if (m_group > 0)
                ::kill(-pid_t(m_group), SIGKILL);
            check();
        });
        m_grace.start(abandonGrace);
        check(); // it may have been reaped already
    }
    ~Reaper() override { --abandonedCount; }

private:
    void check()
    {
        if (m_process->state() != QProcess::NotRunning)
            return;
        if (m_group > 0 && groupHasLiveMember(m_group)) {
            // What the child left in its group gets the rest of the grace
            // period; a killed one takes a moment to be gone, so look again soon.
            if (m_graceOver) {
                ::kill(-pid_t(m_group), SIGKILL);
            } else {
                QTimer::singleShot(groupRecheck, this, &Reaper::check);
                return;
            }
        }
        if (m_done)
            return;
        m_done = true;
        m_grace.stop();
        deleteLater();
    }

    QProcess *m_process;
    qint64 m_group;
    QTimer m_grace;
    bool m_graceOver = false;
    bool m_done = false;
};

} // namespace

ChildProcess::ChildProcess(QString program, QStringList arguments, QString workingDirectory)
    : m_process(new QProcess)
{
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(workingDirectory);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: only async-signal-safe calls.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
}

ChildProcess::~ChildProcess()
{
    if (m_process->state() == QProcess::NotRunning) {
        delete m_process;
        return;
    }
    new Reaper(m_process, m_group > 0 ? m_group : m_process->processId());
}

int ChildProcess::abandoned()
{
    return abandonedCount;
}

void ChildProcess::setEnvironment(const QProcessEnvironment &environment)
{
    m_process->setProcessEnvironment(environment);
}

void ChildProcess::setStandardInputFile(const QString &path)
{
    m_process->setStandardInputFile(path);
}

void ChildProcess::setStandardInputPipe()
{
    m_process->setStandardInputFile(QString());
}

void ChildProcess::setStandardOutputFile(const QString &path)
{
    m_process->setStandardOutputFile(path, QIODevice::Truncate);
}

QCoro::Task<> ChildProcess::start()
{
    m_process->start();
    // Either started (Running) or failed to start (NotRunning, with the reason).
    while (m_process->state() == QProcess::Starting)
        co_await qCoro(m_process, &QProcess::stateChanged);
    if (m_process->state() != QProcess::Running)
        throw SystemError(m_process->errorString());
    m_group = m_process->processId();
}

bool ChildProcess::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

bool ChildProcess::isAlive() const
{
    if (isRunning())
        return true;
    if (m_group == 0 || m_groupGone)
        return false;
    // Once the group is empty its number may be reused: never look at it again.
    m_groupGone = !groupHasLiveMember(m_group);
    return !m_groupGone;
}

int ChildProcess::exitStatus() const
{
    return m_process->exitCode();
}

void ChildProcess::write(const QByteArray &bytes)
{
    if (m_process->write(bytes) != bytes.size())
        throw SystemError(m_process->errorString());
}

void ChildProcess::closeInput()
{
    m_process->closeWriteChannel();
}

void ChildProcess::terminate()
{
    signalGroup(SIGTERM);
}

void ChildProcess::kill()
{
    signalGroup(SIGKILL);
}

void ChildProcess::signalGroup(int signal)
{
    if (m_group <= 0 || !isAlive())
        return;
    ::kill(-pid_t(m_group), signal);
}
