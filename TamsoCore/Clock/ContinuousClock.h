#pragma once

#include <chrono>

namespace tamso {

// The monotonic clock that keeps advancing while the computer sleeps (CLOCK_BOOTTIME): the
// workflow's instants (recording start, elapsed time, countdown) are read from it.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using ContinuousInstant = ContinuousClock::time_point;

// A span of time in seconds with sub-second precision; instants subtract to it.
using Duration = std::chrono::duration<double>;

}  // namespace tamso
