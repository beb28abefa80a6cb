/*
 * Tests the GIF export of a recording: frame-delay rounding, files that ImageMagick's identify can
 * read, progress reports, the palette-size clamp, and the staged-frame path that hands frames to
 * an installable encoder backend. Each render goes through RecordingRenderer::renderGIF with a
 * fixture recording and the fixture camera. The encoder and quantizer registries are shared global
 * slots, so any test that installs its own backend first creates a RegistryGuard, which puts the
 * previous backends back when the test ends. The ImageMagick checks shell out to identify.
 */
#include "TamsoEncode/GIF/EncoderBackends.h"
#include "TamsoEncode/Render/RecordingRenderer.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;
using RenderError = RecordingRenderer::RenderError;

// "delay" of every frame as ImageMagick reads the file, in hundredths of a second.
std::vector<int> decodedDelays(const fs::path& gif) {
    // Each line of identify's output holds one frame's delay and becomes one integer via stoi;
    // stderr is discarded so that warnings cannot reach the parser.
    std::vector<int> delays;
    const std::string text = testing::commandOutput("identify -format '%T\\n' '" + gif.string() + "' 2>/dev/null");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        delays.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
    }
    return delays;
}

RecordingRenderer::GIFOptions gifOptions(double fps) {
    // Positional GIFOptions fields. The first is the output width, which later tests check as 160,
    // and the second is the frame rate. The other fields stay the same in every test unless a test
    // overrides them by name.
    return {160, fps, true, 17, 192, 87, std::nullopt, true};
}

// Restores both registries after a test that installs its own backend.
struct RegistryGuard {
    // Both members copy the current backends when the guard is constructed, so the guard must be
    // created before the test swaps in its own backend.
    std::shared_ptr<GIFAnimationBackend> gif = GIFAnimationBackendRegistry::shared();
    std::shared_ptr<QuantizerBackend> quantizer = QuantizerBackendRegistry::shared();
    ~RegistryGuard() {
        // shared() returns an assignable slot, so these assignments restore the backends even if
        // the test failed partway through.
        GIFAnimationBackendRegistry::shared() = gif;
        QuantizerBackendRegistry::shared() = quantizer;
    }
};

TEST(GIFRenderer, FrameDelays) {
    struct Case { double fps; int delay; };
    // The expected delays follow 100 / fps rounded, at least 2 and at most 65535. For example, 30
    // fps gives 3.33, so 3; 40 fps gives 2.5, so 3; 100 fps gives 1, raised to 2; 0.001 fps gives
    // 100000, held at 65535.
    for (const Case c : {Case{30, 3}, Case{60, 2}, Case{100, 2}, Case{10, 10}, Case{20, 5}, Case{40, 3}, Case{0.001, 65535}})
        EXPECT_EQ(RecordingRenderer::gifFrameDelay(c.fps), c.delay) << c.fps;
}

TEST(GIFRenderer, WritesAGIFThatImageMagickReads) {
    TemporaryDirectory folder;
    FixtureOptions options;
    // The fixture here is 160 × 120 pixels, which the identify check on frame [0] below confirms.
    options.frameTimes = testing::uniformFrameTimes(20, 20);
    options.clicks = {{0.3, {150, 100}, RecordingEvents::Click::Button::left}};
    options.cursorSamples = {{0, {120, 60}}, {1, {240, 150}}};
    const Recording recording = testing::makeRecording(folder / "r.tamso", options);

    for (double fps : {20.0, 30.0}) {
        const fs::path gif = folder / ("out-" + std::to_string(int(fps)) + ".gif");
        std::vector<RecordingRenderer::Progress> reports;
        const std::int64_t bytes = RecordingRenderer::renderGIF(recording, testing::fixtureCamera, gifOptions(fps), gif,
                                                                [&](const auto& p) { reports.push_back(p); });
        // The byte count the renderer returns must equal the size of the finished file on disk.
        EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(gif)));
        EXPECT_EQ(testing::commandOutput("identify -format '%m %w %h\\n' '" + gif.string() + "[0]'"), "GIF 160 120\n");
        const auto delays = decodedDelays(gif);
        ASSERT_FALSE(delays.empty());
        const int delay = RecordingRenderer::gifFrameDelay(fps);
        int total = 0;
        for (int d : delays) {
            // Identical consecutive frames are merged by adding their delays, so every decoded
            // delay is a whole multiple of one frame's delay.
            EXPECT_EQ(d % delay, 0) << fps;
            total += d;
        }
        EXPECT_EQ(total, delay * int(fps));  // 1 s of frames: identical ones only lengthen a delay
        ASSERT_FALSE(reports.empty());
        EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
        EXPECT_EQ(reports.back().bytesSoFar, bytes - 1);  // the trailer comes after the last report
        // Progress fractions must never go backwards across the whole render.
        for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
    }
}

