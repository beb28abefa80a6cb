#pragma once

#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tamso::testing {

// A WorkflowClock whose time stands still until the test advances it. A sleep ends once the
// test has advanced the clock to its deadline, or with CancellationError as soon as its task is
// cancelled, like the system clock's. Use on the main thread.
class TestWorkflowClock final : public WorkflowClock {
public:
    ContinuousInstant now() const override { return now_; }

    QCoro::Task<> sleep(Duration duration, std::stop_token cancellation) override {
        checkCancellation(cancellation);
        Continuation<void> woke;
        sleepers_.push_back({now_ + std::chrono::round<ContinuousClock::duration>(duration), woke});
        CancellationHandler onCancel(cancellation, [woke]() mutable {
            woke.fail(std::make_exception_ptr(CancellationError()));
        });
        co_await woke;
    }

    // Moves time on by `duration` and wakes every sleep whose deadline has come. The woken tasks
    // go on from the main event loop, as after a real sleep.
    void advance(Duration duration) {
        now_ += std::chrono::round<ContinuousClock::duration>(duration);
        std::erase_if(sleepers_, [this](Sleeper& sleeper) {
            if (sleeper.deadline <= now_) sleeper.woke.resume();
            return sleeper.woke.isSettled();
        });
    }

    // Sleeps that neither ended nor were cancelled.
    int pendingSleeps() const {
        return static_cast<int>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                              [](const Sleeper& sleeper) { return !sleeper.woke.isSettled(); }));
    }

private:
    struct Sleeper {
        ContinuousInstant deadline;
        Continuation<void> woke;
    };

    ContinuousInstant now_{std::chrono::hours(1)};
    std::vector<Sleeper> sleepers_;
};

}  // namespace tamso::testing
