#pragma once

#include <exception>
#include <stop_token>

namespace tamso {

// Thrown by any operation that stopped because its caller asked it to. Never shown to the user.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

inline void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

// Whether `error` is a CancellationError: the end of an operation its caller gave up, no failure.
inline bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace tamso