TEST(GIFRenderer, OneFrameRecordingAndFrozenAnimation) {
    TemporaryDirectory folder;
    FixtureOptions single;
    single.frameTimes = {0};
    single.duration = 0.05;
    const Recording one = testing::makeRecording(folder / "one.tamso", single);
    RecordingRenderer::renderGIF(one, testing::fixtureCamera, gifOptions(20), folder / "one.gif");
    // A single frame at 20 fps lasts 100 / 20 = 5 hundredths of a second.
    EXPECT_EQ(decodedDelays(folder / "one.gif"), std::vector<int>{5});

    FixtureOptions moving;
    moving.frameTimes = testing::uniformFrameTimes(10, 10);
    const Recording recording = testing::makeRecording(folder / "moving.tamso", moving);
    auto options = gifOptions(10);
    options.stickyThreshold = 3 * 255 * 255;  // every pixel keeps its first index
    RecordingRenderer::renderGIF(recording, testing::fixtureCamera, options, folder / "frozen.gif");
    // With every index frozen, all ten frames come out identical and merge into one frame: 10
    // frames × 10 hundredths = 100.
    EXPECT_EQ(decodedDelays(folder / "frozen.gif"), std::vector<int>{100});
    options.stickyThreshold = 0;
    RecordingRenderer::renderGIF(recording, testing::fixtureCamera, options, folder / "moving.gif");
    // With a threshold of 0 the moving pattern changes pixels every frame, so more than five
    // distinct frames must survive the merging.
    EXPECT_GT(decodedDelays(folder / "moving.gif").size(), 5u);
}

// Records the palette size asked for and how often the first pass reported.
class CountingQuantizerBackend : public QuantizerBackend {
public:
    // Logs each requested palette size, then builds the real quantizer, so the render itself
    // proceeds normally.
    std::unique_ptr<PreparedQuantizer> makeQuantizer(std::span<const std::uint32_t> samples, int maxColors) const override {
        asked.push_back(maxColors);
        return SwiftQuantizerBackend().makeQuantizer(samples, maxColors);
    }
    // Mutable because makeQuantizer is a const override that still has to append to this log.
    mutable std::vector<int> asked;
};

TEST(GIFRenderer, PaletteSizeClampAndClickFramesSampled) {
    RegistryGuard guard;
    auto backend = std::make_shared<CountingQuantizerBackend>();
    QuantizerBackendRegistry::shared() = backend;

    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(10, 10);
    // At 10 fps: frame ceil(6.5) = 7 is a click frame; a click before the first frame adds none.
    options.clicks = {{-0.2, {110, 60}, RecordingEvents::Click::Button::left},
                      {0.65, {150, 100}, RecordingEvents::Click::Button::right}};
    const Recording recording = testing::makeRecording(folder / "r.tamso", options);

    // maxColors of 1 and 300 lie on either side of the allowed range, so both ends of the clamp
    // get checked.
    for (std::int64_t maxColors : {1, 300}) {
        auto gif = gifOptions(10);
        gif.maxColors = maxColors;
        std::vector<double> firstPass;
        RecordingRenderer::renderGIF(recording, testing::fixtureCamera, gif, folder / "out.gif", [&](const auto& p) {
            // First-pass reports are those made before any byte is written, with fractions no
            // greater than 0.3; the filter keeps only those.
            if (p.fraction <= 0.3 && !p.bytesSoFar) firstPass.push_back(p.fraction);
        });
        // Only three reports occur in the first pass out of ten frames, so just a few frames are
        // sampled for the palette, and one of them is tied to the click frame at 0.65 s.
        EXPECT_EQ(firstPass, (std::vector<double>{0.3 * 1 / 10, 0.3 * 7 / 10, 0.3 * 8 / 10}));
    }
    // One quantizer per render, with the requested size clamped: 1 is raised to 2 and 300 is
    // lowered to 255.
    EXPECT_EQ(backend->asked, (std::vector<int>{2, 255}));
}

// A stand-in encoder that reads the staged frames in a scripted way.
class ScriptedGIFBackend : public GIFAnimationBackend {
public:
    // How many times encodeAnimation asks for each staged frame; the renderer must serve repeated
    // reads of the same index.
    int readsPerFrame = 1;
    // When set, every .rgba file in folder is cut to 10 bytes before any frame is read, which
    // makes the renderer's frame reader fail.
    bool truncateFirst = false;
    fs::path folder;
    std::vector<std::vector<std::uint8_t>> framesRead;

