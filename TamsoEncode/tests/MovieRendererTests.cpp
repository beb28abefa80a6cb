/*
 * Checks that renderMovie writes an H.264 file whose size, frame stamps, progress reports and bit
 * rate match what was asked, and that movieEncoderThreads picks the expected thread counts. Each
 * movie test builds a synthetic recording in a temporary folder with the fixture helpers and
 * renders it through fixtureCamera. It then reads the result back with ffprobe, run as a shell
 * command, so these tests need ffprobe on the command path.
 */
#include "TamsoEncode/Render/RecordingRenderer.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;

// Asks ffprobe for the pts_time of every frame of the first video stream; csv=p=0 prints bare
// values one per line, and blank lines are skipped before std::stod parses the rest.
std::vector<double> framePresentationTimes(const fs::path& movie) {
    std::istringstream lines(testing::commandOutput("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                                 movie.string() + "'"));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

RecordingRenderer::Options movieOptions(double fps, std::int64_t bitRate = 1'000'000) {
    return {320, fps, bitRate, std::nullopt, true};
}

TEST(MovieRenderer, H264AtThePlannedSizeWithExactStamps) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.captureRect = Rect(0, 0, 320, 200);
    options.frameTimes = testing::uniformFrameTimes(40, 20);
    const Recording recording = testing::makeRecording(folder / "r.tamso", options);
    const fs::path movie = folder / "out.mp4";
    // Leaves stale content at the target path, so the size check below only passes if renderMovie
    // replaces the file rather than appending to it.
    std::ofstream(movie) << "an older file";

    std::vector<RecordingRenderer::Progress> reports;
    const std::int64_t bytes = RecordingRenderer::renderMovie(recording, testing::fixtureCamera, movieOptions(30),
                                                              movie, [&](const auto& p) { reports.push_back(p); });
    // The returned count must be the exact byte size of the finished file on disk.
    EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(movie)));
    EXPECT_EQ(testing::commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                  movie.string() + "'"),
              "h264,320,200\n");
    const auto times = framePresentationTimes(movie);
    ASSERT_EQ(times.size(), 60u);
    EXPECT_NEAR(times[45], 1.5, 1e-6);
    // Each stamp is exactly i/30 s: i × 20 is already whole, so the rounding changes nothing, and
    // frame 45 falls at 45/30 = 1.5.
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], std::round(i * 20.0) / 600, 1e-6) << i;

    ASSERT_EQ(reports.size(), 60u);
    EXPECT_DOUBLE_EQ(reports.front().fraction, 1.0 / 60);
    EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
    // One report per output frame with fraction k/60 for the k-th; only reports 0, 10, 20, 30, 40
    // and 50 carry a byte count.
    for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i].bytesSoFar.has_value(), i % 10 == 0) << i;
}

TEST(MovieRenderer, FramesThatComposeToNothingLeaveGaps) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {0.1, 0.2, 0.3};  // nothing to show at output times 0, 1/30, 2/30
    options.duration = 0.4;
    const Recording recording = testing::makeRecording(folder / "late.tamso", options);
    RecordingRenderer::renderMovie(recording, testing::fixtureCamera, movieOptions(30), folder / "gap.mp4");
    // Output slots 0 to 2 have no recording frame yet and are left out rather than filled, so the
    // stream starts at slot 3 (0.1 s); the 0.4 s duration ends it at slot 11, since 12/30 is
    // already 0.4.
    const auto times = framePresentationTimes(folder / "gap.mp4");
    ASSERT_EQ(times.size(), 9u);  // output frames 3 … 11
    EXPECT_NEAR(times.front(), 0.1, 1e-6);
    EXPECT_NEAR(times.back(), 11.0 / 30, 1e-3);
}

TEST(MovieRenderer, EncoderThreadsAreTheEncodersOwnChoiceUpToTwelve) {
    struct Case {
        int height;
        unsigned cores;
        int threads;
    };
    // Zero cores is treated like one; at 1080 rows the count grows with the cores but stops at 12,
    // and smaller heights cap it lower (7 at 240 rows, 1 at 16) however many cores there are.
    for (const Case c : {Case{1080, 8, 12}, Case{1080, 32, 12}, Case{1080, 4, 6}, Case{1080, 1, 1},
                         Case{1080, 0, 1}, Case{240, 8, 7}, Case{240, 32, 7}, Case{16, 8, 1}})
        EXPECT_EQ(RecordingRenderer::movieEncoderThreads(c.height, c.cores), c.threads) << c.height << " " << c.cores;
}

TEST(MovieRenderer, BitRateNearTheRequestedOne) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.captureRect = Rect(0, 0, 320, 240);
    options.frameTimes = testing::uniformFrameTimes(90, 30);
    options.paint = [](BGRAImage& image, int index, double) {
        // Noise-like content that needs every bit it is given.
        std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(index);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            // A linear congruential step seeded per frame index, so every frame differs; every
            // fourth byte (alpha) stays 255 and only its top 8 bits fill the colour bytes.
            state = state * 1664525u + 1013904223u;
            image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(state >> 24);
        }
    };
    const Recording recording = testing::makeRecording(folder / "noise.tamso", options);
    const std::int64_t bytes = RecordingRenderer::renderMovie(recording, testing::fixtureCamera,
                                                              movieOptions(30, 600'000), folder / "noise.mp4");
    // Bytes to bits over the 3 s the test takes the recording to span; 225,000 bytes would give
    // 600,000 bit/s, and the band accepts 360,000 to 840,000.
    const double bitsPerSecond = bytes * 8.0 / 3.0;
    EXPECT_GT(bitsPerSecond, 600'000 * 0.6);
    EXPECT_LT(bitsPerSecond, 600'000 * 1.4);
}

}  // namespace
}  // namespace tamso
