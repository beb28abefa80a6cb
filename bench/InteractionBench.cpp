// Cost of the per-export timelines and of the per-frame ripple pass.
#include "TamsoEncode/Interaction/CameraTimeline.h"
#include "TamsoEncode/Interaction/ClickRippleEffect.h"
#include "TamsoEncode/Interaction/CursorTimeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace tamso;

// A minute of capture at 1920 × 1080 points: a click every 0.6 s, the pointer polled every 8 ms.
RecordingEvents busyMinute() {
    RecordingEvents events;
    events.firstFrameTime = 1000;
    events.stopTime = 1060;
    events.captureRect = Rect(0, 0, 1920, 1080);
    for (int i = 0; i < 100; ++i)
        events.clicks.push_back({1000 + 0.6 * i, {19.0 * i, 10.0 * i}, RecordingEvents::Click::Button::left});
    for (int i = 0; i < 7500; ++i)
        events.cursorSamples.push_back({1000 + 0.008 * i, {960 + 500 * std::sin(i * 0.01), 540 + 300 * std::cos(i * 0.013)}});
    return events;
}

void cameraTimeline(benchmark::State& state) {
    const RecordingEvents events = busyMinute();
    for (auto _ : state) {
        CameraTimeline timeline(events, {0.8, 1.0, 2.0, 1.8, 1.0});
        benchmark::DoNotOptimize(timeline.sample(timeline.sampleCount() - 1));
    }
}
BENCHMARK(cameraTimeline)->Unit(benchmark::kMillisecond);

void cursorTimeline(benchmark::State& state) {
    const RecordingEvents events = busyMinute();
    for (auto _ : state) {
        CursorTimeline timeline(events, {0.1, 1.0});
        benchmark::DoNotOptimize(timeline.sample(timeline.sampleCount() - 1));
    }
}
BENCHMARK(cursorTimeline)->Unit(benchmark::kMillisecond);

// One 1080p output frame at zoom 2 with one ring at its largest (argument 0) or two
// overlapping rings (argument 1).
void rippleFrame(benchmark::State& state) {
    RecordingEvents events = busyMinute();
    events.clicks = {{1030, {900, 500}, RecordingEvents::Click::Button::left}};
    if (state.range(0) == 1) events.clicks.push_back({1030.3, {920, 510}, RecordingEvents::Click::Button::left});
    const ClickRippleEffect effect(events);
    BGRAImage frame(1920, 1080);
    std::fill(frame.pixels.begin(), frame.pixels.end(), std::uint8_t{255});
    const Rect viewport(480, 270, 960, 540);
    for (auto _ : state) {
        effect.apply(frame, 30.5, viewport);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(rippleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
