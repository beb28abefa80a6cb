/*
 * Runs a capture's finish or cancel operation at most once, and passes stop requests to a handler
 * that may be set later. finish and cancel hand copies of the shared state pointer and of the
 * operation to static coroutines, so these keep running if the ActiveCapture is released. The
 * state moves from active through finishing to finished. Once it has left active, finish throws
 * and cancel does nothing; either operation ending, even by an error, leaves it finished.
 */
#include "TamsoCore/Capture/ActiveCapture.h"

#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/ErrorDescription.h"

namespace tamso {

ActiveCapture::ActiveCapture(ContinuousInstant startedAt, FinishOperation finish, CancelOperation cancel,
                             DroppedFramesQuery droppedFrames)
    : startedAt_(startedAt), finishOperation_(std::move(finish)), cancelOperation_(std::move(cancel)),
      droppedFrames_(std::move(droppedFrames)) {}

QCoro::Task<Recording> ActiveCapture::finish() { return runFinish(state_, finishOperation_); }

QCoro::Task<> ActiveCapture::cancel() { return runCancel(state_, cancelOperation_); }

void ActiveCapture::requestStop() {
    stopRequested_ = true;
    if (stopRequestHandler_) stopRequestHandler_();
}

void ActiveCapture::setStopRequestHandler(std::function<void()> handler) {
    stopRequestHandler_ = std::move(handler);
    // A request that came before any handler existed is replayed on a later main-thread turn,
    // never inside this call.
    if (stopRequested_ && stopRequestHandler_) postToMainThread(stopRequestHandler_);
}

QCoro::Task<Recording> ActiveCapture::runFinish(std::shared_ptr<State> state, FinishOperation finish) {
    if (*state != State::active) throw RecordingError::captureAlreadyFinished();
    *state = State::finishing;
    // The state was set to finishing before this await, so a second finish or cancel started
    // meanwhile is refused.
    try {
        Recording recording = co_await finish();
        *state = State::finished;
        co_return recording;
    } catch (...) {
        *state = State::finished;
        throw;
    }
}

QCoro::Task<> ActiveCapture::runCancel(std::shared_ptr<State> state, CancelOperation cancel) {
    if (*state != State::active) co_return;
    *state = State::finishing;
    try {
        co_await cancel();
    } catch (...) {
        // Cancelling never fails: an operation that throws anyway has still ended the capture.
        qCWarning(lcCapture, "Cancelling a capture failed: %s", describeError(std::current_exception()).c_str());
    }
    *state = State::finished;
}

namespace {

QCoro::Task<std::shared_ptr<ActiveCapture>> runStart(PreparedCapture::StartOperation start) {
    // start is a copy held in this coroutine's frame, so the operation lives until its await
    // completes.
    co_return co_await start();
}

}  // namespace

QCoro::Task<std::shared_ptr<ActiveCapture>> PreparedCapture::start() const { return runStart(startOperation); }

}  // namespace tamso
