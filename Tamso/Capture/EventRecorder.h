#pragma once

#include "Tamso/Capture/X11/DisplayScale.h"
#include "TamsoEncode/Recording/RecordingEvents.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tamso {

namespace x11 {
struct ButtonPress;
class ClickMonitor;
class PointerReader;
}  // namespace x11

// Records, beside the frames, where and when mouse buttons went down anywhere on screen and
// where the pointer was, every 8 ms, all on the host media clock. Use start and stop on the main
// thread; clicks arrive on the click monitor's thread and samples on the sampler's.
class EventRecorder {
public:
    using Click = RecordingEvents::Click;
    using CursorSample = RecordingEvents::CursorSample;

    struct Events {
        std::vector<Click> clicks;
        std::vector<CursorSample> cursorSamples;
    };

    // The lists, shared with the threads that append to them and reachable only under the lock.
    class Buffer {
    public:
        template <typename Work>
        auto withLock(Work work) {
            std::lock_guard guard(lock_);
            return work(events_);
        }

    private:
        std::mutex lock_;
        Events events_;
    };

    static constexpr std::chrono::milliseconds samplingInterval{8};

    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Ends an earlier recording, empties the lists and starts watching clicks and sampling the
    // pointer, whose root pixels `scale`, the capture's, turns into global points wherever they
    // lie. Throws x11::XError when the X server cannot be watched.
    void start(x11::DisplayScale scale = {});

    // Ends the recording and returns copies of the clicks and the samples, each sorted by time.
    // The lists stay until the next start, so stopping again returns them again.
    std::pair<std::vector<Click>, std::vector<CursorSample>> stop();

    // Copies of what was recorded after the first `clicks` clicks and `cursorSamples` samples,
    // in the order it was appended; for keeping a running recording on disk as it grows.
    Events since(std::size_t clicks, std::size_t cursorSamples) const;

private:
    // Repeats `sample` every samplingInterval on a thread of its own until destroyed.
    class SamplingTimer {
    public:
        template <typename Sample>
        explicit SamplingTimer(Sample sample) : thread_([sample](std::stop_token stop) mutable { run(stop, sample); }) {}

    private:
        template <typename Sample>
        static void run(std::stop_token stop, Sample& sample);

        std::jthread thread_;
    };

    static void recordClick(Buffer& buffer, const x11::DisplayScale& scale, const x11::ButtonPress& press);
    static void sampleCursor(Buffer& buffer, const x11::DisplayScale& scale, const x11::PointerReader& pointer);

    std::shared_ptr<Buffer> buffer_ = std::make_shared<Buffer>();
    std::unique_ptr<x11::ClickMonitor> monitor_;
    std::optional<SamplingTimer> timer_;
};

// The recorded button for a logical X button: 1 left, 3 right, 2 and 8 on other; none for the
// wheel (4 to 7) and for unmapped buttons.
std::optional<RecordingEvents::Click::Button> clickButton(int logicalButton);

}  // namespace tamso
