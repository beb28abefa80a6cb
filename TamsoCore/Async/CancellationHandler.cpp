#include "TamsoCore/Async/CancellationHandler.h"

#include "TamsoCore/Async/MainThread.h"

namespace tamso {

CancellationHandler::CancellationHandler(std::stop_token token, std::function<void()> handler)
    : state_(std::make_shared<State>(State{true, std::move(handler)})) {
    // The stop callback may run on whichever thread stops the token: it only schedules.
    callback_.emplace(std::move(token), std::function<void()>([state = state_] {
                          postToMainThread([state] {
                              if (state->active) state->handler();
                          });
                      }));
}

CancellationHandler::~CancellationHandler() {
    callback_.reset();
    state_->active = false;
}

}  // namespace tamso
