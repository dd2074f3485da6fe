/*
 * Checks that a cancel through one copy of a Cancellation reaches callbacks registered through
 * another, and that it wakes a sleeping coroutine. The coroutine reports its ending in two flags
 * owned by the test, which polls them while the event loop runs.
 */
#include "platform/Cancellation.h"
#include "platform/Error.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

// Coroutines take their state by value or pointer: a capturing lambda would
// dangle once its closure is gone.
QCoro::Task<> sleepThenMark(std::chrono::milliseconds duration, Cancellation cancellation, bool *finished,
                            bool *cancelled)
{
    try {
        co_await sleepFor(duration, cancellation);
        *finished = true;
    } catch (const CancellationError &) {
        *cancelled = true;
    }
}

} // namespace

class CancellationTest : public QObject
{
    Q_OBJECT

private slots:
    void callbacksRunOnceAndSubscriptionsDetach()
    {
        Cancellation cancellation;
        int first = 0;
        int second = 0;
        // The returned subscription must be kept in a variable, because the callback is detached
        // when it is destroyed.
        auto kept = cancellation.onCancel([&] { ++first; });
        {
            // Destroyed at the closing brace, before the cancel, so second stays 0.
            auto dropped = cancellation.onCancel([&] { ++second; });
        }
        Cancellation copy = cancellation;
        copy.cancel();
        copy.cancel();
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QVERIFY(cancellation.isCancelled());
        QVERIFY_THROWS_EXCEPTION(CancellationError, cancellation.throwIfCancelled());

        int late = 0;
        // Subscribing after the cancel calls the callback at once, so a late subscriber cannot
        // miss it.
        auto immediate = cancellation.onCancel([&] { ++late; });
        QCOMPARE(late, 1);
    }

    void sleepEndsEarlyOnCancel()
    {
        Cancellation cancellation;
        bool finished = false;
        bool cancelled = false;
        // The coroutine runs at once up to its sleep: the cancel meets it sleeping.
        auto sleeper = sleepThenMark(60s, cancellation, &finished, &cancelled);
        QVERIFY(!cancelled);
        cancellation.cancel();
        QTRY_VERIFY(cancelled);
        QVERIFY(!finished);
    }

    void sleepCompletesWithoutCancel()
    {
        bool finished = false;
        bool cancelled = false;
        auto sleeper = sleepThenMark(5ms, Cancellation(), &finished, &cancelled);
        QTRY_VERIFY(finished);
        QVERIFY(!cancelled);
    }
};

QTEST_GUILESS_MAIN(CancellationTest)
#include "tst_cancellation.moc"
