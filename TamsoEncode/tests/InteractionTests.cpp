/*
 * Tests the three interaction layers drawn over a recording. CameraTimeline is a spring-simulated
 * zoom and pan that aims at clicks and returns home after a hold. CursorTimeline is a
 * spring-smoothed pointer path built from cursor samples. ClickRippleEffect filters clicks to the
 * capture and draws fading rings into BGRA frames. The helpers build RecordingEvents in host-clock
 * seconds and screen points, offset by start and by the capture origin, so every expected value is
 * in movie time and capture-local points. Both timelines store samples at 240 per second, and
 * lookups pick the nearest sample.
 */
#include "TamsoEncode/Interaction/CameraTimeline.h"
#include "TamsoEncode/Interaction/ClickRippleEffect.h"
#include "TamsoEncode/Interaction/CursorTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tamso {
namespace {

using Click = RecordingEvents::Click;
using Button = RecordingEvents::Click::Button;

// Recordings start at 50 s of the host clock and capture 800 × 600 points at (100, 40), so every
// test also checks the move to the movie's clock and to capture-local points.
constexpr double start = 50;
// The capture's origin is (100, 40) and it is 800 × 600 points, so the camera's home centre is
// (400, 300).
const Rect capture(100, 40, 800, 600);

// time is relative to the first frame and (x, y) is relative to the capture, so clickAt(0.5, 10,
// 10) is stored at host time 50.5 and screen point (110, 50).
Click clickAt(double time, double x, double y, Button button = Button::left) {
    return {start + time, {capture.origin.x + x, capture.origin.y + y}, button};
}

RecordingEvents recording(double duration, std::vector<Click> clicks = {},
                          std::vector<RecordingEvents::CursorSample> samples = {}) {
    RecordingEvents events;
    events.firstFrameTime = start;
    events.stopTime = start + duration;
    events.captureRect = capture;
    events.clicks = std::move(clicks);
    events.cursorSamples = std::move(samples);
    return events;
}

RecordingEvents::CursorSample sampleAt(double time, double x, double y) {
    return {start + time, {capture.origin.x + x, capture.origin.y + y}};
}

// Zoom 2 by default, giving a 400 × 300 viewport. The hold keeps the camera on a click for 1.8 s,
// and the camera keeps being sampled for 1 s after the stop.
CameraTimeline::Configuration camera(double zoomLevel = 2, double holdDuration = 1.8, double dampingFraction = 1) {
    return {.response = 0.8, .dampingFraction = dampingFraction, .zoomLevel = zoomLevel,
            .holdDuration = holdDuration, .settleDuration = 1.0};
}

const CameraTimeline::State home{{400, 300}, 1};

void expectAlwaysHome(const CameraTimeline& timeline) {
    // Compares every stored sample, not just lookups, so even a brief excursion fails the test.
    for (std::size_t i = 0; i < timeline.sampleCount(); ++i) ASSERT_EQ(timeline.sample(i), home) << "sample " << i;
}

// Camera

TEST(CameraTimeline, SamplesCoverTheRecordingAndTheSettleTime) {
    const CameraTimeline timeline(recording(2.0), camera());
    // 2 s of recording plus 1 s of settling is 3 s × 240 = 720 samples, plus 2.
    EXPECT_EQ(timeline.sampleCount(), 722u);
    EXPECT_EQ(timeline.duration(), 2.0);
    EXPECT_EQ(timeline.size(), (Size{800, 600}));
    // A stop before the first frame counts as no duration.
    EXPECT_EQ(CameraTimeline(recording(-3.0), camera()).duration(), 0);
    // Zero duration leaves only the settle time: 1 s × 240 + 2 = 242.
    EXPECT_EQ(CameraTimeline(recording(-3.0), camera()).sampleCount(), 242u);
}

TEST(CameraTimeline, StaysHomeWhenNothingShouldMoveIt) {
    SCOPED_TRACE("no clicks");
    expectAlwaysHome(CameraTimeline(recording(2.0), camera()));
    SCOPED_TRACE("zoom level 1");
    // At zoom 1 the viewport is the whole capture, so clicks cannot move it.
    expectAlwaysHome(CameraTimeline(recording(3.0, {clickAt(0.5, 10, 10), clickAt(1.0, 790, 590)}), camera(1)));
    SCOPED_TRACE("click long enough before the first frame");
    // The click ends its 1.8 s hold at −0.2 s, before the first frame, so the camera never leaves
    // home.
    expectAlwaysHome(CameraTimeline(recording(2.0, {clickAt(-2.0, 10, 10)}), camera()));
}

TEST(CameraTimeline, ClickBeforeTheFirstFrameWithinTheHoldZoomsIn) {
    // This click's hold runs until 0.8 s, so the camera is still zoomed at 0.6 s and pulled left
    // of centre toward x = 10.
    const CameraTimeline timeline(recording(2.0, {clickAt(-1.0, 10, 10)}), camera());
    EXPECT_GT(timeline.state(0.6).zoom, 1.5);
    EXPECT_LT(timeline.state(0.6).center.x, 300);
}

TEST(CameraTimeline, ClicksNearTheEdgesAimSoTheViewportTouchesThem) {
    struct Case {
        Point click;
        Point aim;  // a 400 × 300 viewport centred here touches the nearest edges
    };
    // At zoom 2 the centre is held within x 200…600 and y 150…450, so a click near an edge aims at
    // the nearest point of that range; a click already inside it, such as (450, 320), is aimed at
    // exactly.
    const Case cases[] = {
        {{790, 10}, {600, 150}},
        {{950, -30}, {600, 150}},  // outside the capture rectangle: pulled to the corner
        {{0, 600}, {200, 450}},
        {{450, 320}, {450, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.click.x << ", " << c.click.y);
        // A 100 s hold keeps the camera on the click, so the state at 5.5 s shows where it
        // settles.
        const CameraTimeline timeline(recording(6.0, {clickAt(0.5, c.click.x, c.click.y)}), camera(2, 100));
        const CameraTimeline::State settled = timeline.state(5.5);
        EXPECT_NEAR(settled.center.x, c.aim.x, 1e-6);
        EXPECT_NEAR(settled.center.y, c.aim.y, 1e-6);
        EXPECT_NEAR(settled.zoom, 2, 1e-6);
    }
}

TEST(CameraTimeline, ALaterClickRetargetsAndRestartsTheHold) {
    const CameraTimeline timeline(recording(6.0, {clickAt(0.2, 200, 150), clickAt(1.0, 700, 500)}), camera());
    // 2.4 s after the first click, 1.6 s after the second: still on the second.
    const CameraTimeline::State held = timeline.state(2.6);
    EXPECT_GT(held.zoom, 1.95);
    // The second click at (700, 500) is clamped to the aim (600, 450).
    EXPECT_NEAR(held.center.x, 600, 5);
    EXPECT_NEAR(held.center.y, 450, 5);
    // Well after the second click's hold: back home.
    const CameraTimeline::State back = timeline.state(6.5);
    EXPECT_NEAR(back.zoom, 1, 1e-3);
    EXPECT_NEAR(back.center.x, 400, 0.5);
    EXPECT_NEAR(back.center.y, 300, 0.5);
}

TEST(CameraTimeline, UnderDampedZoomIsStoredAsAtLeastOne) {
    // A damping fraction of 0.3 lets the zoom spring overshoot both ways; a hold of only 0.6 s
    // sends it back early enough to swing past 1.
    const CameraTimeline timeline(recording(5.0, {clickAt(0.0, 400, 300)}), camera(2, 0.6, 0.3));
    const std::size_t count = timeline.sampleCount();
    double largest = 0;
    std::size_t firstClamped = count;
    bool reboundAfterClamp = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double zoom = timeline.sample(i).zoom;
        ASSERT_GE(zoom, 1) << i;
        largest = std::max(largest, zoom);
        // This marks the first sample stored as exactly 1 after the zoom has risen, which means
        // the way back went below 1 and was clamped.
        if (zoom == 1 && firstClamped == count && largest > 1) firstClamped = i;
        if (firstClamped < i && zoom > 1.01) reboundAfterClamp = true;
    }
    EXPECT_GT(largest, 2.1);  // it overshoots on the way in
    ASSERT_LT(firstClamped, count);  // and swings below 1 on the way back
    EXPECT_TRUE(reboundAfterClamp);  // the spring itself kept its value below 1
}

TEST(CameraTimeline, LookupTakesTheNearestSampleHeldAtTheEnds) {
    const CameraTimeline timeline(recording(1.0, {clickAt(0.0, 100, 100)}), camera());
    // A separate copy supplies the expected samples, so the lookups on timeline are compared with
    // values that the lookups themselves did not produce.
    const CameraTimeline copy(recording(1.0, {clickAt(0.0, 100, 100)}), camera());
    std::vector<CameraTimeline::State> states;
    for (std::size_t i = 0; i < copy.sampleCount(); ++i) states.push_back(copy.sample(i));
    ASSERT_NE(states[0], states[1]);
    // 1/480 s is exactly half of one 1/240 s step, so it must round up to sample 1; just below it
    // gives sample 0.
    EXPECT_EQ(timeline.state(1.0 / 480), states[1]);  // halves round away from zero
    EXPECT_EQ(timeline.state(1.0 / 480 - 1e-9), states[0]);
    EXPECT_EQ(timeline.state(100.0 / 240), states[100]);
    EXPECT_EQ(timeline.state(-1), states.front());  // back to the start: simulated again
    // Times past the end return the last sample.
    EXPECT_EQ(timeline.state(1e9), states.back());
    // NaN is treated like a time before the start.
    EXPECT_EQ(timeline.state(std::numeric_limits<double>::quiet_NaN()), states.front());
    // Looking up index 100 again after going back to the start must give the same state as the
    // first time.
    EXPECT_EQ(timeline.state(100.0 / 240), states[100]);
}

TEST(CameraTimeline, AnEndlessTimelineCostsOnlyWhatIsLookedAt) {
    auto settleForever = camera();
    settleForever.settleDuration = std::numeric_limits<double>::infinity();
    const CameraTimeline endless(recording(1.0, {clickAt(0.2, 100, 100)}), settleForever);
    // An infinite settle is capped at 2^53 samples; only the samples that are looked up are
    // computed.
    EXPECT_EQ(endless.sampleCount(), std::size_t{1} << 53);
    // Early states do not depend on the settle length, so the endless timeline matches the finite
    // one at 0.5 s.
    EXPECT_EQ(endless.state(0.5), CameraTimeline(recording(1.0, {clickAt(0.2, 100, 100)}), camera()).state(0.5));
}

// Pointer path

constexpr CursorTimeline::Configuration smoothing{.response = 0.1, .dampingFraction = 1.0};

TEST(CursorTimeline, WithoutSamplesThereIsNoPointer) {
    const CursorTimeline timeline(recording(2.0), smoothing);
    // With no cursor samples the path is empty and every lookup returns nullopt.
    EXPECT_EQ(timeline.sampleCount(), 0u);
    EXPECT_EQ(timeline.position(0.5), std::nullopt);
}

TEST(CursorTimeline, ASingleSampleHoldsThePointerThere) {
    const CursorTimeline timeline(recording(1.0, {}, {sampleAt(0.3, 200, 150)}), smoothing);
    // 1 s × 240 + 2 = 242 samples, every one at the single sample's capture-local point.
    ASSERT_EQ(timeline.sampleCount(), 242u);
    for (std::size_t i = 0; i < timeline.sampleCount(); ++i) ASSERT_EQ(timeline.sample(i), (Point{200, 150})) << i;
}

TEST(CursorTimeline, PathLastsUntilTheLaterOfLastSampleAndStop) {
    struct Case {
        double stop;
        double lastSample;
        std::size_t count;
    };
    // Samples = max(stop, last sample, 0) × 240 + 2. For example, a last sample at 2 s beyond a 1
    // s stop gives 482, and both times negative gives 2. The sample at −3 s never extends the
    // path.
    for (const Case c : {Case{1.0, 2.0, 482}, {1.0, 0.5, 242}, {1.0, -1.0, 242}, {-1.0, -2.0, 2}}) {
        const CursorTimeline timeline(recording(c.stop, {}, {sampleAt(-3, 0, 0), sampleAt(c.lastSample, 10, 10)}),
                                      smoothing);
        EXPECT_EQ(timeline.sampleCount(), c.count) << c.stop << ", " << c.lastSample;
    }
}

TEST(CursorTimeline, PointerFollowsTheSamplesSmoothly) {
    const CursorTimeline timeline(recording(3.0, {}, {sampleAt(0, 0, 300), sampleAt(1, 100, 300)}), smoothing);
    // Lagging behind the recorded position while it moves...
    EXPECT_LT(timeline.position(0.5)->x, 50);
    EXPECT_GT(timeline.position(0.5)->x, 40);
    // ...and settled on the last sample long after it.
    EXPECT_NEAR(timeline.position(3.0)->x, 100, 1e-6);
    EXPECT_NEAR(timeline.position(3.0)->y, 300, 1e-9);
    // As with the camera, lookups outside the path are held at its first and last samples.
    EXPECT_EQ(timeline.position(1e6), timeline.sample(timeline.sampleCount() - 1));
    EXPECT_EQ(timeline.position(-1), timeline.sample(0));
}

// Click ripples

TEST(ClickRippleEffect, KeepsClicksInsideTheCaptureWithItsLeftAndTopEdges) {
    // Left and top edges are inclusive while right and bottom are exclusive: x = 0, y = 0 and
    // (799.5, 599.5) are kept, while x = 800, y = 600 and x = −1 are dropped.
    const ClickRippleEffect effect(recording(
        5.0, {clickAt(0.5, 0, 300), clickAt(0.6, 400, 0, Button::right), clickAt(0.7, 800, 300),
              clickAt(0.8, 400, 600), clickAt(0.9, 799.5, 599.5, Button::other), clickAt(1.0, -1, 300)}));
    ASSERT_EQ(effect.clicks().size(), 3u);
    EXPECT_EQ(effect.clicks()[0].location, (Point{0, 300}));
    // Click times are stored on the movie clock, so 50.5 s of host time becomes 0.5.
    EXPECT_NEAR(effect.clicks()[0].time, 0.5, 1e-12);
    EXPECT_EQ(effect.clicks()[1].location, (Point{400, 0}));
    EXPECT_EQ(effect.clicks()[1].button, Button::right);
    EXPECT_EQ(effect.clicks()[2].location, (Point{799.5, 599.5}));
}

TEST(ClickRippleEffect, EachClickRingsForItsLifetimeWhateverItsButton) {
    const ClickRippleEffect effect(recording(5.0, {clickAt(1.0, 100, 100, Button::left),
                                                   clickAt(1.0, 100, 100, Button::right),
                                                   clickAt(1.0, 100, 100, Button::other)}));
    const Rect viewport(0, 0, 800, 600);
    const Size output{800, 600};
    const double clickTime = effect.clicks()[0].time;

    // A ring exists from the click time up to, but not including, click time + rippleDuration.
    EXPECT_TRUE(effect.rings(clickTime - 1e-9, viewport, output).empty());
    EXPECT_TRUE(effect.rings(clickTime + ClickRippleEffect::rippleDuration, viewport, output).empty());

    const auto atClick = effect.rings(clickTime, viewport, output);
    ASSERT_EQ(atClick.size(), 3u);
    // Left, right and other clicks draw identical rings.
    EXPECT_EQ(atClick[0], atClick[1]);
    EXPECT_EQ(atClick[0], atClick[2]);
    EXPECT_EQ(atClick[0].radius, 8);
    EXPECT_EQ(atClick[0].opacity, 1);
    EXPECT_EQ(atClick[0].center, (Point{100, 100}));

    // 0.275 s is halfway through the ripple, which places rippleDuration at 0.55 s.
    const auto halfway = effect.rings(clickTime + 0.275, viewport, output);
    ASSERT_EQ(halfway.size(), 3u);
    // Radius grows from 8 to 30 along 1 − (1 − t)³. At t = 0.5 that gives 1 − 0.125, so 8 + 22 ×
    // 0.875.
    EXPECT_NEAR(halfway[0].radius, 8 + 22 * (1 - 0.125), 1e-9);  // eases out: 7/8 of the growth
    // Opacity is (1 − t)^1.5, which is 0.5^1.5 at halfway.
    EXPECT_NEAR(halfway[0].opacity, std::pow(0.5, 1.5), 1e-9);
}

TEST(ClickRippleEffect, RingsScaleWithTheZoomKeepingAVisibleInnerStroke) {
    const ClickRippleEffect effect(recording(5.0, {clickAt(1.0, 60, 40)}));
    const double time = effect.clicks()[0].time + 0.1;
    struct Case {
        // scale, below, is the output's pixels per viewport point.
        double outputWidth;  // over a 100-point-wide viewport at zoom 1
        double innerWidth;
        double outerWidth;
    };
    // At zoom 1 the inner width is max(2.5 × scale, 1.5) and the outer is inner + 2 × scale. For
    // example, scale 2 gives 5 and 9, while scale 0.2 gives 1.5 and 1.9.
    for (const Case c : {Case{200, 5, 9}, {20, 1.5, 1.9}, {40, 1.5, 2.3}, {60, 1.5, 2.7}}) {
        SCOPED_TRACE(c.outputWidth);
        const double scale = c.outputWidth / 100;
        const auto zoom1 = effect.rings(time, Rect(0, 0, 100, 75), {c.outputWidth, c.outputWidth * 0.75});
        // A viewport half as wide doubles the pixels per point, so radius and stroke terms double,
        // although the inner width never drops below 1.5.
        const auto zoom2 = effect.rings(time, Rect(25, 20, 50, 37.5), {c.outputWidth, c.outputWidth * 0.75});
        ASSERT_EQ(zoom1.size(), 1u);
        ASSERT_EQ(zoom2.size(), 1u);
        EXPECT_NEAR(zoom2[0].radius, 2 * zoom1[0].radius, 1e-9);
        EXPECT_NEAR(zoom1[0].innerWidth, c.innerWidth, 1e-9);
        EXPECT_NEAR(zoom1[0].outerWidth, c.outerWidth, 1e-9);
        EXPECT_NEAR(zoom2[0].innerWidth, std::max(5 * scale, 1.5), 1e-9);
        EXPECT_NEAR(zoom2[0].outerWidth, 4 * scale + std::max(5 * scale, 1.5), 1e-9);
        // The ring centre is (click − viewport origin) × pixels per point: (35, 20) × 2 × scale.
        EXPECT_EQ(zoom2[0].center, (Point{(60 - 25) * 2 * scale, (40 - 20) * 2 * scale}));
    }
}

// An opaque grey frame with padded rows, as a decoder would hand it over.
struct Frame {
    static constexpr int width = 240;
    static constexpr int height = 160;
    // 16 spare bytes per row, so drawing that ignores bytesPerRow or spills past the pixels will
    // show up.
    static constexpr std::size_t bytesPerRow = width * 4 + 16;
    static constexpr std::uint8_t grey = 128;
    // Padding uses its own value so that any write into the padding can be detected.
    static constexpr std::uint8_t padding = 0xAB;
    std::vector<std::uint8_t> bytes;

