/*
 * Blocks an ordinary function on a coroutine: a driver coroutine awaits the task, stores its value
 * or exception in the caller's locals and quits the caller's event loop. The driver holds pointers
 * to those locals, so they and the driver object must outlive the loop. Tasks with a value use the
 * template, those without use the overload.
 */
#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// Runs a coroutine to completion in a nested event loop and returns its result
// or rethrows its exception (QCoro::waitFor would hang on an exception).
namespace RunTaskDetail {
template<typename T>
QCoro::Task<> drive(
    QCoro::Task<T> task, QEventLoop *loop, bool *done, std::optional<T> *result, std::exception_ptr *error)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace RunTaskDetail

template<typename T> T runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto driver = RunTaskDetail::drive<T>(std::move(task), &loop, &done, &result, &error);
    // A task that never suspends has finished by now, and its quit() came before the loop ran;
    // entering the loop then would never return.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    // Without an exception the driver has always stored a value.
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    // Everything is passed as a parameter, which the coroutine frame keeps; captures would be lost
    // with the temporary lambda at the first suspension.
    auto driver
        = [](QCoro::Task<> task, QEventLoop *loop, bool *done, std::exception_ptr *error) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
        loop->quit();
    }(std::move(task), &loop, &done, &error);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}
