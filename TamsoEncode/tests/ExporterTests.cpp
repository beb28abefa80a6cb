/*
 * Drives the Exporter end to end, covering byte estimates and specifications per format and the
 * highest quality, in hundredths, whose estimate fits a byte limit. It also covers exports written
 * into a fresh private folder per call under the workspace, and the size model learning from each
 * rendered GIF. Estimates use only the recording's pixel size and duration, so numbersOnly builds
 * a package whose movie is placeholder text. Tests that render use smallRecording, a real fixture
 * with a click and pointer samples. One Exporter instance is reused across calls, which lets a
 * later estimate reflect an earlier export.
 */
#include "TamsoEncode/Export/Exporter.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;

// Builds an intent with fixed flags and the actual cursor size, so only the format, quality and
// resolution vary.
ExportIntent intent(ExportFormat format, double quality = 0.5,
                    std::optional<ExportResolution> resolution = std::nullopt) {
    return ExportIntent(format, quality, true, CursorTreatment::actual, resolution, true);
}

// A package whose numbers matter but whose movie is never read.
Recording numbersOnly(const TemporaryDirectory& folder, double width, double height, double seconds) {
    const fs::path package = folder / "numbers.tamso";
    fs::create_directories(package);
    std::ofstream(package / "raw.mov") << "movie";
    RecordingEvents events;
    events.firstFrameTime = 100;
    events.stopTime = 100 + seconds;
    // The capture rectangle is in points and pointPixelScale is 2, so halving the width and height
    // yields a width × height pixel source. The duration is stopTime − firstFrameTime = seconds.
    events.captureRect = Rect(0, 0, width / 2, height / 2);
    events.pointPixelScale = 2;
    events.write(package / "events.json");
    return Recording::open(package);
}

Recording smallRecording(const TemporaryDirectory& folder, const std::string& name = "small.tamso") {
    FixtureOptions options;
    // Ten frames at 10 per second, one left click and two pointer samples.
    options.frameTimes = testing::uniformFrameTimes(10, 10);
    options.clicks = {{0.4, {150, 100}, RecordingEvents::Click::Button::left}};
    options.cursorSamples = {{0, {120, 70}}, {1, {220, 150}}};
    return testing::makeRecording(folder / name, options);
}

TEST(Exporter, EstimatesFollowThePresets) {
    TemporaryDirectory folder;
    const Recording big = numbersOnly(folder, 2880, 1800, 10);
    Exporter exporter(folder / "workspace", std::nullopt);

    // 2880×1800 at quality 0.5 gives 768×480 at 20 fps for 10 s, the same 4792320 bytes the preset
    // table predicts.
    const ExportEstimate gif = exporter.estimate(big, intent(ExportFormat::gif));
    EXPECT_EQ(gif.bytes, 4792320);
    EXPECT_EQ(gif.specification, (ExportSpecification{{768, 480}, 20, 10}));

    const ExportEstimate movie = exporter.estimate(big, intent(ExportFormat::mp4));
    EXPECT_EQ(movie.bytes, 3212553);  // 2570043 bit/s × 10 s / 8, truncated
    EXPECT_EQ(movie.specification, (ExportSpecification{{1252, 782}, 30, 10}));

    // WebP gets a specification but no byte estimate, and so no fitting quality either.
    const ExportEstimate webp = exporter.estimate(big, intent(ExportFormat::webp));
    EXPECT_FALSE(webp.bytes.has_value());
    EXPECT_EQ(webp.specification.pixelSize, (Size{768, 480}));
    EXPECT_GT(webp.specification.frameRate, 0);
    EXPECT_EQ(webp.specification.duration, 10);
    EXPECT_FALSE(exporter.qualityFitting(10'000'000, big, intent(ExportFormat::webp)).has_value());
    EXPECT_FALSE(fs::exists(folder / "workspace"));  // nothing is created before an export
}

TEST(Exporter, QualityFittingAnswersInHundredths) {
    TemporaryDirectory folder;
    Exporter exporter(folder / "workspace", std::nullopt);
    const Recording shortSmall = numbersOnly(folder, 640, 400, 2);
    // A two-second 640×400 recording fits 10 MB even at the top quality, so the answer is 1
    // regardless of the intent's own 0.1.
    EXPECT_EQ(exporter.qualityFitting(10'000'000, shortSmall, intent(ExportFormat::gif, 0.1)), 1.0);

    TemporaryDirectory other;
    const Recording huge = numbersOnly(other, 5120, 2880, 3600);
    // An hour of 5120×2880 exceeds the limit even at quality 0, which yields nullopt.
    EXPECT_FALSE(exporter.qualityFitting(10'000'000, huge, intent(ExportFormat::gif)).has_value());

    TemporaryDirectory third;
    const Recording medium = numbersOnly(third, 2880, 1800, 30);
    for (auto format : {ExportFormat::gif, ExportFormat::mp4}) {
        for (std::int64_t limit : {2'000'000, 10'000'000, 40'000'000}) {
            const auto quality = exporter.qualityFitting(limit, medium, intent(format));
            // GIF and MP4 estimates always carry bytes here. A quality fits when its estimate is
            // within 88% of the limit, the margin these checks expect qualityFitting to apply.
            const auto fits = [&](double q) { return *exporter.estimate(medium, intent(format, q)).bytes <= limit * 0.88; };
            // nullopt must mean that even quality 0 does not fit.
            if (!quality) {
                EXPECT_FALSE(fits(0)) << limit;
                continue;
            }
            const double hundredths = *quality * 100;
            EXPECT_EQ(hundredths, std::round(hundredths));
            // The answer fits and the next step up does not.
            EXPECT_TRUE(fits(*quality));
            // At quality 1 there is no step up to test.
            if (*quality < 1) {
                EXPECT_FALSE(fits(std::round(hundredths + 1) / 100));
            }
        }
    }
}