    Frame() : bytes(bytesPerRow * height, padding) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = pixel(x, y);
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
    }
    std::uint8_t* pixel(int x, int y) { return bytes.data() + bytesPerRow * y + 4 * x; }
};

TEST(ClickRippleEffect, DrawsAWhiteRingWithADarkRimOverTheFrame) {
    // Viewport 120 × 80 points shown at 240 × 160 pixels: 2 pixels per point. The click at (40, 50)
    // is 30 and 30 points from the viewport's top left: its ring is centred at pixel (60, 60) with
    // radius 16, a white stroke 5 wide and a dark one 9 wide.
    const ClickRippleEffect effect(recording(5.0, {clickAt(1.0, 40, 50)}));
    const Rect viewport(10, 20, 120, 80);
    Frame frame;
    // The click goes at the movie time of the click itself, where the radius is 8 points, or 16
    // pixels, at full opacity.
    effect.apply(frame.bytes.data(), Frame::width, Frame::height, Frame::bytesPerRow, effect.clicks()[0].time, viewport);

    // Brightness along the four rays from the centre; pixel k of a ray is k + 0.5 from it.
    const auto ray = [&](int dx, int dy) {
        std::vector<int> values;
        for (int k = 0; k < 30; ++k) {
            // With the centre between pixels 59 and 60, positive rays start at 60 and negative
            // ones at 59, both 0.5 pixel out.
            const int x = dx > 0 ? 60 + k : dx < 0 ? 59 - k : 60;
            const int y = dy > 0 ? 60 + k : dy < 0 ? 59 - k : 60;
            const std::uint8_t* p = frame.pixel(x, y);
            EXPECT_EQ(p[0], p[1]);  // neutral colours only
            EXPECT_EQ(p[1], p[2]);
            values.push_back(p[1]);
        }
        return values;
    };
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        SCOPED_TRACE(testing::Message() << "ray " << dx << ", " << dy);
        const std::vector<int> values = ray(dx, dy);
        int brightest = 0;
        for (int k = 1; k < 30; ++k)
            if (values[k] > values[brightest]) brightest = k;
        // The white stroke could peak anywhere in that range, hence the inclusive bounds 14–17.
        EXPECT_GE(brightest, 14);  // white from 13.5 to 18.5 pixels out
        EXPECT_LE(brightest, 17);
        EXPECT_GE(values[brightest], 225);
        EXPECT_EQ(values[0], Frame::grey);  // a clear centre
        EXPECT_EQ(values[8], Frame::grey);
        EXPECT_LT(values[12], 100);  // dark rim inside, 11.5 to 13.5 out
        EXPECT_LT(values[19], 100);  // dark rim outside, 18.5 to 20.5 out
        EXPECT_EQ(values[25], Frame::grey);
    }
    // Nothing at the mirrored position a bottom-left origin would give.
    EXPECT_EQ(frame.pixel(60 + 16, Frame::height - 60)[1], Frame::grey);
    // Every alpha byte stays 255, and every padding byte beyond width × 4 keeps its marker value.
    for (int y = 0; y < Frame::height; ++y) {
        for (int x = 0; x < Frame::width; ++x) ASSERT_EQ(frame.pixel(x, y)[3], 255);
        for (std::size_t b = Frame::width * 4; b < Frame::bytesPerRow; ++b)
            ASSERT_EQ(frame.bytes[Frame::bytesPerRow * y + b], Frame::padding);
    }
}