    void encodeAnimation(int width, int height, int frameCount, int delay, const FrameReader& readFrame,
                         const ByteWriter& write) override {
        // Records the arguments so the test can check what the renderer passed in.
        this->width = width, this->height = height, this->frameCount = frameCount, this->delay = delay;
        if (truncateFirst)
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".rgba") fs::resize_file(entry.path(), 10);
        // The output is always 6 header bytes plus 1 trailer byte, 7 bytes in all, whatever the
        // frames hold.
        static constexpr std::uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a'}, trailer[] = {0x3B};
        write(head);
        for (int i = 0; i < frameCount; ++i)
            for (int r = 0; r < readsPerFrame; ++r) framesRead.push_back(readFrame(i));
        write(trailer);
    }
    int width = 0, height = 0, frameCount = 0, delay = 0;
};

TEST(GIFRenderer, BackendPathStagesFramesAndReportsReads) {
    RegistryGuard guard;
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(8, 10);
    const Recording recording = testing::makeRecording(folder / "r.tamso", options);
    // The output goes in a folder of its own so that the check at the end can see whatever files
    // the render leaves beside it.
    const fs::path output = folder / "out" / "b.gif";
    fs::create_directories(output.parent_path());

    for (int readsPerFrame : {1, 2}) {
        auto backend = std::make_shared<ScriptedGIFBackend>();
        backend->readsPerFrame = readsPerFrame;
        GIFAnimationBackendRegistry::shared() = backend;
        std::vector<RecordingRenderer::Progress> reports;
        const auto bytes = RecordingRenderer::renderGIF(recording, testing::fixtureCamera, gifOptions(10), output,
                                                        [&](const auto& p) { reports.push_back(p); });
        EXPECT_EQ(bytes, 7);
        EXPECT_EQ(fs::file_size(output), 7u);
        EXPECT_EQ(backend->frameCount, 8);
        // 10 fps gives a delay of 100 / 10 = 10 hundredths.
        EXPECT_EQ(backend->delay, 10);
        EXPECT_EQ(backend->width, 160);
        ASSERT_EQ(backend->framesRead.size(), 8u * readsPerFrame);
        // Frames come back as R, G, B, A with opaque alpha.
        const auto& first = backend->framesRead.front();
        ASSERT_EQ(first.size(), 160u * 120 * 4);
        EXPECT_EQ(first[3], 255);
        // The checks use the alpha of the top-left pixel and of the centre pixel (80, 60) of the
        // 160 × 120 frame.
        EXPECT_EQ(first[(60 * 160 + 80) * 4 + 3], 255);

        // Eight reports while frames are staged, one per frame read, and a final one carrying the
        // byte count.
        ASSERT_EQ(reports.size(), 8u + 8u * readsPerFrame + 1);
        // Staging fills the first half: the eighth report, at index 7, reaches 0.5.
        EXPECT_DOUBLE_EQ(reports[7].fraction, 0.5);
        // Each read then adds 0.25 / 8, so eight reads end at 0.75.
        EXPECT_DOUBLE_EQ(reports[9].fraction - reports[8].fraction, 0.25 / 8);
        // Sixteen reads would reach 0.5 + 16 × 0.03125 = 1.0, yet the report before the last stays
        // at 0.99, so reads never report completion; only the final report does.
        EXPECT_NEAR(reports[reports.size() - 2].fraction, readsPerFrame == 1 ? 0.75 : 0.99, 1e-12);
        EXPECT_EQ(reports.back(), (RecordingRenderer::Progress{1.0, 7}));
        // Only the GIF remains in the output folder, so the staged frame files written beside it
        // have been removed.
        for (const auto& entry : fs::directory_iterator(output.parent_path()))
            EXPECT_EQ(entry.path().filename(), "b.gif");
    }
}

TEST(GIFRenderer, BackendPathFailuresCleanUp) {
    RegistryGuard guard;
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(4, 10);
    const Recording recording = testing::makeRecording(folder / "r.tamso", options);
    const fs::path outputFolder = folder / "out";
    fs::create_directories(outputFolder);

    auto backend = std::make_shared<ScriptedGIFBackend>();
    backend->truncateFirst = true;
    // The staged .rgba files are written into the output's folder, so the backend truncates them
    // there.
    backend->folder = outputFolder;
    GIFAnimationBackendRegistry::shared() = backend;
    try {
        RecordingRenderer::renderGIF(recording, testing::fixtureCamera, gifOptions(10), outputFolder / "t.gif");
        FAIL();
    } catch (const RenderError& error) {
        // The renderer wraps the short read in a RenderError whose message starts with "Rendering
        // failed:".
        EXPECT_STREQ(error.what(), "Rendering failed: Incomplete temporary GIF frame");
    }
    // After the failure, both the staged frames and the partial GIF are gone.
    EXPECT_TRUE(fs::is_empty(outputFolder));

    try {
        // Frames are staged beside the output, so a missing parent folder fails before the encoder
        // runs.
        RecordingRenderer::renderGIF(recording, testing::fixtureCamera, gifOptions(10), folder / "missing" / "t.gif");
        FAIL();
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::writerFailed("Cannot create temporary GIF frames"));
    }
}

}  // namespace
}  // namespace tamso
