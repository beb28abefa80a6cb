/*
 * Tests the rendering of a recording into a lossless animated WebP. The first tests call
 * webPFrameDuration and checkWebPAnimationLimits directly and compare the errors they throw,
 * caught by thrownBy. The rest render fixture recordings made by makeRecording and read the file
 * back in three ways: webpinfo and webpmux reports through toolReport, the frame table through
 * muxDurations, and libwebp's demuxer through decode, whose canvases are compared with what
 * FrameComposer produces. The failure, write-limit and cancellation tests each also check that no
 * output file is left behind.
 */
#include "TamsoEncode/Render/FrameComposer.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Render/WebPRenderer.h"
#include "TamsoEncode/Support/Cancellation.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;
using RenderError = RecordingRenderer::RenderError;
using Pixels = std::vector<std::uint8_t>;

// Holds the same values as testing::fixtureCamera; only the write-failure test passes it.
const CameraTimeline::Configuration camera{0.5, 1, 2, 1, 0.5};
// The exact text a refused rate's RenderError carries; what() adds the "Rendering failed: " prefix
// in front of it.
const std::string frameRateMessage = "WebP frame rate must divide 1000 exactly";

// What a webp tool prints about `file`, its complaints included.
std::string toolReport(const std::string& tool, const fs::path& file) {
    // The path is quoted for the shell, and stderr is folded into the captured stdout so the
    // tools' complaints appear in the report.
    return testing::commandOutput(tool + " '" + file.string() + "' 2>&1");
}

// A small opaque arrow-like artwork: white inside a black edge.
RecordingRenderer::CursorOptions cursorOptions() {
    BGRAImage image(8, 12);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            if (x > y) continue;  // transparent (premultiplied zero)
            // The left column, the diagonal and the bottom row form the black edge. In row 3, for
            // example, x = 0 and x = 3 are black and x = 1 and 2 are white.
            const std::uint8_t level = x == 0 || x == y || y == image.height - 1 ? 0 : 255;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return {image, {8, 12}, {0, 0}, 1, {0.1, 1.0}};
}

RecordingRenderer::WebPOptions webPOptions(double fps, std::int64_t width = 160) {
    // A width of 160 matches the default 160 × 120 fixture capture at scale 1, so the canvas is
    // 160 × 120; the trailing true is the clickRipples option.
    return {width, fps, cursorOptions(), true};
}

// The frames the renderer should hand the encoder: the composer's, as opaque RGBA.
std::vector<Pixels> composedFrames(const Recording& recording, const RecordingRenderer::WebPOptions& options) {
    // Built from the same recording, camera and options the renderer receives, so the frame count
    // and pixels are those the encoder should get.
    auto composer = FrameComposer::make(recording.movieURL, recording.events, testing::fixtureCamera, options.width,
                                        options.cursor, options.clickRipples, options.fps);
    std::vector<Pixels> frames;
    for (std::int64_t i = 0; i < composer->frameCount(); ++i) {
        const BGRAImage* frame = composer->frame(i);
        if (!frame) throw std::runtime_error("fixture frame missing");
        Pixels rgba;
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                const std::uint8_t* p = frame->row(y) + x * 4;
                // Converts BGRA to RGBA by swapping bytes 0 and 2, with alpha forced to 255 so the
                // bytes line up with MODE_RGBA decoder output.
                rgba.insert(rgba.end(), {p[2], p[1], p[0], 255});
            }
        frames.push_back(std::move(rgba));
    }
    return frames;
}

struct DecodedFrame {
    Pixels rgba;
    // The demuxer's timestamp, which marks where this frame ends on the animation clock.
    int endTime;  // ms
};

