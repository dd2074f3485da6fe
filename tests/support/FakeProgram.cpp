/*
 * Writes scripts to disk as executables, reads back the notes they leave, and asks /proc whether a
 * process still runs.
 */
#include "FakeProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

FakeProgram::FakeProgram(const QByteArray &script, const QString &name)
    : m_path(QDir(m_folder.path()).filePath(name))
{
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a folder for a fake program");
    writeExecutable(m_path, script);
}

QByteArray FakeProgram::note(const QString &name) const
{
    QFile file(QDir(folder()).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool FakeProgram::hasNote(const QString &name) const
{
    return QFileInfo::exists(QDir(folder()).filePath(name));
}

void FakeProgram::writeExecutable(const QString &path, const QByteArray &script)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, so a truncated script is never run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
        throw std::runtime_error("cannot write a fake program");
    // Linux refuses to execute a file that is still open for writing, so it is closed before a
    // test can start it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

bool FakeProgram::isProcessAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself contain ')' or spaces, so the last ')'
    // counts: in "42 (a) b) S 1" the state S is two characters after it.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size())
        return false;
    const char state = line.at(end + 2);
    return state != 'Z' && state != 'X';
}