TEST(Exporter, ExportsIntoFreshFoldersAndLearnsGIFSizes) {
    TemporaryDirectory folder;
    const Recording recording = smallRecording(folder);
    Exporter exporter(folder / "workspace", std::nullopt);
    const ExportIntent gif = intent(ExportFormat::gif, 1.0);

    // This first estimate uses the default factor. After the export, the same estimate is learned
    // from the real file.
    const auto first = exporter.estimate(recording, gif);
    std::vector<ExportProgress> reports;
    const Export made = exporter.exportRecording(recording, gif, [&](const ExportProgress& p) { reports.push_back(p); });
    // The file is named after the package stem, with a Tamso- prefix and the format's extension.
    EXPECT_EQ(made.url.filename(), "Tamso-small.gif");
    EXPECT_EQ(made.format, ExportFormat::gif);
    EXPECT_EQ(made.bytes, static_cast<std::int64_t>(fs::file_size(made.url)));
    EXPECT_EQ(made.specification, first.specification);
    EXPECT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().fraction, 1.0);

    // The next prediction of the same settings reproduces the real size, up to truncation.
    const auto learned = *exporter.estimate(recording, gif).bytes;
    EXPECT_LE(std::abs(learned - made.bytes), 1);

    const Export again = exporter.exportRecording(recording, intent(ExportFormat::mp4));
    EXPECT_EQ(again.url.filename(), "Tamso-small.mp4");
    // Each export gets its own folder, even for the same recording.
    EXPECT_NE(again.url.parent_path(), made.url.parent_path());
    for (const auto& result : {made, again}) {
        EXPECT_EQ(result.url.parent_path().parent_path(), folder / "workspace");
        // Every export folder sits directly in the workspace, has a 36-character name and holds
        // exactly one file, the output.
        EXPECT_EQ(result.url.parent_path().filename().string().size(), 36u);
        EXPECT_EQ(std::distance(fs::directory_iterator(result.url.parent_path()), {}), 1);
        // Working copies, for the user only: an MP4 (written by FFmpeg) as much as a GIF.
        EXPECT_TRUE(isPrivateFolder(result.url.parent_path()));
        EXPECT_EQ(fs::status(result.url).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(isPrivateFolder(folder / "workspace"));
}

// Stopping once progress reports 1.0 throws CancellationError, but the rendered file has already
// been measured. The next estimate changes and matches that file within 1 byte.
TEST(Exporter, CancellationAfterTheRenderStillTeachesTheSizeModel) {
    TemporaryDirectory folder;
    const Recording recording = smallRecording(folder);
    Exporter exporter(folder / "workspace", std::nullopt);
    const ExportIntent gif = intent(ExportFormat::gif, 1.0);
    const auto before = *exporter.estimate(recording, gif).bytes;

    std::stop_source stop;
    EXPECT_THROW(exporter.exportRecording(recording, gif,
                                          [&](const ExportProgress& p) {
                                              if (p.fraction >= 1.0) stop.request_stop();
                                          },
                                          stop.get_token()),
                 CancellationError);
    const auto after = *exporter.estimate(recording, gif).bytes;
    EXPECT_NE(after, before);
    // The file stays where the render wrote it.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "workspace"))
        if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(std::abs(static_cast<std::int64_t>(fs::file_size(files[0])) - after), 1);

    std::stop_source early;
    early.request_stop();
    // A token that is already stopped makes the export throw, even with no progress callback.
    EXPECT_THROW(exporter.exportRecording(recording, gif, {}, early.get_token()), CancellationError);
}

TEST(Exporter, EstimatesAreAnsweredWhileAFileRenders) {
    TemporaryDirectory folder;
    const Recording recording = smallRecording(folder);
    Exporter exporter(folder / "workspace", std::nullopt);
    // Kept outside the callback: were the estimate blocked by the render, the callback returns
    // after the guard and the render, and with it the blocking, ends; the test then fails
    // instead of waiting forever in the future's destructor.
    std::future<ExportEstimate> estimate;
    bool asked = false;
    bool answered = false;
    // Only the first progress report starts the estimate, and later reports return at once.
    exporter.exportRecording(recording, intent(ExportFormat::gif), [&](const ExportProgress&) {
        if (asked) return;
        asked = true;
        estimate = std::async(std::launch::async, [&] { return exporter.estimate(recording, intent(ExportFormat::mp4)); });
        answered = estimate.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(answered) << "the estimate waited for the render";
}

}  // namespace
}  // namespace tamso
