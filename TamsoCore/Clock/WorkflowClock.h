#pragma once

#include "TamsoCore/Clock/ContinuousClock.h"

#include <QCoro/QCoroTask>

#include <stop_token>

namespace tamso {

// The workflow's only source of time: every instant it stores and every pause it makes goes
// through one of these, so tests can drive the workflow with a clock of their own. Implemented
// by objects shared between their owner and the tasks that sleep on them (std::shared_ptr).
class WorkflowClock {
public:
    virtual ~WorkflowClock() = default;

    // The current instant of the continuous clock.
    virtual ContinuousInstant now() const = 0;

    // Suspends the calling task for `duration`. Throws CancellationError instead, at once, when
    // `cancellation` (the task's token) is stopped before or while it waits.
    virtual QCoro::Task<> sleep(Duration duration, std::stop_token cancellation) = 0;
};

// The production clock. Sleeps wait on the continuous clock itself, without leeway, and resume
// on the main thread; only the wait happens outside it. Use on the main thread.
class SystemWorkflowClock final : public WorkflowClock {
public:
    SystemWorkflowClock() = default;

    ContinuousInstant now() const override;
    QCoro::Task<> sleep(Duration duration, std::stop_token cancellation) override;
};

}  // namespace tamso
