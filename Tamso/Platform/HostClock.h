#pragma once

#include <ctime>

namespace tamso {

// Seconds of the host media clock (CLOCK_MONOTONIC): the clock of frame presentation times,
// click times and pointer samples. A local X server's event times count the same clock.
inline double hostMediaTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace tamso
