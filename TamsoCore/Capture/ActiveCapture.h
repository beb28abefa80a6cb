#pragma once

#include "TamsoCore/Clock/ContinuousClock.h"
#include "TamsoEncode/Recording/Recording.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace tamso {

// One running capture, which ends exactly once: either finished into a published Recording or
// cancelled, its package thrown away. Made by the application from its own operations and owned
// by the workflow (std::shared_ptr). Use on the main thread.
class ActiveCapture {
public:
    // Stops the capture and publishes the package.
    using FinishOperation = std::function<QCoro::Task<Recording>()>;
    // Stops the capture and throws the package away; never fails.
    using CancelOperation = std::function<QCoro::Task<>()>;
    // The changes of the screen the capture could not keep as frames so far.
    using DroppedFramesQuery = std::function<std::int64_t()>;

    // The operations are called on copies that live until they complete. Without `droppedFrames`
    // the capture drops none.
    ActiveCapture(ContinuousInstant startedAt, FinishOperation finish, CancelOperation cancel,
                  DroppedFramesQuery droppedFrames = {});

    ContinuousInstant startedAt() const { return startedAt_; }
    std::int64_t droppedFrames() const { return droppedFrames_ ? droppedFrames_() : 0; }

    // Runs the finish operation and passes on its Recording or its error. Throws
    // RecordingError::captureAlreadyFinished, without running anything, once the capture has
    // begun to finish or cancel.
    QCoro::Task<Recording> finish();

    // Runs the cancel operation; does nothing once the capture has begun to finish or cancel.
    QCoro::Task<> cancel();

    // Called by the capture itself when it can go no further (its movie can no longer be
    // written): asks whoever runs it to finish it now, which keeps what was recorded. Calls the
    // stop-request handler, or the one set later.
    void requestStop();
    // `handler` runs on each stop request; when one came before, on the main thread's next turn.
    void setStopRequestHandler(std::function<void()> handler);

private:
    enum class State { active, finishing, finished };

    static QCoro::Task<Recording> runFinish(std::shared_ptr<State> state, FinishOperation finish);
    static QCoro::Task<> runCancel(std::shared_ptr<State> state, CancelOperation cancel);

    ContinuousInstant startedAt_;
    FinishOperation finishOperation_;
    CancelOperation cancelOperation_;
    DroppedFramesQuery droppedFrames_;
    std::function<void()> stopRequestHandler_;
    bool stopRequested_ = false;
    // Shared with a running operation, which outlives this object if it is released meanwhile.
    std::shared_ptr<State> state_ = std::make_shared<State>(State::active);
};

// A capture that is ready to start: prepared before the countdown, started after it. A value;
// starting it keeps no state, so it may be started more than once.
struct PreparedCapture {
    using StartOperation = std::function<QCoro::Task<std::shared_ptr<ActiveCapture>>()>;

    StartOperation startOperation;

    explicit PreparedCapture(StartOperation start) : startOperation(std::move(start)) {}

    // Runs a copy of the start operation and passes on its capture or its error.
    QCoro::Task<std::shared_ptr<ActiveCapture>> start() const;
};

}  // namespace tamso
