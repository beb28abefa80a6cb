/*
 * Reads CLOCK_BOOTTIME, which keeps counting through sleep, and joins its whole seconds and
 * nanoseconds into one instant.
 */
#include "TamsoCore/Clock/ContinuousClock.h"

#include <ctime>

namespace tamso {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace tamso
