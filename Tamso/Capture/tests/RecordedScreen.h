#pragma once

// What the screen shows and what a capture of it recorded, for the tests that record the real
// X server: the movie's frames decoded, their pixels and the screen's compared by colour.
#include "Tamso/Capture/CaptureEngine.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "X11TestSupport.h"
#include "TamsoEncode/Media/MovieReader.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamso::testing {

struct DecodedFrame {
    double time;
    BGRAImage image;
};

inline std::vector<DecodedFrame> decode(const std::filesystem::path& movie) {
    MovieReader reader(movie);
    std::vector<DecodedFrame> frames;
    while (auto frame = reader.nextFrame()) frames.push_back({frame->time(), frame->toBGRA()});
    return frames;
}

// Whether the pixel at (x, y) is `rgb`, within the movie's rounding.
inline ::testing::AssertionResult hasColour(const BGRAImage& image, int x, int y, std::uint32_t rgb) {
    const std::uint8_t* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
    const int expected[3] = {static_cast<int>(rgb & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                             static_cast<int>((rgb >> 16) & 0xff)};
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(pixel[channel] - expected[channel]) > 12)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is B" << int(pixel[0]) << " G"
                                                 << int(pixel[1]) << " R" << int(pixel[2]);
    return ::testing::AssertionSuccess();
}

inline x11::ContentFilter mainDisplayFilter(std::vector<pid_t> excluding = {}) {
    const x11::ShareableContent content = x11::ShareableContent::current();
    return x11::ContentFilter::display(content.displays.front(), std::move(excluding));
}

// The screen's pixel at (x, y) as the X server shows it now.
inline BGRAImage screenPixel(int x, int y) {
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    auto reply = x11::adopt(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr));
    BGRAImage pixel(1, 1);
    if (reply) std::memcpy(pixel.row(0), xcb_get_image_data(reply.get()), 4);
    return pixel;
}

// The screen's colour at (x, y) now, as 0xRRGGBB.
inline std::uint32_t screenColour(int x, int y) {
    const BGRAImage pixel = screenPixel(x, y);
    return std::uint32_t(pixel.row(0)[2]) << 16 | std::uint32_t(pixel.row(0)[1]) << 8 | pixel.row(0)[0];
}

// Whether the screen shows `rgb` at (x, y) now or soon: a compositing manager paints a little later.
inline bool showsOnScreen(int x, int y, std::uint32_t rgb) {
    return runEventLoopUntil([&] { return static_cast<bool>(hasColour(screenPixel(x, y), 0, 0, rgb)); }, 5000);
}

// The frames of a capture with `filter` of `sourceRect` (its whole source when none), stopped
// once it has written `count` frames; `change`, when given, runs once the first is written, for
// the frames after it.
inline std::vector<DecodedFrame> recordFrames(const x11::ContentFilter& filter, std::optional<Rect> sourceRect,
                                              std::int64_t count = 1, const std::function<void()>& change = {}) {
    const TemporaryDirectory folder;
    CaptureEngine engine;
    await(engine.start(filter, sourceRect, folder / "raw.mov"));
    const auto written = [&](std::int64_t frames) {
        if (!runEventLoopUntil([&] { return engine.statistics().framesWritten >= frames; }, 20000))
            throw std::runtime_error("the capture wrote " + std::to_string(engine.statistics().framesWritten) +
                                     " frames, not " + std::to_string(frames));
    };
    written(1);
    if (change) change();
    written(count);
    await(engine.stop());
    return decode(folder / "raw.mov");
}

// The first frame of a capture of `area` that leaves this process's windows out.
inline BGRAImage recordArea(const Rect& area) {
    std::vector<DecodedFrame> frames = recordFrames(mainDisplayFilter({::getpid()}), area);
    if (frames.empty()) throw std::runtime_error("no frames");
    return std::move(frames.front().image);
}

}  // namespace tamso::testing
