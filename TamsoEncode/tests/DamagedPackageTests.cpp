// Damaged Recording packages on disk, exported as the export window would: a damaged package
// fails with a clear error or exports what can be read, and never reports an empty file as done.
#include "TamsoEncode/Export/Exporter.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/EngineLog.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;
using RenderError = RecordingRenderer::RenderError;

// Each export test below runs through these three formats in turn.
const ExportFormat allFormats[] = {ExportFormat::gif, ExportFormat::mp4, ExportFormat::webp};

// What the engine reported through its log sink, in order.
std::vector<std::string>& engineReports() {
    // Shared by every test; the test that reads it clears it before its export.
    static std::vector<std::string> reports;
    return reports;
}

void keepEngineReport(std::string_view message) { engineReports().emplace_back(message); }

ExportIntent intent(ExportFormat format) {
    // The same settings for every export; only the format varies.
    return ExportIntent(format, 0.3, true, CursorTreatment::actual, std::nullopt, true);
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    // Binary and truncating, so the file ends up holding exactly these bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The files an export left in the workspace, under any name.
std::vector<fs::path> filesIn(const fs::path& workspace) {
    std::vector<fs::path> files;
    // With an error code a missing workspace yields an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(workspace, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

std::string probe(const fs::path& file, const std::string& entries) {
    // Counts the decoded frames of the first video stream and prints the requested fields as bare
    // comma-separated values; stderr is merged so a decoder's error shows in the checked text.
    return testing::commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                  " -of csv=p=0 '" + file.string() + "' 2>&1");
}

Recording twentyFrames(const TemporaryDirectory& folder) {
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(20, 10);
    options.clicks = {{0.5, {150, 100}, RecordingEvents::Click::Button::left}};
    options.cursorSamples = {{0, {120, 70}}, {1.5, {220, 150}}};
    return testing::makeRecording(folder / "r.tamso", options);
}

TEST(DamagedMovie, AnUnknownCodecIsARenderFailure) {
    TemporaryDirectory folder;
    const Recording recording = twentyFrames(folder);
    std::string movie = testing::fileContents(recording.movieURL);
    // Overwrites the movie's codec tag so no decoder recognises the stream.
    const auto tag = movie.find("hvc1");
    ASSERT_NE(tag, std::string::npos);
    movie.replace(tag, 4, "zzzz");
    writeBytes(recording.movieURL, movie);

    for (const ExportFormat format : allFormats) {
        Exporter exporter(folder / "workspace", std::nullopt);
        try {
            exporter.exportRecording(recording, intent(format));
            // Reaching here means the export returned instead of throwing.
            FAIL() << fileExtension(format) << " exported";
        } catch (const RenderError& error) {
            EXPECT_EQ(error.kind(), RenderError::Case::writerFailed) << fileExtension(format);
            // FFmpeg's code stays in the message: a report of it names the failure exactly.
            EXPECT_TRUE(std::regex_match(error.what(), std::regex("Rendering failed: .+ \\(error -[0-9]+\\)")))
                << error.what();
        }
    }
}

TEST(DamagedMovie, ADamagedTailExportsWhatCanBeRead) {
    TemporaryDirectory folder;
    const Recording recording = twentyFrames(folder);
    // Scramble the second half of the frame data: the decoder fails part-way through.
    std::string movie = testing::fileContents(recording.movieURL);
    // The media data box must come before the index box for the scrambling below to leave the
    // index intact.
    const auto data = movie.find("mdat");
    const auto index = movie.find("moov");
    ASSERT_LT(data, index);
    // From midway through the media data, every seventh byte is XORed with a fixed mask, stopping
    // 8 bytes short of the index box.
    for (auto at = data + (index - data) / 2; at + 8 < index; at += 7) movie[at] = static_cast<char>(movie[at] ^ 0x5a);
    writeBytes(recording.movieURL, movie);

    for (const ExportFormat format : allFormats) {
        Exporter exporter(folder / "workspace", std::nullopt);
        engineReports().clear();
        // The sink is set only around the export and cleared at once, so later tests log nowhere
        // near this list.
        setEngineLogSink(keepEngineReport);
        const Export done = exporter.exportRecording(recording, intent(format));
        setEngineLogSink(nullptr);
        EXPECT_GT(done.bytes, 0) << fileExtension(format);
        // The export succeeds, so only the log tells that the movie was cut short.
        ASSERT_FALSE(engineReports().empty()) << fileExtension(format);
        EXPECT_TRUE(engineReports().front().starts_with("The movie ends early, after frame ")) << engineReports().front();
        const std::string width = std::to_string(static_cast<int>(done.specification.pixelSize.width));
        // WebP's canvas width is read with webpmux, the other formats' stream width with ffprobe;
        // the right width shows a decoder opened the file.
        if (format == ExportFormat::webp) {
            const std::string info = testing::commandOutput("webpmux -info '" + done.url.string() + "'");
            EXPECT_NE(info.find("Canvas size: " + width + " x"), std::string::npos) << info;
        } else {
            const std::string stream = probe(done.url, "stream=width,nb_read_frames");
            EXPECT_TRUE(stream.starts_with(width + ",")) << stream;
        }
    }
}

TEST(DamagedMovie, AMovieWithNoFrameInTheRecordingIsAnEmptyRecording) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {10, 10.1, 10.2};  // every frame after the recording's end
    options.duration = 2;
    const Recording recording = testing::makeRecording(folder / "late.tamso", options);

    for (const ExportFormat format : {ExportFormat::gif, ExportFormat::mp4}) {
        // One workspace per format, so the emptiness check sees only that format's leftovers.
        const fs::path workspace = folder / ("workspace-" + std::string(fileExtension(format)));
        Exporter exporter(workspace, std::nullopt);
        try {
            exporter.exportRecording(recording, intent(format));
            FAIL() << fileExtension(format) << " exported";
        } catch (const RenderError& error) {
            EXPECT_EQ(error, RenderError::emptyRecording()) << error.what();
        }
        // A failed export leaves no file behind, partial or empty.
        EXPECT_TRUE(filesIn(workspace).empty()) << fileExtension(format);
    }
}

