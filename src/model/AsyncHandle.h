#pragma once

#include "platform/Cancellation.h"

#include <QtGlobal>

// A live asynchronous operation the model started (a task run, a quota fetch).
// Copies refer to the same operation: cancelling any copy cancels the work,
// which ends with CancellationError at its next await. Two handles are equal
// only when they stand for the same operation.
class AsyncHandle
{
public:
    AsyncHandle() : m_serial(nextSerial()) { }

    // The flag the operation's coroutine checks and passes to what it awaits.
    const Cancellation &cancellation() const { return m_cancellation; }
    void cancel() const { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }

    friend bool operator==(const AsyncHandle &a, const AsyncHandle &b) { return a.m_serial == b.m_serial; }

private:
    static quint64 nextSerial()
    {
        static quint64 last = 0; // main thread only, like the model
        return ++last;
    }

    Cancellation m_cancellation;
    quint64 m_serial;
};
