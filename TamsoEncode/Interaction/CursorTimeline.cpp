#include "TamsoEncode/Interaction/CursorTimeline.h"

#include "TamsoEncode/Interaction/TimelineSampling.h"

namespace tamso {

CursorTimeline::CursorTimeline(const RecordingEvents& recorded, const Configuration& configuration) {
    const RecordingEvents events = recorded.normalized();
    if (events.cursorSamples.empty()) return;

    const Point first = events.cursorSamples.front().location;
    const double lastSampleTime = events.cursorSamples.back().time;
    const double end = lastSampleTime >= events.stopTime ? lastSampleTime : events.stopTime;
    const std::size_t count = timelineSampleCount(end);
    const TimelineSpring spring = TimelineSpring::make(configuration.response, configuration.dampingFraction);
    const Point origin = events.captureRect.origin;

    Point position{first.x - origin.x, first.y - origin.y};
    Point velocity;
    positions_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Point recordedAt = events.cursorLocation(static_cast<double>(i) * timelineSamplePeriod).value_or(first);
        spring.step(position.x, velocity.x, recordedAt.x - origin.x);
        spring.step(position.y, velocity.y, recordedAt.y - origin.y);
        positions_.push_back(position);
    }
}

std::optional<Point> CursorTimeline::position(double time) const {
    if (positions_.empty()) return std::nullopt;
    return positions_[nearestTimelineSample(time, positions_.size())];
}

}  // namespace tamso
