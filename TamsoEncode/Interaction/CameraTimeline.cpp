#include "TamsoEncode/Interaction/CameraTimeline.h"

#include "TamsoEncode/Interaction/TimelineSampling.h"

#include <algorithm>

namespace tamso {
namespace {

// Keeps the aim far enough from the edges that a viewport reaching `half` each way stays inside
// 0…extent. At zoom level 1 both bounds meet in the middle, so clicks never move the camera.
double aimWithin(double value, double half, double extent) {
    if (value <= half) value = half;
    if (value > extent - half) value = extent - half;
    return value;
}

}  // namespace

CameraTimeline::CameraTimeline(const RecordingEvents& recorded, const Configuration& configuration)
    : configuration_(configuration) {
    const RecordingEvents events = recorded.normalized();
    duration_ = events.stopTime >= 0 ? events.stopTime : 0;
    size_ = events.captureRect.size;
    count_ = timelineSampleCount(duration_ + configuration.settleDuration);

    // Clicks in stream order, whatever their button, moved into capture-local points; a click
    // outside the captured area pulls towards the nearest edge.
    const Point origin = events.captureRect.origin;
    targets_.reserve(events.clicks.size());
    for (const auto& click : events.clicks)
        targets_.push_back({click.time,
                            {std::min(std::max(click.location.x - origin.x, 0.0), size_.width),
                             std::min(std::max(click.location.y - origin.y, 0.0), size_.height)}});
}

CameraTimeline::Simulation CameraTimeline::start() const {
    Simulation simulation;
    const Point home{size_.width * 0.5, size_.height * 0.5};
    simulation.position = home;
    simulation.targetCenter = home;
    step(simulation, 0);
    return simulation;
}

// Moves the springs to sample `index`, the one after the simulation's (or the first).
void CameraTimeline::step(Simulation& s, std::size_t index) const {
    const TimelineSpring spring = TimelineSpring::make(configuration_.response, configuration_.dampingFraction);
    const Point home{size_.width * 0.5, size_.height * 0.5};
    const Point half{size_.width / configuration_.zoomLevel * 0.5, size_.height / configuration_.zoomLevel * 0.5};
    const double t = static_cast<double>(index) * timelineSamplePeriod;
    // Every click that is due counts; of several in one step the last wins.
    while (s.nextClick < targets_.size() && t >= targets_[s.nextClick].time) {
        const ClickTarget& click = targets_[s.nextClick];
        s.targetZoom = configuration_.zoomLevel;
        s.targetCenter = {aimWithin(click.location.x, half.x, size_.width),
                          aimWithin(click.location.y, half.y, size_.height)};
        s.latestClickTime = click.time;
        ++s.nextClick;
    }
    if (s.latestClickTime && t - *s.latestClickTime >= configuration_.holdDuration) {
        s.targetZoom = 1;
        s.targetCenter = home;
    }
    spring.step(s.zoom, s.zoomVelocity, s.targetZoom);
    spring.step(s.position.x, s.velocity.x, s.targetCenter.x);
    spring.step(s.position.y, s.velocity.y, s.targetCenter.y);
    // An under-damped spring may swing below 1; the path never shows more than the whole frame
    // (NaN included), while the spring keeps its own value.
    s.index = index;
    s.state = {s.position, s.zoom >= 1 ? s.zoom : 1.0};
}

CameraTimeline::State CameraTimeline::sample(std::size_t index) const {
    index = std::min(index, count_ - 1);
    if (!simulation_ || simulation_->index > index) simulation_ = start();
    while (simulation_->index < index) step(*simulation_, simulation_->index + 1);
    return simulation_->state;
}

CameraTimeline::State CameraTimeline::state(double time) const {
    return sample(nearestTimelineSample(time, count_));
}

}  // namespace tamso
