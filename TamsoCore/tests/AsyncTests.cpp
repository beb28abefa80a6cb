// The task machinery: tasks on the main loop, cooperative cancellation, results handed across
// threads, and weak holding of a task's owner.
#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Async/Task.h"
#include "TamsoCore/Async/Worker.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tamso {
namespace {

using testing::runEventLoopUntil;
using namespace std::chrono_literals;

// Compares the calling thread with the application object's thread, which these tests treat as the
// main loop's thread. Callbacks and resumed bodies use it to check where they ran.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The body suspends on a Continuation that nobody has resumed yet. Pumping the loop therefore
// shows the body started (steps is 1) while the task is still unfinished. Resuming with 41 then
// adds 41 to 1, giving 42.
TEST(TaskTest, BodyBeginsOnALaterTurnOfTheLoopAndRunsToItsEnd) {
    int steps = 0;
    Continuation<int> value;
    // The body captures a copy of value while the test resumes its own copy, so the test relies on
    // both copies sharing one settlement.
    TaskHandle task = startTask([&steps, value](std::stop_token) mutable -> QCoro::Task<> {
        steps = 1;
        steps += co_await value;
    });
    EXPECT_EQ(steps, 0) << "the body must not run inside startTask";
    ASSERT_TRUE(runEventLoopUntil([&] { return steps == 1; }));
    EXPECT_FALSE(task.isFinished());

    value.resume(41);
    EXPECT_EQ(steps, 1) << "a resumed task continues on a later turn, not inside resume()";
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(steps, 42);
    EXPECT_FALSE(task.isCancelled());
}

// This passes only if the runtime_error thrown by the body neither leaves runEventLoopUntil nor
// stops the loop, and the task still reports finished.
TEST(TaskTest, AnErrorEndsTheTaskWithoutEscapingIt) {
    TaskHandle task = startTask([](std::stop_token) -> QCoro::Task<> {
        // The throw comes after a suspension, so it ends a body that is already running from the
        // loop rather than one just being started.
        co_await NextTurn{};
        throw std::runtime_error("the body's own failure");
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
}

// The hour-long sleep receives the task's stop token, and a cancel 20 ms later must wake it with
// CancellationError. sawCancellation stays nullopt if neither branch ran, false if the sleep
// returned normally, and true only for the expected throw.
TEST(TaskTest, CancelledSleepThrowsTheCancellationErrorLongBeforeItsDuration) {
    auto clock = std::make_shared<SystemWorkflowClock>();
    std::optional<bool> sawCancellation;
    TaskHandle task = startTask([clock, &sawCancellation](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await clock->sleep(3600s, stop);
            sawCancellation = false;
        } catch (const CancellationError&) {
            sawCancellation = true;
        }
    });
    // The timer lambda holds a copy of the TaskHandle, so cancelling through a copy is expected to
    // reach the same task.
    QTimer::singleShot(20, [task] { task.cancel(); });
    // The guard is far shorter than the hour the task asked to sleep.
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(sawCancellation, true);
}

// cancel() runs before the loop has turned, so the body has not started. Its token is already
// stopped when the sleep is first reached, and that sleep must throw without waiting.
TEST(TaskTest, SleepOfAnAlreadyCancelledTaskThrowsAtOnce) {
    auto clock = std::make_shared<SystemWorkflowClock>();
    std::optional<bool> sawCancellation;
    TaskHandle task = startTask([clock, &sawCancellation](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await clock->sleep(3600s, stop);
        } catch (const CancellationError&) {
            sawCancellation = true;
        }
    });
    task.cancel();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(sawCancellation, true);
}

// The measured span of a 50 ms sleep is compared with 0.050, so a Duration's count() is in
// seconds. The span may be longer than asked but never shorter.
TEST(TaskTest, SleepThatIsNotCancelledLastsAtLeastItsDuration) {
    auto clock = std::make_shared<SystemWorkflowClock>();
    std::optional<Duration> slept;
    TaskHandle task = startTask([clock, &slept](std::stop_token stop) -> QCoro::Task<> {
        const ContinuousInstant start = clock->now();
        co_await clock->sleep(50ms, stop);
        slept = clock->now() - start;
        // After the timer ends the sleep, the body must be running on the main thread again.
        EXPECT_TRUE(onMainThread());
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    ASSERT_TRUE(slept);
    EXPECT_GE(slept->count(), 0.050);
}

// A capture's start, finish or cancel is not cancellable: the record task must still get the
// capture it started after the user cancelled, so that it can cancel that capture.
TEST(TaskTest, AnAwaitThatIsNotCancellableHandsItsResultToTheCancelledTask) {
    // started plays the role of an await that ignores cancellation. The task is cancelled first
    // and the result arrives 20 ms later, yet co_await still yields 7 instead of throwing. The
    // cancellation only surfaces at the explicit checkCancellation that follows.
    Continuation<int> started;
    std::optional<int> received;
    bool checkThrew = false;
    TaskHandle task = startTask([&, started](std::stop_token stop) mutable -> QCoro::Task<> {
        received = co_await started;
        try {
            checkCancellation(stop);
        } catch (const CancellationError&) {
            checkThrew = true;
        }
    });
    // This is true straight away, because the body is parked on started; it only asserts that the
    // task has not already ended.
    ASSERT_TRUE(runEventLoopUntil([&] { return !task.isFinished(); }));
    task.cancel();
    QTimer::singleShot(20, [started]() mutable { started.resume(7); });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(received, 7);
    EXPECT_TRUE(checkThrew);
}

// Object that a task works for; applied counts the results the task applied to it.
struct Owner {
    int applied = 0;
};

// Only a weak_ptr goes into the body, so resetting the test's shared_ptr destroys the owner while
// the task waits. After the resume, lock() gives null and the body returns without touching the
// owner.
TEST(TaskTest, ATaskHoldingItsOwnerWeaklyDoesNothingOnceTheOwnerIsGone) {
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    Continuation<void> resultArrived;
    bool sawOwnerGone = false;
    TaskHandle task = startTask([weak = std::weak_ptr<Owner>(owner), resultArrived,
                                 &sawOwnerGone](std::stop_token) mutable -> QCoro::Task<> {
        co_await resultArrived;
        // The lock happens after the await, not before it: a shared_ptr held across the await
        // would keep the owner alive for the whole wait.
        auto self = weak.lock();
        if (!self) {
            sawOwnerGone = true;
            co_return;
        }
        self->applied += 1;
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return !task.isFinished(); }));
    owner.reset();
    EXPECT_TRUE(watch.expired()) << "a weakly held owner must not be kept alive by its task";
    resultArrived.resume();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(sawOwnerGone);
}

// The captured shared_ptr keeps the owner alive after the test drops its own pointer. watch
// expiring once the task has finished shows that the finished task let go of its body and its
// captures.
TEST(TaskTest, ATaskHoldingItsOwnerStronglyKeepsItAliveUntilItEnds) {
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    Continuation<void> resultArrived;
    TaskHandle task = startTask([self = owner, resultArrived](std::stop_token) mutable -> QCoro::Task<> {
        co_await resultArrived;
        self->applied += 1;
    });
    owner.reset();
    EXPECT_FALSE(watch.expired());
    resultArrived.resume();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(watch.expired()) << "the body and its captures are released when the task ends";
}

// A plain thread settles first with 1. The later resume(2) and fail() both return false and change
// nothing. A task that begins awaiting only after settlement still receives the stored 1.
TEST(ContinuationTest, FirstSettlementWinsFromAnyThread) {
    Continuation<int> result;
    std::thread worker([result]() mutable { EXPECT_TRUE(result.resume(1)); });
    worker.join();
    EXPECT_FALSE(result.resume(2));
    EXPECT_FALSE(result.fail(std::make_exception_ptr(std::runtime_error("late"))));

    std::optional<int> received;
    TaskHandle task = startTask([result, &received](std::stop_token) mutable -> QCoro::Task<> {
        received = co_await result;
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(received, 1);
}

// Three cases are covered. A stop requested on another thread defers the callback to the main
// loop. A handler destroyed before the loop turns is never called, even though the stop came while
// it existed. A handler made on an already-stopped token is still called once, from the loop.
TEST(CancellationHandlerTest, RunsOnTheMainLoopAfterTheStopAndNeverOnceDestroyed) {
    std::stop_source source;
    int calls = 0;
    CancellationHandler handler(source.get_token(), [&] {
        EXPECT_TRUE(onMainThread());
        ++calls;
    });
    // join() makes sure the stop has been requested before calls is checked.
    std::thread([&] { source.request_stop(); }).join();
    EXPECT_EQ(calls, 0) << "the handler only runs from the main loop";
    ASSERT_TRUE(runEventLoopUntil([&] { return calls == 1; }));

    std::stop_source other;
    int laterCalls = 0;
    {
        CancellationHandler gone(other.get_token(), [&] { ++laterCalls; });
        other.request_stop();
    }
    // processEvents runs whatever was queued, so a call scheduled for gone would have happened by
    // now.
    QCoreApplication::processEvents();
    EXPECT_EQ(laterCalls, 0);

    int alreadyStoppedCalls = 0;
    // This reuses other, whose stop was requested above, so the handler starts on a stopped token.
    CancellationHandler immediate(other.get_token(), [&] { ++alreadyStoppedCalls; });
    ASSERT_TRUE(runEventLoopUntil([&] { return alreadyStoppedCalls == 1; }));
}

// The lambda runs on another thread and returns 42. The awaiting body receives that value and
// continues on the main thread.
TEST(WorkerTest, WorkRunsOffTheMainThreadAndItsResultComesBackOnIt) {
    std::optional<bool> workOnMain;
    std::optional<bool> resumedOnMain;
    std::optional<int> result;
    TaskHandle task = startTask([&](std::stop_token stop) -> QCoro::Task<> {
        result = co_await runOffMainThread(stop, [&](std::stop_token) {
            workOnMain = onMainThread();
            return 42;
        });
        resumedOnMain = onMainThread();
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(workOnMain, false);
    EXPECT_EQ(resumedOnMain, true);
}

// The work waits for ticks that only the main loop can produce: if awaiting blocked the main
// thread, the work could never return.
TEST(WorkerTest, MainLoopKeepsServingTimersWhileWorkRuns) {
    // ticks is atomic because the timer increments it on the main thread while the work reads it
    // on the worker thread.
    std::atomic<int> ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    std::optional<int> ticksSeenByWork;
    TaskHandle task = startTask([&](std::stop_token stop) -> QCoro::Task<> {
        ticksSeenByWork = co_await runOffMainThread(stop, [&](std::stop_token) {
            while (ticks < 5) std::this_thread::sleep_for(1ms);
            return ticks.load();
        });
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_GE(ticksSeenByWork.value_or(0), 5);
}

// Cancelling the task must stop workStop as well. checkCancellation then throws CancellationError
// on the worker thread, and that error is rethrown at the task's co_await. The work's loop can
// only end by that throw.
TEST(WorkerTest, CancellingTheTaskStopsTheWorkWhoseErrorReachesTheTask) {
    std::atomic<bool> workStarted = false;
    std::optional<bool> sawCancellation;
    TaskHandle task = startTask([&](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await runOffMainThread(stop, [&](std::stop_token workStop) {
                workStarted = true;
                while (true) {
                    checkCancellation(workStop);
                    std::this_thread::sleep_for(1ms);
                }
            });
            sawCancellation = false;
        } catch (const CancellationError&) {
            sawCancellation = true;
        }
    });
    // Waiting for workStarted makes the cancel reach work that is already running, not work that
    // has yet to start.
    ASSERT_TRUE(runEventLoopUntil([&] { return workStarted.load(); }));
    task.cancel();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(sawCancellation, true);
}

// A runtime_error thrown on the worker thread must arrive at the await with its type and message
// intact.
TEST(WorkerTest, ErrorsOfTheWorkPassThroughUnchanged) {
    std::string message;
    TaskHandle task = startTask([&](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await runOffMainThread(stop, [](std::stop_token) { throw std::runtime_error("The recording has no frames."); });
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(message, "The recording has no frames.");
}

}  // namespace
}  // namespace tamso
