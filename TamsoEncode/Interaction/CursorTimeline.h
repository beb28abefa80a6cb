#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"

#include <optional>
#include <vector>

namespace tamso {

// The pointer's smoothed path, precomputed at 240 samples per second: a damped spring follows
// the recorded position, so the drawn pointer glides between the polled samples. Positions are
// capture-local points (origin at the capture rectangle's top left, y down), not clamped to it.
class CursorTimeline {
public:
    struct Configuration {
        double response;         // seconds: period of the undamped spring
        double dampingFraction;  // 1 is critically damped
    };

    // Empty without cursor samples. Throws std::invalid_argument only when the path's length
    // (the later of the last sample and the stop time) is not finite.
    CursorTimeline(const RecordingEvents& events, const Configuration& configuration);

    // The position of the sample nearest to `time` (seconds since the first movie frame), held
    // at both ends; none when the path is empty.
    std::optional<Point> position(double time) const;

    const std::vector<Point>& positions() const { return positions_; }

private:
    std::vector<Point> positions_;
};

}  // namespace tamso
