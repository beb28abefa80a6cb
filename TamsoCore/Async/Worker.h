#pragma once

#include "TamsoCore/Async/Continuation.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tamso {

// Runs `job` on a worker thread of a pool kept for work that leaves the main thread.
void runOnWorkerThread(std::function<void()> job);

// Waits up to `msecs` milliseconds for the worker threads to finish every job given to them so
// far; whether they did. For tests, which end only once the work they started has ended.
bool waitForWorkerThreads(int msecs);

// Runs `work(stop)` on a worker thread and hands its result, or its exception, back to the
// awaiting main-thread task, whose event loop keeps running meanwhile. Cancellation reaches the
// work only through `stop`, which the work checks where it can stop: the await lasts until the
// work returns, however it ends, so a stopped call's late result still arrives and its caller
// decides whether to apply it.
template <typename Work>
auto runOffMainThread(std::stop_token stop, Work work) -> QCoro::Task<std::invoke_result_t<Work&, std::stop_token>> {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    Continuation<Result> done;
    auto shared = std::make_shared<Work>(std::move(work));
    runOnWorkerThread([done, shared, stop]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*shared)(stop);
                done.resume();
            } else {
                done.resume((*shared)(stop));
            }
        } catch (...) {
            done.fail(std::current_exception());
        }
    });
    co_return co_await done;
}

}  // namespace tamso
