#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

// The processes this test process has started and not yet reaped, from /proc.
// A start forks at once, so a call that must start nothing is checked by
// comparing the set before and right after the call, before any event loop
// runs: no waiting for a child that might still be on its way.
inline QSet<qint64> childProcesses()
{
    QSet<qint64> pids;
    const QDir threads(QStringLiteral("/proc/self/task"));
    for (const QString &thread : threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(threads.filePath(thread + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().simplified().split(' ')) {
            if (!pid.isEmpty())
                pids.insert(pid.toLongLong());
        }
    }
    return pids;
}

// Children started since `before` was taken and still unreaped.
inline QSet<qint64> childrenStartedSince(const QSet<qint64> &before)
{
    return childProcesses() - before;
}
