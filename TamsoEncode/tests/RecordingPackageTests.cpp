/*
 * These tests cover recording packages: folders holding raw.mov and events.json, the checks
 * Recording::open runs on them, and the staging of a new capture before it is published. A package
 * is opened by path and fails with a RecordingError whose case and reason the tests compare
 * exactly. A capture is staged in a hidden sibling of its destination, where the movie is written.
 * publish then writes the events, checks the package and moves it into place without replacing
 * anything. After a publish or a discard, a second publish fails and a discard leaves the
 * published package alone.
 */
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Recording/StagedCapture.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Base events that every test changes: a duration of 130 - 100 = 30, an 800x600 rectangle at scale
// 2, and empty click and sample arrays.
RecordingEvents validEvents() {
    RecordingEvents events;
    events.firstFrameTime = 100;
    events.stopTime = 130;
    events.captureRect = Rect(0, 0, 800, 600);
    events.pointPixelScale = 2;
    return events;
}

void writeText(const fs::path& file, const std::string& text) {
    // The default open mode truncates, so each call replaces the file's whole content.
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A package folder with a non-empty (not necessarily decodable) movie and the given events.
fs::path handMadePackage(const TemporaryDirectory& folder, const std::string& eventsJSON) {
    const fs::path package = folder / "hand.tamso";
    fs::create_directories(package);
    writeText(package / "raw.mov", "not really a movie");
    writeText(package / "events.json", eventsJSON);
    return package;
}

// Returns the error thrown by open. If open succeeds, the test is marked failed and missingMovie
// is returned only so the function has a value to compare.
RecordingError openError(const fs::path& package) {
    try {
        Recording::open(package);
    } catch (const RecordingError& error) {
        return error;
    }
    ADD_FAILURE() << "opened " << package;
    return RecordingError::missingMovie();
}

// Matches the staging names checked in StagesAHiddenSiblingAndPublishes: a leading dot plus
// ".capture-". Tests use it to prove that no staging folder is left behind.
std::vector<std::string> hiddenStagingFolders(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.find(".capture-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Errors are equal only when both the case and the path match.
TEST(RecordingError, ComparesCaseAndPath) {
    EXPECT_EQ(RecordingError::notARecording("/a"), RecordingError::notARecording("/a"));
    EXPECT_FALSE(RecordingError::notARecording("/a") == RecordingError::notARecording("/b"));
}

// A missing path and a plain file are both notARecording. A raw.mov that is absent, zero bytes
// long or a folder is reported as missingMovie.
TEST(RecordingOpen, MissingFolderFileAndMovie) {
    TemporaryDirectory folder;
    EXPECT_EQ(openError(folder / "absent.tamso"), RecordingError::notARecording(folder / "absent.tamso"));
    writeText(folder / "file.tamso", "x");
    EXPECT_EQ(openError(folder / "file.tamso").kind(), RecordingError::Case::notARecording);

    const fs::path package = folder / "p.tamso";
    fs::create_directories(package);
    writeText(package / "events.json", validEvents().encoded());
    EXPECT_EQ(openError(package), RecordingError::missingMovie());
    writeText(package / "raw.mov", "");
    EXPECT_EQ(openError(package), RecordingError::missingMovie());
    fs::remove(package / "raw.mov");
    fs::create_directory(package / "raw.mov");
    EXPECT_EQ(openError(package), RecordingError::missingMovie());
}

// Missing events, truncated JSON, the NaN and Infinity literals (which JSON does not allow) and an
// array instead of an object all map to invalidEvents, with the fixed message prefix.
TEST(RecordingOpen, MissingOrBrokenEventsAreInvalidEvents) {
    TemporaryDirectory folder;
    const fs::path package = handMadePackage(folder, "");
    fs::remove(package / "events.json");
    EXPECT_EQ(openError(package).kind(), RecordingError::Case::invalidEvents);

    for (std::string broken : {std::string("{\"version\": 1"), std::string("{\"version\": NaN}"), std::string("[]"),
                               std::string("{\"firstFrameTime\": Infinity}")}) {
        writeText(package / "events.json", broken);
        const RecordingError error = openError(package);
        EXPECT_EQ(error.kind(), RecordingError::Case::invalidEvents) << broken;
        EXPECT_TRUE(std::string(error.what()).starts_with("The recording's interaction data is invalid: ")) << broken;
    }
}

// Checks run in the order version, duration, geometry, stream, and only the first failing check's
// reason is reported.
TEST(RecordingOpen, ValidationInOrderWithExactReasons) {
    const std::string duration = "The recording duration is invalid.";
    const std::string geometry = "The capture geometry is invalid.";
    const std::string stream = "The interaction stream is invalid.";
    struct Case {
        const char* name;
        std::function<void(RecordingEvents&)> change;
        std::string reason;  // empty: valid
    };
    // Cases marked valid show the limits: a negative width passes while zero fails, and equal
    // sample times pass, so times must not decrease but may repeat.
    const Case cases[] = {
        {"valid, empty arrays", [](auto&) {}, ""},
        {"stop equals first frame", [](auto& e) { e.stopTime = e.firstFrameTime; }, duration},
        {"stop before first frame", [](auto& e) { e.stopTime = 50; }, duration},
        {"zero width", [](auto& e) { e.captureRect.size.width = 0; }, geometry},
        {"negative width is a width", [](auto& e) { e.captureRect = Rect(800, 0, -800, 600); }, ""},
        {"zero scale", [](auto& e) { e.pointPixelScale = 0; }, geometry},
        {"geometry checked before stream",
         [](auto& e) {
             // Both the scale and the click order are broken here, yet the geometry reason wins.
             e.pointPixelScale = 0;
             e.clicks = {{2, {}, {}}, {1, {}, {}}};
         },
         geometry},
        {"clicks going back", [](auto& e) { e.clicks = {{2, {}, {}}, {1, {}, {}}}; }, stream},
        {"samples going back", [](auto& e) { e.cursorSamples = {{2, {}}, {1, {}}}; }, stream},
        {"equal times pass", [](auto& e) { e.cursorSamples = {{2, {}}, {2, {}}}; }, ""},
    };
    TemporaryDirectory folder;
    const fs::path package = handMadePackage(folder, "");
    for (const auto& c : cases) {
        RecordingEvents events = validEvents();
        c.change(events);
        writeText(package / "events.json", events.encoded());
        if (c.reason.empty()) {
            EXPECT_NO_THROW(Recording::open(package)) << c.name;
        } else {
            EXPECT_EQ(openError(package), RecordingError::invalidEvents(c.reason)) << c.name;
        }
    }

    RecordingEvents version2 = validEvents();
    version2.version = 2;
    version2.stopTime = 0;  // the version is checked first
    writeText(package / "events.json", version2.encoded());
    EXPECT_EQ(openError(package), RecordingError::unsupportedVersion(2));
    // The unsupported version number appears in the user-facing message.
    EXPECT_STREQ(openError(package).what(), "This recording uses unsupported format version 2.");
}

// Calls validate directly on values built in memory. The lambda returns the thrown reason, or an
// empty string if validation passed.
TEST(RecordingValidate, NonFiniteValuesThatJSONCannotCarry) {
    // Values decoded from elsewhere (or built in memory) can hold what JSON cannot.
    auto reason = [](RecordingEvents events) {
        try {
            validate(events);
        } catch (const RecordingError& error) {
            return error.reason();
        }
        return std::string();
    };
    RecordingEvents e = validEvents();
    // A NaN first-frame time fails the duration check, not a later one.
    e.firstFrameTime = NAN;
    EXPECT_EQ(reason(e), "The recording duration is invalid.");
    e = validEvents();
    e.captureRect.origin.x = INFINITY;
    EXPECT_EQ(reason(e), "The capture geometry is invalid.");
    e = validEvents();
    // A NaN time after a valid one breaks the stream check, as a time going back would.
    e.clicks = {{1, {}, {}}, {NAN, {}, {}}};
    EXPECT_EQ(reason(e), "The interaction stream is invalid.");
    e = validEvents();
    e.cursorSamples = {{1, {NAN, 0}}};
    EXPECT_EQ(reason(e), "The interaction stream is invalid.");
}

// The path given to open contains "." and a trailing separator, yet url equals the plain package
// path. sourceSize is the 800x600 rectangle times scale 2, which gives 1600x1200. duration is 130
// - 100 = 30. Opening again yields an equal Recording.
TEST(RecordingOpen, DerivedSizesAndDuration) {
    TemporaryDirectory folder;
    const fs::path package = handMadePackage(folder, validEvents().encoded());
    const Recording recording = Recording::open(folder.path() / "." / "hand.tamso" / "");
    EXPECT_EQ(recording.url, package);
    EXPECT_EQ(recording.movieURL, package / "raw.mov");
    EXPECT_EQ(recording.sourceSize, (Size{1600, 1200}));
    EXPECT_EQ(recording.pointSize(), (Size{800, 600}));
    EXPECT_EQ(recording.duration, 30);
    EXPECT_EQ(recording.events, validEvents());
    EXPECT_EQ(Recording::open(package), recording);
}

// The destination lies under two folders that do not exist yet, so staging has to create them.
// stageWithMovie writes a non-empty movie so the missingMovie check passes at publication.
class StagedCaptureTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    fs::path destination = folder / "nested" / "deeper" / "20260101-120000.tamso";

    std::shared_ptr<StagedCapture> stageWithMovie() {
        auto staged = Recording::stageCapture(destination);
        writeText(staged->movieURL(), "movie bytes");
        return staged;
    }
};

TEST_F(StagedCaptureTest, StagesAHiddenSiblingAndPublishes) {
    auto staged = stageWithMovie();
    const std::string stagingName = staged->stagingURL().filename().string();
    // The staging name is a dot, the destination's file name, ".capture-", then 36 more
    // characters.
    EXPECT_TRUE(stagingName.starts_with(".20260101-120000.tamso.capture-")) << stagingName;
    EXPECT_EQ(stagingName.size(), std::string(".20260101-120000.tamso.capture-").size() + 36);
    EXPECT_EQ(staged->stagingURL().parent_path(), destination.parent_path());
    EXPECT_EQ(staged->movieURL(), staged->stagingURL() / "raw.mov");
    EXPECT_FALSE(fs::exists(destination));

    // Publishing moves the staging folder itself. Afterwards the destination holds events.json and
    // the staging path no longer exists.
    const Recording recording = staged->publish(validEvents());
    EXPECT_EQ(recording.url, destination);
    EXPECT_EQ(recording.events, validEvents());
    EXPECT_TRUE(fs::exists(destination / "events.json"));
    EXPECT_FALSE(fs::exists(staged->stagingURL()));
    EXPECT_TRUE(hiddenStagingFolders(destination.parent_path()).empty());

    // Staging the same destination twice gives distinct staging folders.
    EXPECT_EQ(Recording::stageCapture(destination)->stagingURL() == staged->stagingURL(), false);
}

// Four hours of a pointer sampled every 8 ms: a stream larger than a short recording may keep,
// published and opened with every sample all the same.
TEST_F(StagedCaptureTest, AFourHourRecordingIsPublishedWithEverySample) {
    // Four hours is 14,400 s, so sampling every 0.008 s gives about 1.8 million samples. Their
    // positions cycle inside the 800x600 rectangle, and one right click is placed an hour in.
    RecordingEvents events = validEvents();
    const double seconds = 4 * 3600;
    events.stopTime = events.firstFrameTime + seconds;
    const auto count = static_cast<std::size_t>(seconds / 0.008);
    events.cursorSamples.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        events.cursorSamples.push_back({events.firstFrameTime + static_cast<double>(i) * 0.008,
                                        {static_cast<double>(i % 1600) / 2, static_cast<double>(i % 1200) / 2}});
    events.clicks = {{events.firstFrameTime + 3600, {400, 300}, RecordingEvents::Click::Button::right}};

    const Recording recording = stageWithMovie()->publish(events);
    // The file must exceed 64 << 20 = 67,108,864 bytes, the smallest size limit, so the
    // publication only succeeds if the limit grows with the duration.
    EXPECT_GT(fs::file_size(destination / "events.json"), std::uintmax_t{64} << 20);
    EXPECT_EQ(recording.events.cursorSamples.size(), count);
    EXPECT_TRUE(recording.events == events);
}

// The limit has a 64 MiB floor and grows at 16 << 10 = 16,384 bytes per second. One hour gives
// 3,600 × 16,384 = 58,982,400, still under the floor, and ten hours give 589,824,000. It stops
// growing at one day, so two days and infinity equal the one-day value. Zero and NaN fall to the
// floor.
TEST(RecordingEventsLimit, GrowsWithTheRecordingUpToADay) {
    constexpr std::uintmax_t megabytes64 = std::uintmax_t{64} << 20;
    EXPECT_EQ(eventsSizeLimit(0), megabytes64);
    EXPECT_EQ(eventsSizeLimit(std::nan("")), megabytes64);
    EXPECT_EQ(eventsSizeLimit(3600), megabytes64) << "an hour fits in the smallest limit";
    EXPECT_EQ(eventsSizeLimit(10 * 3600), std::uintmax_t{10 * 3600} * (16 << 10));
    EXPECT_EQ(eventsSizeLimit(2 * 86400), eventsSizeLimit(86400));
    EXPECT_EQ(eventsSizeLimit(INFINITY), eventsSizeLimit(86400));
}

TEST_F(StagedCaptureTest, SecondPublishAndLateDiscardChangeNothing) {
    auto staged = stageWithMovie();
    staged->publish(validEvents());
    EXPECT_THROW(
        {
            try {
                staged->publish(validEvents());
            } catch (const RecordingError& error) {
                EXPECT_EQ(error, RecordingError::captureAlreadyFinished());
                EXPECT_STREQ(error.what(), "This capture has already finished.");
                // Rethrown after its case and message are checked, so EXPECT_THROW also sees the
                // exception type.
                throw;
            }
        },
        RecordingError);
    // A discard after a successful publish does not delete the published package.
    staged->discard();
    EXPECT_TRUE(fs::exists(destination / "raw.mov"));
    EXPECT_NO_THROW(Recording::open(destination));
}

// An existing folder at the destination, even an empty one, is refused with destinationExists. The
// staging folder stays intact for a later discard, and the empty destination is left untouched.
TEST_F(StagedCaptureTest, ExistingDestinationIsRefusedAndDiscardStillCleansUp) {
    auto staged = stageWithMovie();
    fs::create_directories(destination);  // an empty folder: a plain rename would replace it
    try {
        staged->publish(validEvents());
        FAIL() << "published over an existing folder";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::destinationExists(destination));
        EXPECT_STREQ(error.what(), "A recording already exists at that location.");
    }
    EXPECT_TRUE(fs::exists(staged->stagingURL()));
    staged->discard();
    EXPECT_FALSE(fs::exists(staged->stagingURL()));
    EXPECT_TRUE(fs::is_empty(destination));
}

// Each failed publish leaves the capture staged, so a later publish can still succeed. The missing
// movie is reported as a RecordingError, and the unencodable events as EventsEncodingError before
// anything is written.
TEST_F(StagedCaptureTest, FailedPublicationsLeaveTheCaptureStaged) {
    auto staged = Recording::stageCapture(destination);
    // No movie yet: publication validates the package first.
    EXPECT_THROW(staged->publish(validEvents()), RecordingError);
    RecordingEvents bad = validEvents();
    bad.stopTime = NAN;  // cannot be encoded: nothing is written
    EXPECT_THROW(staged->publish(bad), EventsEncodingError);
    EXPECT_FALSE(fs::exists(destination));

    writeText(staged->movieURL(), "movie bytes");
    EXPECT_NO_THROW(staged->publish(validEvents()));
}

TEST_F(StagedCaptureTest, MoveRefusesADestinationThatAppearedLate) {
    auto staged = stageWithMovie();
    fs::create_directories(destination);
    // moveWithoutReplacing reports a taken destination by returning false instead of throwing, and
    // leaves the source where it was.
    EXPECT_FALSE(moveWithoutReplacing(staged->stagingURL(), destination));
    EXPECT_TRUE(fs::exists(staged->stagingURL()));
    fs::remove(destination);
    EXPECT_TRUE(moveWithoutReplacing(staged->stagingURL(), destination));
}

TEST_F(StagedCaptureTest, DiscardDuringPublishIsIgnored) {
    // Races a discard against a publication many times: either the publication wins and the
    // package is whole, or the discard came first and the publication is refused; never both
    // and never a half-removed package.
    for (int round = 0; round < 40; ++round) {
        // The fixture's destination is reassigned each round, because stageWithMovie reads it, so
        // every round publishes to a fresh path.
        destination = folder / ("race-" + std::to_string(round) + ".tamso");
        auto staged = stageWithMovie();
        std::atomic<bool> go = false;
        std::thread discarder([&] {
            // Spins until the main thread is about to publish, so the discard starts as close as
            // possible to the publication.
            while (!go) {}
            staged->discard();
        });
        go = true;
        bool published = false;
        try {
            staged->publish(validEvents());
            published = true;
        } catch (const RecordingError& error) {
            // The publication that loses must fail with captureAlreadyFinished, not with any other
            // error.
            EXPECT_EQ(error, RecordingError::captureAlreadyFinished());
        }
        discarder.join();
        if (published) {
            EXPECT_NO_THROW(Recording::open(destination));
        } else {
            EXPECT_FALSE(fs::exists(destination));
        }
        // Whichever side wins, the staging folder is gone.
        EXPECT_FALSE(fs::exists(staged->stagingURL()));
    }
    EXPECT_TRUE(hiddenStagingFolders(folder.path()).empty());
}

}  // namespace
}  // namespace tamso