TEST(ClickRippleEffect, DrawsNothingOnceTheRingHasFaded) {
    const ClickRippleEffect effect(recording(5.0, {clickAt(1.0, 40, 50)}));
    // The BGRAImage overload draws the same rings into a tightly packed image.
    BGRAImage image(Frame::width, Frame::height);
    std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{200});
    const BGRAImage before = image;
    // At exactly rippleDuration the ring is gone, so not one byte may change.
    effect.apply(image, effect.clicks()[0].time + ClickRippleEffect::rippleDuration, Rect(0, 0, 120, 80));
    EXPECT_EQ(image, before);
    // At 0.5 s, just before the 0.55 s end, the fading ring still changes some pixels.
    effect.apply(image, effect.clicks()[0].time + 0.5, Rect(0, 0, 120, 80));
    EXPECT_NE(image, before);
}

TEST(ClickRippleEffect, ClipsRingsAtTheFrameEdgesAndRefusesUnalignedRows) {
    const ClickRippleEffect effect(recording(5.0, {clickAt(1.0, 0, 0)}));
    const double time = effect.clicks()[0].time;
    Frame frame;
    // A click at the capture's corner centres the ring on pixel (0, 0), so three quarters of it
    // fall outside the frame.
    effect.apply(frame.bytes.data(), Frame::width, Frame::height, Frame::bytesPerRow, time, Rect(0, 0, 120, 80));
    // Pixel 16 on the top row lies on the 16-pixel radius.
    EXPECT_GE(frame.pixel(16, 0)[1], 225);  // the quarter of the ring inside the frame
    std::vector<std::uint8_t> unaligned(4 * 10 * 10 + 2 * 10, 0);
    // 42 bytes per row is not a multiple of 4; 36 is shorter than one row of 10 × 4 bytes. Both
    // are rejected before anything is drawn.
    EXPECT_THROW(effect.apply(unaligned.data(), 10, 10, 42, time, Rect(0, 0, 10, 10)), std::invalid_argument);
    EXPECT_THROW(effect.apply(unaligned.data(), 10, 10, 36, time, Rect(0, 0, 10, 10)), std::invalid_argument);
}

}  // namespace
}  // namespace tamso
