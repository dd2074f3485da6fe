#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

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

    // Takes the lock when no other copy holds it. Needs no application
    // object, so a start can know before connecting to the display whether it
    // is the copy that runs. True also where no lock can be kept at all.
    bool lock();

    // Decides which of the two this process is (taking the lock first if
    // lock() was not called): the copy that runs listens for later starts, a
    // later start asks it to come forward. Call once, with the application
    // object made, and before the task file is read unless lock() said true.
    // launchId: what the launcher gave this start to follow it by (its
    // startup notification id), passed on to the running copy, which has the
    // window that ends the launch.
    Role claim(const QByteArray &launchId = {});

    // The lock and socket names: the user's runtime folder (or the temporary
    // folder) and a digest of the user and key.
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked this one to bring its window forward; launchId is
    // the one it was given, or empty.
    void activationRequested(const QByteArray &launchId);

private:
    bool listen();
    bool forward(const QByteArray &launchId) const;

    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    std::optional<bool> m_runs; // lock()'s answer, once asked
    QLocalServer *m_server = nullptr;
};
