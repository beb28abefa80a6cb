/*
 * Follows the recorded pointer with a damped spring, simulated lazily at the shared timeline
 * period. The constructor normalizes the events and fixes the sample count. start() places the
 * spring on the first recorded location, and step() pulls it one period towards where the
 * recording puts the pointer at that sample's time. sample() replays forward from the one cached
 * simulation, or starts again when asked for an earlier index.
 */
#include "TamsoEncode/Interaction/CursorTimeline.h"

#include "TamsoEncode/Interaction/TimelineSampling.h"

#include <algorithm>

namespace tamso {

CursorTimeline::CursorTimeline(const RecordingEvents& recorded, const Configuration& configuration)
    : events_(recorded.normalized()), configuration_(configuration) {
    // Without samples count_ stays 0, which position() reports as an empty path.
    if (events_.cursorSamples.empty()) return;
    const double lastSampleTime = events_.cursorSamples.back().time;
    // The path covers whichever ends later, so a pointer still recorded after the stop time keeps
    // gliding.
    const double end = lastSampleTime >= events_.stopTime ? lastSampleTime : events_.stopTime;
    count_ = timelineSampleCount(end);
    events_.clicks = {};  // only the samples are needed
}

CursorTimeline::Simulation CursorTimeline::start() const {
    // Starting on the first recorded location means the pointer does not glide in from elsewhere
    // at the first frame.
    const Point first = events_.cursorSamples.front().location;
    const Point origin = events_.captureRect.origin;
    Simulation simulation;
    simulation.position = {first.x - origin.x, first.y - origin.y};
    step(simulation, 0);
    return simulation;
}

// Moves the spring to position `index`, the one after the simulation's (or the first).
void CursorTimeline::step(Simulation& s, std::size_t index) const {
    const TimelineSpring spring = TimelineSpring::make(configuration_.response, configuration_.dampingFraction);
    const Point origin = events_.captureRect.origin;
    // Where cursorLocation gives no position for this time, the spring heads for the first
    // sample's location.
    const Point recordedAt = events_.cursorLocation(static_cast<double>(index) * timelineSamplePeriod)
                                 .value_or(events_.cursorSamples.front().location);
    spring.step(s.position.x, s.velocity.x, recordedAt.x - origin.x);
    spring.step(s.position.y, s.velocity.y, recordedAt.y - origin.y);
    s.index = index;
}

Point CursorTimeline::sample(std::size_t index) const {
    // Indices past the end hold the last position.
    index = std::min(index, count_ - 1);
    // The simulation only moves forward, so an earlier index restarts it from sample 0.
    if (!simulation_ || simulation_->index > index) simulation_ = start();
    while (simulation_->index < index) step(*simulation_, simulation_->index + 1);
    return simulation_->position;
}

std::optional<Point> CursorTimeline::position(double time) const {
    if (count_ == 0) return std::nullopt;
    return sample(nearestTimelineSample(time, count_));
}

}  // namespace tamso