TEST(ExtremeShapes, AThinCaptureExportsFilesThatDecodersOpen) {
    TemporaryDirectory folder;
    FixtureOptions options;
    // A capture 1 point wide and 30000 high; the export must come out 2 by 16000 pixels.
    options.captureRect = Rect(0, 0, 1, 30000);
    options.movieWidth = 16;
    options.movieHeight = 480;
    options.frameTimes = testing::uniformFrameTimes(3, 10);
    const Recording recording = testing::makeRecording(folder / "thin.tamso", options);

    for (const ExportFormat format : allFormats) {
        Exporter exporter(folder / "workspace", std::nullopt);
        const Export done = exporter.exportRecording(recording, intent(format));
        EXPECT_EQ(done.specification.pixelSize, (Size{2, 16000})) << fileExtension(format);
        // ImageMagick's identify prints width and height; stderr is merged so a failure to open
        // shows in the text.
        const std::string size = testing::commandOutput("identify -format '%w %h\\n' '" + done.url.string() + "' 2>&1");
        EXPECT_TRUE(size.starts_with("2 16000\n")) << fileExtension(format) << ": " << size;
    }
}

// Collapses every outcome to one string: the message for invalid events, a marked message for any
// other error, and "opened" when opening succeeds.
std::string reasonOpening(const fs::path& package) {
    try {
        Recording::open(package);
    } catch (const RecordingError& error) {
        if (error.kind() == RecordingError::Case::invalidEvents) return error.what();
        return std::string("another error: ") + error.what();
    }
    return "opened";
}

