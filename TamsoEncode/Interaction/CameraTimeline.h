#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"

#include <vector>

namespace tamso {

// The automatic zoom of an export: where a virtual camera looks and how far it is zoomed in,
// precomputed at 240 samples per second from the clicks. On a click the camera glides towards
// it and zooms in; some time after the latest click it glides back to the whole frame.
// Everything is in capture-local points: origin at the capture rectangle's top left, y down.
class CameraTimeline {
public:
    struct State {
        Point center;
        double zoom = 1;  // 1 shows the whole capture rectangle; never below 1

        friend bool operator==(const State&, const State&) = default;
    };

    struct Configuration {
        double response;         // seconds: period of the undamped spring
        double dampingFraction;  // 1 is critically damped
        double zoomLevel;        // the zoom the camera heads for after a click
        double holdDuration;     // seconds after the latest click before heading back
        double settleDuration;   // seconds simulated beyond the end of the recording
    };

    // Simulates the whole path at once. Throws std::invalid_argument only when the recording's
    // duration plus the settle time is not finite.
    CameraTimeline(const RecordingEvents& events, const Configuration& configuration);

    // The state of the sample nearest to `time` (seconds since the first movie frame), held at
    // both ends of the path.
    State state(double time) const;

    const std::vector<State>& states() const { return states_; }
    double duration() const { return duration_; }
    Size size() const { return size_; }

private:
    std::vector<State> states_;
    double duration_ = 0;
    Size size_;
};

}  // namespace tamso
