#pragma once

// A window picked on the selection's overlays and recorded, as a person does it on a desktop:
// the pointer moved and clicked with xdotool, the recording compared with the screen.
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "SelectionTestSupport.h"
#include "WindowOnScreen.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tamso::testing {

// The window that an overlay highlights now; none while none does.
inline std::optional<SelectableWindow> highlightedWindow() {
    for (QWidget* window : overlays())
        if (const auto& hovered = static_cast<OverlayWindow*>(window)->view()->hoveredWindow) return hovered;
    return std::nullopt;
}

// Picks `window` on the overlays of the one display from the middle of what shows of it, checking
// that the overlay highlights the window as it shows; then records it, doing `meanwhile` once the
// recording runs, and checks that the recording covers that rectangle and ends showing what the
// screen shows there.
inline void picksAndRecordsAsShown(SystemTargetSelector& selector, std::uint32_t window,
                                   const std::function<void()>& meanwhile = [] {}) {
    const Rect visible = visibleOnScreen(window);
    const auto running = RunningSelection::start(selector, CaptureMode::window);
    ASSERT_TRUE(overlaysUp(1));
    const std::string middle = std::to_string(std::lround(visible.midX())) + " " + std::to_string(std::lround(visible.midY()));
    xdotool("mousemove " + middle);
    ASSERT_TRUE(runEventLoopUntil([&] { return highlightedWindow() && highlightedWindow()->id == window; }))
        << "the window under the pointer is not highlighted";
    EXPECT_EQ(highlightedWindow()->frame, visible);
    xdotool("click 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    ASSERT_TRUE(running->result);
    ASSERT_EQ(running->result->kind, CaptureTarget::Kind::window(window));
    ASSERT_TRUE(overlaysGone());

    // Away from the window, which then shows as it stays.
    xdotool("mousemove 1900 540");
    ASSERT_TRUE(screenSettles(visible));
    const TemporaryDirectory folder;
    const ResolvedTarget resolved = await(ResolvedTarget::resolve(*running->result));
    const std::shared_ptr<LiveCapture> capture = await(LiveCapture::start(resolved, folder / "w.tamso"));
    ASSERT_TRUE(runEventLoopUntil([&] { return capture->statistics().framesWritten >= 1; }));
    meanwhile();
    const Recording recording = await(capture->finish());
    EXPECT_EQ(recording.events.captureRect, visible);
    EXPECT_TRUE(showsTheSame(lastFrame(recording.movieURL, folder / "frames.rgb"), screenImage(visible)));
}

}  // namespace tamso::testing
