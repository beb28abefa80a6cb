#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tamso {

// Runs `handler` on the main thread once `token` is stopped (on a later turn of the event loop,
// never inside the call that stopped it), unless this object is destroyed first. A token that is
// already stopped schedules the handler at once. Create and destroy it on the main thread; the
// stop may come from any thread.
class CancellationHandler {
public:
    CancellationHandler(std::stop_token token, std::function<void()> handler);
    ~CancellationHandler();

    CancellationHandler(const CancellationHandler&) = delete;
    CancellationHandler& operator=(const CancellationHandler&) = delete;

private:
    struct State {
        bool active = true;  // read and written on the main thread only
        std::function<void()> handler;
    };

    std::shared_ptr<State> state_;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

}  // namespace tamso
