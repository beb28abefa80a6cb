// The event recorder against the real X server: clicks made with xdotool (through XTest, like a
// real device) and the pointer sampled every 8 ms.
#include "Tamso/Capture/EventRecorder.h"
#include "Tamso/Platform/HostClock.h"
#include "PaintedWindow.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tamso {
namespace {

using Button = RecordingEvents::Click::Button;
using testing::PaintedWindow;
using testing::shell;

// Clicks `button` at (x, y); returns the host times just before and after.
std::pair<double, double> clickAt(int x, int y, int button) {
    shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    const double before = hostMediaTime();
    shell("xdotool click " + std::to_string(button));
    return {before, hostMediaTime()};
}

// Waits until `recorder` holds at least `clicks` clicks and `samples` samples, the last one at
// `pointer` when given.
bool recorded(const EventRecorder& recorder, std::size_t clicks, std::size_t samples,
              std::optional<Point> pointer = std::nullopt) {
    return testing::runEventLoopUntil([&] {
        const EventRecorder::Events events = recorder.since(0, 0);
        return events.clicks.size() >= clicks && events.cursorSamples.size() >= samples &&
               (!pointer || events.cursorSamples.back().location == *pointer);
    });
}

double medianSpacing(const std::vector<RecordingEvents::CursorSample>& samples) {
    std::vector<double> gaps;
    for (std::size_t index = 1; index < samples.size(); ++index)
        gaps.push_back(samples[index].time - samples[index - 1].time);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

TEST(EventRecorderX11, RecordsClicksWithTheirButtonsPlacesAndTimes) {
    SKIP_WITHOUT_DISPLAY();
    PaintedWindow pad(Rect(100, 100, 800, 700), 0xe0e0e0);
    EventRecorder recorder;
    recorder.start();
    const auto left = clickAt(200, 300, 1);
    const auto middle = clickAt(400, 500, 2);
    const auto right = clickAt(600, 700, 3);
    clickAt(650, 700, 4);  // the wheel: not a click
    // A click after the wheel's: once it is recorded, so would the wheel's be.
    const auto last = clickAt(700, 750, 1);
    ASSERT_TRUE(recorded(recorder, 4, 1, Point{700, 750}));
    const auto [clicks, samples] = recorder.stop();

    ASSERT_EQ(clicks.size(), 4u);
    const std::vector<std::pair<Button, Point>> expected = {
        {Button::left, {200, 300}}, {Button::other, {400, 500}}, {Button::right, {600, 700}}, {Button::left, {700, 750}}};
    const std::vector<std::pair<double, double>> windows = {left, middle, right, last};
    for (std::size_t index = 0; index < clicks.size(); ++index) {
        EXPECT_EQ(clicks[index].button, expected[index].first) << index;
        EXPECT_EQ(clicks[index].location, expected[index].second) << index;
        // Server stamps are whole milliseconds of the same clock.
        EXPECT_GE(clicks[index].time, windows[index].first - 0.002) << index;
        EXPECT_LE(clicks[index].time, windows[index].second + 0.002) << index;
    }
    EXPECT_EQ(samples.back().location, (Point{700, 750}));
}

TEST(EventRecorderX11, SamplesThePointerEveryEightMilliseconds) {
    SKIP_WITHOUT_DISPLAY();
    EventRecorder recorder;
    const double before = hostMediaTime();
    recorder.start();
    ASSERT_TRUE(recorded(recorder, 0, 40));
    const auto [clicks, samples] = recorder.stop();
    const double after = hostMediaTime();

    EXPECT_NEAR(medianSpacing(samples), 0.008, 0.003);
    EXPECT_GE(samples.front().time, before);
    EXPECT_LE(samples.back().time, after);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    EXPECT_TRUE(clicks.empty());
}

TEST(EventRecorderX11, StartingTwiceRecordsOnceAndStoppingTwiceReturnsTheSameLists) {
    SKIP_WITHOUT_DISPLAY();
    PaintedWindow pad(Rect(100, 100, 400, 400), 0xe0e0e0);
    EventRecorder recorder;
    recorder.start();
    clickAt(150, 150, 1);
    recorder.start();  // ends the first recording and empties the lists
    clickAt(200, 200, 1);
    // Enough samples for their spacing to tell one sampler from two.
    ASSERT_TRUE(recorded(recorder, 1, 30));
    const auto first = recorder.stop();
    const auto second = recorder.stop();

    ASSERT_EQ(first.first.size(), 1u);
    EXPECT_EQ(first.first[0].location, (Point{200, 200}));
    // One sampler, not two: still about 8 ms apart.
    EXPECT_NEAR(medianSpacing(first.second), 0.008, 0.003);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace tamso
