#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tamso {

// The pointer's smoothed path, sampled at 240 per second: a damped spring follows
// the recorded position, so the drawn pointer glides between the polled samples. Positions are
// capture-local points (origin at the capture rectangle's top left, y down), not clamped to it.
class CursorTimeline {
public:
    struct Configuration {
        double response;         // seconds: period of the undamped spring
        double dampingFraction;  // 1 is critically damped
    };

    // Empty without cursor samples. The path lasts until the later of the last sample and the
    // stop time.
    CursorTimeline(const RecordingEvents& events, const Configuration& configuration);

    // The position of the sample nearest to `time` (seconds since the first movie frame), held
    // at both ends; none when the path is empty.
    std::optional<Point> position(double time) const;

    // The path has sampleCount() positions (0 when empty), position i at i / 240 s, simulated on
    // demand keeping only the latest: increasing indices cost one step each, an earlier index
    // simulates again from the start, and memory stays flat however long the path is.
    std::size_t sampleCount() const { return count_; }
    Point sample(std::size_t index) const;  // sampleCount() > 0

private:
    struct Simulation {
        std::size_t index = 0;
        Point position;
        Point velocity;
    };
    Simulation start() const;
    void step(Simulation& simulation, std::size_t index) const;

    RecordingEvents events_;  // normalized
    Configuration configuration_;
    std::size_t count_ = 0;
    mutable std::optional<Simulation> simulation_;
};

}  // namespace tamso
