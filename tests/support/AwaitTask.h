/*
 * Lets ordinary blocking test code call a coroutine: a driver coroutine awaits the task, puts its
 * result or exception into the caller's local variables and quits the caller's event loop.
 */
#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// Runs a nested event loop until the task ends and returns its result or
// rethrows its exception. (QCoro::waitFor loses a task's exception and then
// waits forever.)
struct AwaitTaskDetail
{
    // The pointers refer to locals of awaitTask(), which stays in its frame while the loop runs.
    template<typename T>
    static QCoro::Task<> drive(QCoro::Task<T> task, QEventLoop *loop, bool *done, std::exception_ptr *error,
        std::optional<T> *result)
    {
        try {
            result->emplace(co_await std::move(task));
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
        loop->quit();
    }

    static QCoro::Task<> drive(QCoro::Task<> task, QEventLoop *loop, bool *done, std::exception_ptr *error)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
        loop->quit();
    }
};

template<typename T> T awaitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto driver = AwaitTaskDetail::drive(std::move(task), &loop, &done, &error);
        // A task that never suspends ends inside drive(), and its quit() comes before exec(),
        // where it has no effect. Entering the loop then would wait forever.
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = AwaitTaskDetail::drive(std::move(task), &loop, &done, &error, &result);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        // Without an error the result is set, since drive() either fills it or stores an
        // exception.
        return std::move(*result);
    }
}