// The whole canvas after every frame, as libwebp's own demuxer composites it.
std::vector<DecodedFrame> decode(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const Pixels bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // RGBA output keeps the byte order used by composedFrames, so whole buffers can be compared
    // with ==.
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        ADD_FAILURE() << "libwebp does not read " << file;
        return {};
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    // Widened to size_t before multiplying, so the width × height × 4 product is not computed in
    // int.
    const std::size_t canvasBytes = std::size_t{info.canvas_width} * info.canvas_height * 4;
    std::vector<DecodedFrame> frames;
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    // Each call yields the fully composited canvas in a buffer the decoder reuses, so it is copied
    // before the next call.
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
        frames.push_back({Pixels(pixels, pixels + canvasBytes), timestamp});
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// Durations of the frame table that `webpmux -info` prints.
std::vector<int> muxDurations(const std::string& info) {
    // Matches a frame-table row: the index and colon, width, height, alpha and two offsets; the
    // next number, the duration, is captured.
    static const std::regex row(R"(^\s*\d+:\s+\d+\s+\d+\s+\w+\s+\d+\s+\d+\s+(\d+)\s)");
    std::vector<int> durations;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) durations.push_back(std::stoi(match[1]));
    }
    return durations;
}

// Returns the caught exception so its value can be compared. Other exception types propagate, and
// a body that does not throw raises runtime_error, which fails the test.
template <typename Error>
Error thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    throw std::runtime_error("the expected error was not thrown");
}

TEST(WebPRenderer, FrameDurationsOfWholeMilliseconds) {
    struct Case { double fps; double duration; };
    // Each accepted rate gives a whole number of milliseconds, for example 1000 / 12.5 = 80.
    for (const Case c : {Case{10, 100}, Case{12.5, 80}, Case{20, 50}, Case{25, 40}, Case{1000, 1}, Case{0.5, 2000}})
        EXPECT_EQ(webPFrameDuration(c.fps), c.duration) << c.fps;

    const double infinity = std::numeric_limits<double>::infinity();
    // 30 fps would give 33.33 ms, 3 fps 333.3 ms and 2000 fps 0.5 ms; zero, negative, infinite and
    // NaN rates are refused as well.
    for (double fps : {30.0, 3.0, 2000.0, 0.0, -25.0, infinity, -infinity, std::nan("")}) {
        const auto error = thrownBy<RenderError>([&] { webPFrameDuration(fps); });
        EXPECT_EQ(error, RenderError::writerFailed(frameRateMessage)) << fps;
    }
}

