#include "TamsoCore/Async/Task.h"

namespace tamso {

void TaskHandle::cancel() const {
    if (state_) state_->stop.request_stop();
}

bool TaskHandle::isCancelled() const { return state_ && state_->stop.stop_requested(); }

bool TaskHandle::isFinished() const { return state_ && state_->finished; }

}  // namespace tamso
