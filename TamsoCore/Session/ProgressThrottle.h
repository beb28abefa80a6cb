#pragma once

#include <mutex>

namespace tamso {

// Thins out one render's progress reports before they reach the main thread: a report passes
// when its fraction has risen by at least `step` since the last one let through, or when it
// reaches completion. The first report always passes. Callable from any thread.
class ProgressThrottle {
public:
    static constexpr double step = 0.004;

    // Whether a report of `fraction` passes; a passing report becomes the new reference.
    bool admit(double fraction) {
        std::lock_guard guard(lock_);
        if (!(fraction >= 1.0 || fraction >= last_ + step)) return false;
        last_ = fraction;
        return true;
    }

private:
    std::mutex lock_;
    double last_ = -1.0;  // guarded by lock_
};

}  // namespace tamso
