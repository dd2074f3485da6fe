#include "TaskFileWriter.h"

#include "platform/Error.h"
#include "platform/ThreadPriority.h"

TaskFileWriter::TaskFileWriter(QUrl location, QObject *parent)
    : QObject(parent), m_location(std::move(location)), m_thread([this] { run(); })
{ }

TaskFileWriter::~TaskFileWriter()
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join(); // the thread writes what is still waiting before it ends
}

void TaskFileWriter::submit(LocalData snapshot)
{
    {
        std::unique_lock lock(m_mutex);
        m_pending = std::move(snapshot);
    }
    m_changed.notify_all();
}

void TaskFileWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_writing; });
}

quint64 TaskFileWriter::writesStarted() const
{
    std::unique_lock lock(m_mutex);
    return m_started;
}

void TaskFileWriter::run()
{
    // Encoding tens of megabytes keeps a core busy for a while; on a machine
    // with few cores the window's thread must still get its turn at once.
    ThreadPriority::lowerCurrent();
    for (;;) {
        std::optional<LocalData> snapshot;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_pending || m_stopping; });
            if (!m_pending)
                return; // stopping, and everything is written
            snapshot.swap(m_pending);
            m_writing = true;
            ++m_started;
        }
        bool succeeded = true;
        try {
            snapshot->save(m_location);
        } catch (...) {
            // Whatever went wrong, the file on disk is the previous whole one;
            // the owner learns that this change is not saved.
            succeeded = false;
        }
        snapshot.reset(); // the last reference to old task texts goes here, not on the window's thread
        // Posted before the write counts as done, so that whoever waited in
        // flush() finds the outcome already queued.
        QMetaObject::invokeMethod(this, [this, succeeded] { emit written(succeeded); }, Qt::QueuedConnection);
        {
            std::unique_lock lock(m_mutex);
            m_writing = false;
        }
        m_changed.notify_all();
    }
}
