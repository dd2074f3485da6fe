#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running copy per user and task file: two processes writing the same
// file would each overwrite the other's tasks. The first start holds a lock
// file for its whole life and listens on a local socket beside it; a later
// start finds the lock held, asks the running copy to come forward and stops.
// A lock left by a killed process is stale (its owner is gone) and is taken
// over; its socket file is replaced.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // key: what makes two starts the same instance (the task file's path).
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        primary, // this process runs; activationRequested() tells of later starts
        forwarded, // another process runs and was asked to come forward
        unreachable, // another process holds the lock but did not answer
    };

    // Decides which of the two this process is. Call once, before the task
    // file is read.
    Role claim();

    // The lock and socket names: the user's runtime folder (or the temporary
    // folder) and a digest of the user and key.
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked this one to bring its window forward.
    void activationRequested();

private:
    bool listen();
    bool forward() const;

    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
