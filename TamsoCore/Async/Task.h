#pragma once

#include "TamsoCore/Async/MainThread.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <exception>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

// The workflow's asynchronous model, in one place:
// - a task is a C++20 coroutine (QCoro::Task<>) on the main thread, started by `startTask`,
//   which returns a handle that can cancel it;
// - cancelling stops the task's std::stop_token; the task sees it through
//   `checkCancellation(token)` (CancellationError) and through the awaits that take the token:
//   WorkflowClock::sleep, a target selection (with a CancellationHandler) and engine calls
//   (runOffMainThread), which ask their work to stop;
// - every other await runs to completion even in a cancelled task, so the task still gets what
//   it started (a capture, say) and decides what to do with it;
// - results from callbacks and other threads reach a task through a Continuation, which resumes
//   it on a later turn of the main event loop, never inside the call that delivered the result;
// - a task applies a result only while its owner's marker (a generation, a run id) is still the
//   one it started with.
namespace tamso {

namespace detail {

struct TaskState {
    std::stop_source stop;
    bool finished = false;
};

// Logs an error that escaped a task's body (tamso.task); a CancellationError, the way a
// cancelled task usually ends, is no failure and is not logged.
void logEscapedError(const std::exception_ptr& error);

// Drives one task's body. The body begins on the next turn of the main event loop (so the
// caller can store the handle before any of the task runs) and is kept alive, with whatever it
// captured, until it ends. An error escaping the body ends the task, as tasks own their error
// handling and have nobody to hand it to; it is only logged.
template <typename Body>
QCoro::Task<> runTask(Body body, std::shared_ptr<TaskState> state) {
    co_await NextTurn{};
    try {
        co_await body(state->stop.get_token());
    } catch (...) {
        logEscapedError(std::current_exception());
    }
    state->finished = true;
}

}  // namespace detail

// The handle of a task started by `startTask`: it can cancel the task and tell whether the task
// has ended. Copies refer to the same task; an empty handle refers to none.
//
// Cancellation is cooperative: `cancel()` only stops the task's stop token. The awaits that
// watch that token (the workflow clock's sleep, a target selection, engine calls) end early or
// ask their work to stop; every other await of the task runs to completion, and the task checks
// its token (`checkCancellation`) and its own markers afterwards.
class TaskHandle {
public:
    TaskHandle() = default;

    // Stops the task's token. Safe to call at any time, more than once, or on an empty handle.
    void cancel() const;
    bool isCancelled() const;
    // Whether the task's body has ended, however it ended.
    bool isFinished() const;

    explicit operator bool() const { return state_ != nullptr; }

private:
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    template <typename Body>
    friend TaskHandle startTask(Body body);

    std::shared_ptr<detail::TaskState> state_;
};

// Starts a main-thread task running `body(std::stop_token)`, a coroutine returning
// QCoro::Task<>; the token is the task's cancellation state. Pass what the body needs as
// captures of `body` or let it capture them: they live as long as the task. A body that must not
// keep its owner alive captures it weakly (std::weak_ptr) and locks it after every await, ending
// without effect once the owner is gone. Call on the main thread.
template <typename Body>
TaskHandle startTask(Body body) {
    static_assert(std::same_as<std::invoke_result_t<Body&, std::stop_token>, QCoro::Task<>>,
                  "a task body takes a std::stop_token and returns QCoro::Task<>");
    auto state = std::make_shared<detail::TaskState>();
    detail::runTask(std::move(body), state);
    return TaskHandle(std::move(state));
}

}  // namespace tamso
