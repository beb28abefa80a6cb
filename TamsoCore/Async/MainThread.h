#pragma once

#include <coroutine>
#include <functional>

namespace tamso {

// Runs `work` on the main thread on a later turn of its event loop. Callable from any thread.
// Does nothing when there is no application object (the process is shutting down).
void postToMainThread(std::function<void()> work);

// Resumes `coroutine` on the main thread on a later turn of its event loop, so that whoever
// resumes a task never runs the task's code inside its own call.
void resumeOnMainThread(std::coroutine_handle<> coroutine);

// Awaiting this gives the main thread's event loop one turn before continuing there.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine) const { resumeOnMainThread(coroutine); }
    void await_resume() const noexcept {}
};

}  // namespace tamso