TEST(DamagedEvents, OnlyABoundedRegularFileIsRead) {
    TemporaryDirectory folder;
    const Recording recording = twentyFrames(folder);
    const fs::path events = recording.url / "events.json";
    const std::string prefix = "The recording's interaction data is invalid: The file \u201Cevents.json\u201D";
    const std::string stored = testing::fileContents(events);

    fs::remove(events);
    // A link to /dev/zero, a file that never ends.
    fs::create_symlink("/dev/zero", events);
    EXPECT_EQ(reasonOpening(recording.url), prefix + " couldn\u2019t be read: it is not a regular file.");
    fs::remove(events);
    ASSERT_EQ(::mkfifo(events.c_str(), 0600), 0);  // would block the export for ever
    EXPECT_EQ(reasonOpening(recording.url), prefix + " couldn\u2019t be read: it is not a regular file.");
    // More than a recording of two seconds needs, and more than any recording needs (unread).
    const std::string tooLarge = prefix + " couldn\u2019t be read: it is larger than a recording of its length needs.";
    fs::remove(events);
    // Appends 65 MiB of spaces to the stored events.
    writeBytes(events, stored + std::string(65 << 20, ' '));
    EXPECT_EQ(reasonOpening(recording.url), tooLarge);
    // One byte past the limit for 86400 seconds, the longest duration the next test accepts.
    fs::resize_file(events, eventsSizeLimit(86400) + 1);
    EXPECT_EQ(reasonOpening(recording.url), tooLarge);
    // A syntax error found while reading the file says where it lies.
    writeBytes(events, "{\n\"version\": 1,\n\"clicks\": [x");
    EXPECT_EQ(reasonOpening(recording.url),
              "The recording's interaction data is invalid: The data couldn\u2019t be read because it isn\u2019t in "
              "the correct format. (Invalid JSON at line 3, column 12.)");
}

TEST(DamagedEvents, AbsurdGeometryAndTimesAreRefused) {
    TemporaryDirectory folder;
    const Recording recording = twentyFrames(folder);
    const std::string invalid = "The recording's interaction data is invalid: ";
    struct Case {
        const char* what;
        std::function<void(RecordingEvents&)> damage;
        std::string reason;
    };
    const Case cases[] = {
        {"a day and a second", [](RecordingEvents& e) { e.stopTime = e.firstFrameTime + 86401; }, "The recording duration is invalid."},
        {"1e300 wide", [](RecordingEvents& e) { e.captureRect.size.width = 1e300; }, "The capture geometry is invalid."},
        {"1e-300 points", [](RecordingEvents& e) { e.captureRect.size = {1e-300, 1e-300}; }, "The capture geometry is invalid."},
        {"-2^63 high", [](RecordingEvents& e) { e.captureRect.size.height = -9.223372036854775808e18; }, "The capture geometry is invalid."},
        {"origin at -2^63", [](RecordingEvents& e) { e.captureRect.origin.x = -9.223372036854775808e18; }, "The capture geometry is invalid."},
        {"a scale of 1e200", [](RecordingEvents& e) { e.pointPixelScale = 1e200; }, "The capture geometry is invalid."},
        {"a sample at 1e300 points", [](RecordingEvents& e) { e.cursorSamples.back().location.x = 1e300; }, "The interaction stream is invalid."},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so every case damages only its own field.
        RecordingEvents events = recording.events;
        c.damage(events);
        events.write(recording.url / "events.json");
        EXPECT_EQ(reasonOpening(recording.url), invalid + c.reason) << c.what;
    }
}

TEST(DamagedEvents, ASampleFarBeyondTheEndCostsNothing) {
    // The pointer's path is as long as its last sample; only the recording's part is simulated.
    TemporaryDirectory folder;
    const Recording recorded = twentyFrames(folder);
    RecordingEvents events = recorded.events;
    // A last sample a million seconds after the first frame, far past the recording's end.
    events.cursorSamples.push_back({events.firstFrameTime + 1e6, {150, 100}});
    events.write(recorded.url / "events.json");
    // Reopened so the export reads the rewritten events.
    const Recording recording = Recording::open(recorded.url);
    Exporter exporter(folder / "workspace", std::nullopt);
    const Export done = exporter.exportRecording(recording, intent(ExportFormat::gif));
    EXPECT_GT(done.bytes, 0);
}

}  // namespace
}  // namespace tamso
