#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tamso {

// The automatic zoom of an export: where a virtual camera looks and how far it is zoomed in,
// sampled at 240 per second from the clicks. On a click the camera glides towards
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

    CameraTimeline(const RecordingEvents& events, const Configuration& configuration);

    // The state of the sample nearest to `time` (seconds since the first movie frame), held at
    // both ends of the path.
    State state(double time) const;

    // The path has sampleCount() samples, sample i at i / 240 s. They are simulated on demand,
    // keeping only the latest: asking for increasing indices (as a render does) costs one step
    // per sample, an earlier index simulates again from the start, and memory stays flat however
    // long the recording claims to be.
    std::size_t sampleCount() const { return count_; }
    State sample(std::size_t index) const;

    double duration() const { return duration_; }
    Size size() const { return size_; }

private:
    struct ClickTarget {
        double time;
        Point location;
    };
    // The springs at one sample.
    struct Simulation {
        std::size_t index = 0;
        Point position;
        Point velocity;
        double zoom = 1;
        double zoomVelocity = 0;
        Point targetCenter;
        double targetZoom = 1;
        std::size_t nextClick = 0;
        std::optional<double> latestClickTime;
        State state;
    };
    Simulation start() const;
    void step(Simulation& simulation, std::size_t index) const;

    Configuration configuration_;
    std::vector<ClickTarget> targets_;
    std::size_t count_ = 2;
    double duration_ = 0;
    Size size_;
    mutable std::optional<Simulation> simulation_;
};

}  // namespace tamso
