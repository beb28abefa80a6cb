/*
 * Clicks and pointer samples collect in one shared Buffer: start empties it, then hands copies of
 * its shared_ptr to a click monitor callback and to a SamplingTimer thread, which both append
 * under its lock. stop destroys the monitor and the timer before copying the lists, so nothing is
 * appended after the copy. since copies the tails that a running journal has not yet written.
 */
#include "Tamso/Capture/EventRecorder.h"

#include "Tamso/Capture/X11/InputMonitor.h"
#include "Tamso/Platform/HostClock.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>

namespace tamso {

std::optional<RecordingEvents::Click::Button> clickButton(int logicalButton) {
    using Button = RecordingEvents::Click::Button;
    if (logicalButton == 1) return Button::left;
    if (logicalButton == 3) return Button::right;
    // Wheel buttons 4 to 7, and 0 or negative values, fall through to none; 9 gives other.
    if (logicalButton == 2 || logicalButton >= 8) return Button::other;
    return std::nullopt;
}

template <typename Sample>
void EventRecorder::SamplingTimer::run(std::stop_token stop, Sample& sample) {
    pthread_setname_np(pthread_self(), "tamso-pointer");
    std::mutex lock;
    std::condition_variable_any wake;
    auto due = std::chrono::steady_clock::now();
    std::unique_lock guard(lock);
    while (!stop.stop_requested()) {
        sample();
        // Due times advance from the previous due time, not from now, so slow samples do not shift
        // the 8 ms grid: 0, 8, 16 ms.
        due += samplingInterval;
        const auto now = std::chrono::steady_clock::now();
        // After a stall, carry on from now rather than sampling in a burst.
        if (due < now) due = now;
        // The predicate is always false, so the wait ends only when due is reached or a stop is
        // requested; the local mutex exists only for this wait.
        wake.wait_until(guard, stop, due, [] { return false; });
    }
}

EventRecorder::EventRecorder() = default;

EventRecorder::~EventRecorder() { stop(); }

void EventRecorder::start(x11::DisplayScale scale) {
    // Stopping first keeps an earlier monitor or timer from appending after the lists are cleared.
    stop();
    buffer_->withLock([](Events& events) {
        events.clicks.clear();
        events.cursorSamples.clear();
    });
    // Each callback holds its own reference, so the buffer outlives the recorder's callbacks.
    const std::shared_ptr<Buffer> buffer = buffer_;
    monitor_ = std::make_unique<x11::ClickMonitor>(
        [buffer, scale](const x11::ButtonPress& press) { recordClick(*buffer, scale, press); });
    auto pointer = std::make_shared<x11::PointerReader>();
    timer_.emplace([buffer, scale, pointer] { sampleCursor(*buffer, scale, *pointer); });
}

std::pair<std::vector<EventRecorder::Click>, std::vector<EventRecorder::CursorSample>> EventRecorder::stop() {
    // Destroying the jthread requests a stop and joins, so no sample arrives after this point.
    monitor_.reset();
    timer_.reset();
    return buffer_->withLock([](const Events& events) {
        std::pair result(events.clicks, events.cursorSamples);
        const auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
        // Stable sorts keep equal times in the order they were appended.
        std::stable_sort(result.first.begin(), result.first.end(), byTime);
        std::stable_sort(result.second.begin(), result.second.end(), byTime);
        return result;
    });
}

EventRecorder::Events EventRecorder::since(std::size_t clicks, std::size_t cursorSamples) const {
    return buffer_->withLock([&](const Events& events) {
        const auto tail = [](const auto& list, std::size_t from) {
            // Clamping keeps an offset past the end from overrunning the list: from 5 on 3 items
            // gives an empty tail.
            return std::vector(list.begin() + static_cast<std::ptrdiff_t>(std::min(from, list.size())), list.end());
        };
        return Events{tail(events.clicks, clicks), tail(events.cursorSamples, cursorSamples)};
    });
}

void EventRecorder::recordClick(Buffer& buffer, const x11::DisplayScale& scale, const x11::ButtonPress& press) {
    const std::optional<Click::Button> button = clickButton(press.button);
    if (!button || !press.pointerLocation) return;
    const Point location = scale.toPoints(*press.pointerLocation);
    buffer.withLock([&](Events& events) { events.clicks.push_back({press.time, location, *button}); });
}

void EventRecorder::sampleCursor(Buffer& buffer, const x11::DisplayScale& scale, const x11::PointerReader& pointer) {
    // The position is read before taking the lock, so the lock is held only for the append.
    const std::optional<Point> location = pointer.location();
    if (!location) return;
    const Point point = scale.toPoints(*location);
    buffer.withLock([&](Events& events) { events.cursorSamples.push_back({hostMediaTime(), point}); });
}

}  // namespace tamso
