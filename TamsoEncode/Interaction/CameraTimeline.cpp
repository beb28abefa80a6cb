#include "TamsoEncode/Interaction/CameraTimeline.h"

#include "TamsoEncode/Interaction/TimelineSampling.h"

#include <algorithm>
#include <optional>

namespace tamso {
namespace {

struct ClickTarget {
    double time;
    Point location;
};

// Clicks in stream order, whatever their button, moved into capture-local points; a click
// outside the captured area pulls towards the nearest edge.
std::vector<ClickTarget> clickTargets(const RecordingEvents& events, Size size) {
    const Point origin = events.captureRect.origin;
    std::vector<ClickTarget> targets;
    targets.reserve(events.clicks.size());
    for (const auto& click : events.clicks) {
        targets.push_back({click.time,
                           {std::min(std::max(click.location.x - origin.x, 0.0), size.width),
                            std::min(std::max(click.location.y - origin.y, 0.0), size.height)}});
    }
    return targets;
}

// Keeps the aim far enough from the edges that a viewport reaching `half` each way stays inside
// 0…extent. At zoom level 1 both bounds meet in the middle, so clicks never move the camera.
double aimWithin(double value, double half, double extent) {
    if (value <= half) value = half;
    if (value > extent - half) value = extent - half;
    return value;
}

}  // namespace

CameraTimeline::CameraTimeline(const RecordingEvents& recorded, const Configuration& configuration) {
    const RecordingEvents events = recorded.normalized();
    duration_ = events.stopTime >= 0 ? events.stopTime : 0;
    size_ = events.captureRect.size;

    const std::vector<ClickTarget> targets = clickTargets(events, size_);
    const std::size_t count = timelineSampleCount(duration_ + configuration.settleDuration);
    const TimelineSpring spring = TimelineSpring::make(configuration.response, configuration.dampingFraction);

    const Point home{size_.width * 0.5, size_.height * 0.5};
    const Point half{size_.width / configuration.zoomLevel * 0.5, size_.height / configuration.zoomLevel * 0.5};
    Point position = home;
    Point velocity;
    double zoom = 1;
    double zoomVelocity = 0;
    Point targetCenter = home;
    double targetZoom = 1;
    std::size_t nextClick = 0;
    std::optional<double> latestClickTime;

    states_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * timelineSamplePeriod;
        // Every click that is due counts; of several in one step the last wins.
        while (nextClick < targets.size() && t >= targets[nextClick].time) {
            const ClickTarget& click = targets[nextClick];
            targetZoom = configuration.zoomLevel;
            targetCenter = {aimWithin(click.location.x, half.x, size_.width),
                            aimWithin(click.location.y, half.y, size_.height)};
            latestClickTime = click.time;
            ++nextClick;
        }
        if (latestClickTime && t - *latestClickTime >= configuration.holdDuration) {
            targetZoom = 1;
            targetCenter = home;
        }
        spring.step(zoom, zoomVelocity, targetZoom);
        spring.step(position.x, velocity.x, targetCenter.x);
        spring.step(position.y, velocity.y, targetCenter.y);
        // An under-damped spring may swing below 1; the stored path never shows more than the
        // whole frame (NaN included), while the spring keeps its own value.
        states_.push_back({position, zoom >= 1 ? zoom : 1.0});
    }
}

CameraTimeline::State CameraTimeline::state(double time) const {
    if (states_.empty()) return {{size_.width * 0.5, size_.height * 0.5}, 1};
    return states_[nearestTimelineSample(time, states_.size())];
}

}  // namespace tamso
