#pragma once

#include <cmath>
#include <cstddef>

namespace tamso {

// Camera and pointer paths are simulated and looked up at 240 samples per second; the same step
// integrates the springs, so a sample's time is exactly its index × the period.
inline constexpr double timelineSamplePeriod = 1.0 / 240.0;

// The number of samples of a path `length` seconds long: one per period, plus the sample at 0
// and one beyond the end. A negative or NaN length gives the shortest path; an endless one stops
// at 2^53 samples, far beyond any recording. Paths are simulated on demand, so a long path costs
// time only where it is looked at, and no memory.
inline std::size_t timelineSampleCount(double length) {
    constexpr double longest = 9007199254740992.0;  // 2^53
    const double steps = std::trunc(length / timelineSamplePeriod);
    if (!(steps > 0)) return 2;
    return steps >= longest ? static_cast<std::size_t>(longest) : static_cast<std::size_t>(steps) + 2;
}

// The sample nearest to `time` (halves away from zero), held at both ends; NaN gives the first.
// `count` is at least 1.
inline std::size_t nearestTimelineSample(double time, std::size_t count) {
    const double index = std::round(time / timelineSamplePeriod);
    if (!(index > 0)) return 0;
    const double last = static_cast<double>(count - 1);
    return index >= last ? count - 1 : static_cast<std::size_t>(index);
}

// A damped spring advanced by semi-implicit Euler steps of one sample period: the velocity is
// updated first and then moves the value.
struct TimelineSpring {
    double stiffness;
    double damping;

    static TimelineSpring make(double response, double dampingFraction) {
        const double omega = 6.283185307179586 / response;
        return {omega * omega, 2 * dampingFraction * omega};
    }

    void step(double& value, double& velocity, double target) const {
        const double acceleration = -stiffness * (value - target) - damping * velocity;
        velocity += acceleration * timelineSamplePeriod;
        value += velocity * timelineSamplePeriod;
    }
};

}  // namespace tamso
