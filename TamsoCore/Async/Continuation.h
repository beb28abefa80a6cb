#pragma once

#include "TamsoCore/Async/MainThread.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tamso {

// A result that arrives later, awaited by one main-thread task. Copies share one slot: the
// first `resume` or `fail`, from any thread, settles it and later ones are ignored. The
// awaiting task continues on the main thread on a later turn of the event loop, never inside
// the call that settled it; awaiting a settled continuation goes on at once.
template <typename T>
class Continuation {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Continuation() : state_(std::make_shared<State>()) {}

    // Each returns whether this call settled the slot.
    bool resume(Value value)
        requires(!std::is_void_v<T>)
    {
        return settle(Outcome(std::in_place_index<0>, std::move(value)));
    }
    bool resume()
        requires std::is_void_v<T>
    {
        return settle(Outcome(std::in_place_index<0>, std::monostate{}));
    }
    bool fail(std::exception_ptr error) { return settle(Outcome(std::in_place_index<1>, std::move(error))); }

    bool isSettled() const {
        std::lock_guard guard(state_->lock);
        return state_->outcome.has_value();
    }

    bool await_ready() const { return isSettled(); }

    bool await_suspend(std::coroutine_handle<> waiter) {
        std::lock_guard guard(state_->lock);
        if (state_->outcome) return false;
        state_->waiter = waiter;
        return true;
    }

    T await_resume() {
        Outcome outcome = [&] {
            std::lock_guard guard(state_->lock);
            return std::move(*state_->outcome);
        }();
        if (outcome.index() == 1) std::rethrow_exception(std::get<1>(outcome));
        if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(outcome));
    }

private:
    using Outcome = std::variant<Value, std::exception_ptr>;

    struct State {
        std::mutex lock;
        std::optional<Outcome> outcome;
        std::coroutine_handle<> waiter;
    };

    bool settle(Outcome outcome) {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard guard(state_->lock);
            if (state_->outcome) return false;
            state_->outcome.emplace(std::move(outcome));
            waiter = std::exchange(state_->waiter, {});
        }
        if (waiter) resumeOnMainThread(waiter);
        return true;
    }

    std::shared_ptr<State> state_;
};

}  // namespace tamso
