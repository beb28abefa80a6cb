/*
 * Answers a task handle's queries from the stop source and finished flag it shares with the
 * running task. Logs errors that escaped a task body, unless they are cancellations.
 */
#include "TamsoCore/Async/Task.h"

#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/ErrorDescription.h"

namespace tamso {

void detail::logEscapedError(const std::exception_ptr& error) {
    if (!isCancellation(error)) qCWarning(lcTask, "A task ended with an error: %s", describeError(error).c_str());
}

void TaskHandle::cancel() const {
    if (state_) state_->stop.request_stop();
}

// An empty handle reports itself as neither cancelled nor finished.
bool TaskHandle::isCancelled() const { return state_ && state_->stop.stop_requested(); }

bool TaskHandle::isFinished() const { return state_ && state_->finished; }

}  // namespace tamso