TEST(WebPRenderer, RefusedFrameRateFailsBeforeTheMovieIsOpened) {
    TemporaryDirectory folder;
    const Recording recording = testing::makeRecording(folder / "r.tamso");
    // With the movie deleted, getting the frame-rate error rather than some other error shows that
    // the rate check comes first.
    fs::remove(recording.movieURL);
    for (double fps : {30.0, 0.0, -10.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto error = thrownBy<RenderError>([&] {
            RecordingRenderer::renderWebP(recording, testing::fixtureCamera, webPOptions(fps), folder / "out.webp");
        });
        EXPECT_EQ(error.text(), frameRateMessage) << fps;
        EXPECT_STREQ(error.what(), ("Rendering failed: " + frameRateMessage).c_str());
    }
    // An accepted rate goes on to the movie, which is gone.
    EXPECT_ANY_THROW(
        RecordingRenderer::renderWebP(recording, testing::fixtureCamera, webPOptions(25), folder / "out.webp"));
    // The accepted rate failed on the missing movie, and no output file was created.
    EXPECT_FALSE(fs::exists(folder / "out.webp"));
}

TEST(WebPRenderer, EncoderLimitsInOrder) {
    using Error = WebPAnimationError;
    const double at10fps = webPFrameDuration(10);
    // A side of 16383 is accepted; the failing cases below start at 16384.
    EXPECT_NO_THROW(checkWebPAnimationLimits(16383, 16383, 1, 1));
    // 21,474,836 × 100 ms stays under 2,147,483,647 ms; one more frame (the timelineTooLong case)
    // gives 2,147,483,700 ms.
    EXPECT_NO_THROW(checkWebPAnimationLimits(1, 1, 21'474'836, at10fps));  // 2,147,483,600 ms
    EXPECT_NO_THROW(checkWebPAnimationLimits(2, 2, 1, 2'147'483'647));

    struct Case { std::int64_t width, height, frames; double duration; Error error; };
    // The order of checks is dimensions, then frame count, then frame duration, then total length;
    // the fourth case shows that a bad size is reported before a zero frame count.
    const Case cases[] = {
        {16384, 480, 1, 40, Error::invalidDimensions()},
        {768, 16384, 1, 40, Error::invalidDimensions()},
        {0, 480, 1, 40, Error::invalidDimensions()},
        {16384, 480, 0, 40, Error::invalidDimensions()},  // the size is checked first
        {768, 480, 0, 40, Error::emptyTimeline()},
        {768, 480, 4'294'967'296, 40, Error::emptyTimeline()},
        {768, 480, 1, 4'294'967'296, Error::invalidFrameDuration()},
        {768, 480, 1, webPFrameDuration(1e-300), Error::invalidFrameDuration()},
        {768, 480, 21'474'837, at10fps, Error::timelineTooLong()},
        {768, 480, 1, 2'147'483'648, Error::timelineTooLong()},
        {768, 480, 4'294'967'295, 4'294'967'295, Error::timelineTooLong()},  // would overflow 64 bits signed
    };
    for (const Case& c : cases) {
        const auto error =
            thrownBy<Error>([&] { checkWebPAnimationLimits(c.width, c.height, c.frames, c.duration); });
        EXPECT_EQ(error, c.error) << c.width << " × " << c.height << ", " << c.frames << " × " << c.duration;
    }
}

TEST(WebPRenderer, ErrorsDescribeThemselvesGenerically) {
    // The text names only the case; nativeFailure's code is not shown, but it does count for
    // equality.
    EXPECT_STREQ(WebPAnimationError::nativeFailure(4).what(),
                 "The operation couldn’t be completed. (WebPAnimationError.nativeFailure)");
    EXPECT_STREQ(WebPAnimationError::timelineTooLong().what(),
                 "The operation couldn’t be completed. (WebPAnimationError.timelineTooLong)");
    EXPECT_EQ(WebPAnimationError::nativeFailure(4), WebPAnimationError::nativeFailure(4));
    EXPECT_NE(WebPAnimationError::nativeFailure(4), WebPAnimationError::nativeFailure(5));
    EXPECT_NE(WebPAnimationError::invalidDimensions(), WebPAnimationError::emptyTimeline());
}

TEST(WebPRenderer, LosslessAnimationOfTheComposedFrames) {
    TemporaryDirectory folder;
    FixtureOptions fixture;
    // 20 movie frames at 20 fps last one second, which at 25 fps gives 25 output slots of 40 ms.
    fixture.frameTimes = testing::uniformFrameTimes(20, 20);
    fixture.clicks = {{0.3, {150, 100}, RecordingEvents::Click::Button::left}};
    fixture.cursorSamples = {{0, {120, 60}}, {1, {240, 150}}};
    const Recording recording = testing::makeRecording(folder / "r.tamso", fixture);
    const auto options = webPOptions(25);
    const fs::path output = folder / "out.webp";
    // A stale file at the output path; the size check below shows that the render replaces it.
    std::ofstream(output) << "an older file";

    std::vector<RecordingRenderer::Progress> reports;
    const std::int64_t bytes = RecordingRenderer::renderWebP(recording, testing::fixtureCamera, options, output,
                                                             [&](const auto& p) { reports.push_back(p); });
    EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(output)));

    EXPECT_NE(toolReport("webpinfo", output).find("No error detected."), std::string::npos);
    const std::string info = toolReport("webpmux -info", output);
    EXPECT_NE(info.find("Canvas size: 160 x 120"), std::string::npos) << info;
    EXPECT_NE(info.find("Features present: animation"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 0"), std::string::npos) << info;
    // Identical neighbours may merge into one longer frame; the whole second stays.
    const auto durations = muxDurations(info);
    ASSERT_GT(durations.size(), 1u) << info;
    int total = 0;
    for (int d : durations) {
        EXPECT_EQ(d % 40, 0) << d;
        total += d;
    }
    EXPECT_EQ(total, 1000);

    // Lossless: every 40 ms slot decodes to exactly the frame composed for it.
    const auto expected = composedFrames(recording, options);
    ASSERT_EQ(expected.size(), 25u);
    const auto decoded = decode(output);
    ASSERT_EQ(decoded.size(), durations.size());
    int slot = 0;
    for (const auto& frame : decoded) {
        // A decoded frame covers every slot that starts before its end time; a frame ending at 120
        // ms, for example, covers slots 0, 1 and 2.
        for (; slot * 40 < frame.endTime; ++slot) {
            ASSERT_LT(slot, 25);
            EXPECT_TRUE(frame.rgba == expected[slot]) << "slot " << slot;
        }
    }
    EXPECT_EQ(slot, 25);

    // The encoder's own fractions, scaled into 0…0.99 and never stepping back, then exactly 1
    // with the file's size.
    ASSERT_GT(reports.size(), 2u);
    // The last report carries 1.0 and the byte count, and the first carries 0 with no count.
    EXPECT_EQ(reports.back(), (RecordingRenderer::Progress{1.0, bytes}));
    EXPECT_EQ(reports.front(), (RecordingRenderer::Progress{0.0, std::nullopt}));
    // The loop stops before the final report, which is checked separately above.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports[i].fraction, 0.0) << i;
        EXPECT_LE(reports[i].fraction, 0.99) << i;
        if (i > 0) {
            EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << i;
        }
        EXPECT_FALSE(reports[i].bytesSoFar.has_value()) << i;
    }
}

TEST(WebPRenderer, OneFrameIsAOneFrameAnimation) {
    TemporaryDirectory folder;
    FixtureOptions fixture;
    fixture.frameTimes = {0};
    // A single frame at 0 lasting 0.04 s gives exactly one 40 ms slot at 25 fps.
    fixture.duration = 0.04;
    const Recording recording = testing::makeRecording(folder / "one.tamso", fixture);
    const auto options = webPOptions(25);
    const fs::path output = folder / "one.webp";
    RecordingRenderer::renderWebP(recording, testing::fixtureCamera, options, output);

    const std::string info = toolReport("webpmux -info", output);
    EXPECT_NE(info.find("Canvas size: 160 x 120"), std::string::npos) << info;
    EXPECT_NE(info.find("Features present: animation"), std::string::npos) << info;
    EXPECT_NE(info.find("Number of frames: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 0"), std::string::npos) << info;
    EXPECT_NE(info.find("   40 "), std::string::npos) << info;  // the frame's duration in ms
    const auto decoded = decode(output);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].rgba == composedFrames(recording, options)[0]);
}

TEST(WebPRenderer, FailuresBeforeAndAfterEncodingWriteNothingAndWideRequestsAreCapped) {
    TemporaryDirectory folder;

    // Nothing is on screen before the movie's first frame at 0.3 s.
    FixtureOptions late;
    // The first movie frame is at 0.3 s, so the output frame at 0 has no source.
    late.frameTimes = {0.3, 0.6};
    late.duration = 1;
    const Recording lateRecording = testing::makeRecording(folder / "late.tamso", late);
    const auto missing = thrownBy<RenderError>([&] {
        RecordingRenderer::renderWebP(lateRecording, testing::fixtureCamera, webPOptions(10), folder / "late.webp");
    });
    EXPECT_EQ(missing, RenderError::writerFailed("Missing video frame"));
    EXPECT_FALSE(fs::exists(folder / "late.webp"));

    // A wide, flat capture asked for 16384 pixels, beyond WebP's canvas: it comes out at the
    // largest output side instead of failing.
    FixtureOptions wide;
    // Requested at width 16384, the capture comes out 16000 wide with the aspect kept: 16 × 16000
    // / 1024 = 250.
    wide.captureRect = Rect(0, 0, 1024, 16);
    wide.frameTimes = testing::uniformFrameTimes(2, 10);
    const Recording wideRecording = testing::makeRecording(folder / "wide.tamso", wide);
    RecordingRenderer::renderWebP(wideRecording, testing::fixtureCamera, webPOptions(10, 16384), folder / "wide.webp");
    const std::string info = toolReport("webpmux -info", folder / "wide.webp");
    EXPECT_NE(info.find("Canvas size: 16000 x 250"), std::string::npos) << info;

    // The file system's own error when the file cannot be made.
    const Recording recording = testing::makeRecording(folder / "r.tamso");
    // The parent folder does not exist; the filesystem_error propagates unchanged.
    EXPECT_THROW(RecordingRenderer::renderWebP(recording, testing::fixtureCamera, webPOptions(10),
                                               folder / "absent" / "out.webp"),
                 fs::filesystem_error);
}

// The file is written while frames are encoded: once it may grow no more, the render ends with
// the file system's error before the last frame and leaves neither the output nor a temporary file.
TEST(WebPRenderer, AWriteFailurePartwayEndsTheRenderAndLeavesNoFile) {
    TemporaryDirectory folder;
    FixtureOptions fixture;
    fixture.frameTimes = testing::uniformFrameTimes(20, 10);
    // The cursor crosses the canvas over two seconds, longer than the 20 frames at 10 fps, so no
    // two frames merge.
    fixture.cursorSamples = {{0, {120, 60}}, {2, {240, 150}}};  // every frame differs
    const Recording recording = testing::makeRecording(folder / "r.tamso", fixture);
    const fs::path outputFolder = folder / "out";
    fs::create_directories(outputFolder);

    // With SIGXFSZ ignored, going past the file-size limit makes the write fail with EFBIG instead
    // of killing the test process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    double lastFraction = 0;
    // Once progress passes half, the soft limit drops to 1 byte, so the next write of the
    // already-larger file fails.
    const auto stopGrowthHalfway = [&](const RecordingRenderer::Progress& progress) {
        lastFraction = progress.fraction;
        if (progress.fraction <= 0.5) return;
        rlimit tiny = saved;
        tiny.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    };
    try {
        RecordingRenderer::renderWebP(recording, camera, webPOptions(10), outputFolder / "out.webp", stopGrowthHalfway);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
        EXPECT_EQ(error.path1(), outputFolder / "out.webp");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    // Failing below 0.75 shows the error stopped the render before the encoder had asked for the
    // last frame.
    EXPECT_LT(lastFraction, 0.75) << "the encoder had not asked for every frame yet";
    EXPECT_TRUE(fs::is_empty(outputFolder));
}

TEST(WebPRenderer, CancellationBeforeDuringAndAfterEncoding) {
    TemporaryDirectory folder;
    FixtureOptions fixture;
    fixture.frameTimes = testing::uniformFrameTimes(4, 10);
    const Recording recording = testing::makeRecording(folder / "r.tamso", fixture);
    const auto options = webPOptions(10);

    // How many reports come before the final one, so that a stop can be asked at the last.
    std::size_t reportsBeforeTheEnd = 0;
    // A full, uncancelled run counts the reports below 1, so the last case can stop exactly at the
    // final one of them.
    RecordingRenderer::renderWebP(recording, testing::fixtureCamera, options, folder / "full.webp",
                                  [&](const auto& p) { reportsBeforeTheEnd += p.fraction < 1 ? 1 : 0; });
    ASSERT_GT(reportsBeforeTheEnd, 2u);

    struct Case { const char* name; std::size_t stopAtReport; };  // 0: before the render starts
    // Inside the first frame's encoding, and at the last report, after which the encoder finishes
    // with an output that must be released.
    for (const Case c : {Case{"before", 0}, Case{"inside a frame", 2}, Case{"at the end", reportsBeforeTheEnd}}) {
        std::stop_source stop;
        if (c.stopAtReport == 0) stop.request_stop();
        std::size_t seen = 0;
        const fs::path output = folder / "cancelled.webp";
        EXPECT_THROW(RecordingRenderer::renderWebP(
                         recording, testing::fixtureCamera, options, output,
                         [&](const auto& p) {
                             if (++seen == c.stopAtReport) stop.request_stop();
                             // A cancelled render never delivers the final 1.0 report.
                             EXPECT_LT(p.fraction, 1.0) << c.name;
                         },
                         stop.get_token()),
                     CancellationError)
            << c.name;
        // The count matches the stop point, so no report arrives after the stop is requested, and
        // none at all in the "before" case.
        EXPECT_EQ(seen, c.stopAtReport) << c.name;
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
}

}  // namespace
}  // namespace tamso
