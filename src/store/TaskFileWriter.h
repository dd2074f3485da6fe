#pragma once

#include "LocalData.h"

#include <QObject>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Writes the task file on a thread of its own, so that a change never waits
// for the whole record to be encoded, written and synced. Snapshots are
// written in the order they were handed over; one that is still waiting when
// a newer one arrives is dropped, since the newer one holds all of it.
class TaskFileWriter : public QObject
{
    Q_OBJECT

public:
    explicit TaskFileWriter(QUrl location, QObject *parent = nullptr);
    // Waits until the newest snapshot is on disk, however long that takes:
    // a change that was made must never be lost at quit.
    ~TaskFileWriter() override;

    // Hands over the record as it is now (a cheap, implicitly shared copy).
    void submit(LocalData snapshot);
    // Blocks until every snapshot handed over so far is written or failed.
    void flush();

    // Writes that were started, for tests and benchmarks.
    quint64 writesStarted() const;

signals:
    // After each write, on the owner's thread, in order.
    void written(bool succeeded);

private:
    void run();

    const QUrl m_location;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<LocalData> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    quint64 m_started = 0;
    std::thread m_thread;
};
