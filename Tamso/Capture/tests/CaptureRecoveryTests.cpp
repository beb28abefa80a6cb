// Captures that a crash interrupted: what a process that died leaves in its hidden staging folder
// is published at the next launch, and nothing that is still being recorded, or cannot be read,
// is touched.
#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/CaptureRecovery.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using Click = RecordingEvents::Click;
using CursorSample = RecordingEvents::CursorSample;

// Writes `movieURL` as a capture whose process is killed `frames` thirtieths of a second in: the
// file as it stands while its writer is still running, with half a fragment after it, as a
// write cut off in the middle leaves it.
void writeKilledMovie(const fs::path& movieURL, int frames) {
    const MovieWriter::Settings settings = testing::captureMovieSettings(64, 48, 1);
    const fs::path live = movieURL.parent_path().parent_path() / "live.mov";
    {
        MovieWriter writer(live, settings);
        BGRAImage image(64, 48);
        for (int index = 0; index < frames; ++index) {
            testing::paintMovingPattern(image, index, index / 30.0);
            writer.append(image.pixels.data(), image.bytesPerRow, index * settings.timeBase / 30);
        }
        fs::copy_file(live, movieURL);
    }
    fs::remove(live);
    std::ofstream(movieURL, std::ios::binary | std::ios::app) << std::string("\0\0\x10\0moof\0\0\0", 12);
}

TEST(CaptureRecovery, ALeftoverIsPublishedUnderTheNextFreeNameWithItsJournal) {
    TemporaryDirectory folder;
    fs::create_directory(folder / "a.tamso");  // the name was taken meanwhile
    const std::vector<Click> clicks = {{1001.5, {20, 30}, Click::Button::left}, {1000.4, {5, 6}, Click::Button::right}};
    const std::vector<CursorSample> first = {{1000.0, {1, 2}}, {1000.5, {3, 4}}};
    const std::vector<CursorSample> second = {{1001.2, {7, 8}}};
    fs::path stagingURL;
    {
        std::shared_ptr<StagedCapture> staged = StagedCapture::make(folder / "a.tamso");
        stagingURL = staged->stagingURL();
        writeKilledMovie(staged->movieURL(), 75);
        CaptureJournal journal(stagingURL, Rect(40, 50, 64, 48), 1);
        journal.append(999.9, 1001.0, {clicks[1]}, first, 3);
        journal.append(999.9, 1002.0, {clicks[0]}, second, 9);
        // The process died while writing the next line.
        std::ofstream(stagingURL / CaptureJournal::fileName, std::ios::app) << "{\"captureRect\":[[0,";
    }  // the process is gone: nothing holds the folder any more

    const std::vector<RecoveredCapture> recovered = recoverInterruptedCaptures(folder.path());

    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].published) << recovered[0].reason;
    EXPECT_EQ(recovered[0].stagingURL, stagingURL);
    EXPECT_EQ(recovered[0].packageURL, folder / "a-2.tamso");
    EXPECT_EQ(testing::folderEntries(folder.path()), (std::vector<std::string>{"a-2.tamso", "a.tamso"}));
    EXPECT_EQ(testing::folderEntries(folder / "a-2.tamso"), (std::vector<std::string>{"events.json", "raw.mov"}));
    const Recording recording = Recording::open(folder / "a-2.tamso");
    EXPECT_EQ(recording.events.firstFrameTime, 999.9);
    // The movie holds 2 s (two whole fragments); the journal's last line came later.
    EXPECT_NEAR(recording.events.stopTime, 1002.0, 1e-9);
    EXPECT_EQ(recording.events.captureRect, Rect(40, 50, 64, 48));
    EXPECT_EQ(recording.events.clicks, (std::vector<Click>{clicks[1], clicks[0]}));
    EXPECT_EQ(recording.events.cursorSamples, (std::vector<CursorSample>{first[0], first[1], second[0]}));
    // The frames dropped until the last line.
    EXPECT_EQ(recording.events.droppedFrames, 9);
    // The half-written fragment is gone: an independent decoder reads the movie without a word.
    EXPECT_EQ(fs::file_size(recording.movieURL), fragmentedMovieExtent(recording.movieURL).completeLength);
    EXPECT_EQ(testing::decodingErrors(recording.movieURL), "");
}

TEST(CaptureRecovery, WithoutAJournalTheMovieIsPublishedOnItsOwnTimeLine) {
    TemporaryDirectory folder;
    StagedCapture::make(folder / "b.tamso");  // dropped at once: a leftover
    const fs::path stagingURL = folder.path() / testing::folderEntries(folder.path()).front();
    writeKilledMovie(stagingURL / "raw.mov", 75);

    const std::vector<RecoveredCapture> recovered = recoverInterruptedCaptures(folder.path());

    ASSERT_EQ(recovered.size(), 1u);
    const Recording recording = Recording::open(folder / "b.tamso");
    EXPECT_EQ(recording.events.firstFrameTime, 0);
    EXPECT_NEAR(recording.duration, movieTrackDuration(recording.movieURL), 1e-9);
    EXPECT_GE(recording.duration, 1.5);
    EXPECT_EQ(recording.events.captureRect, Rect(0, 0, 64, 48));
    EXPECT_EQ(recording.events.pointPixelScale, 1);
    EXPECT_TRUE(recording.events.clicks.empty());
    EXPECT_TRUE(recording.events.cursorSamples.empty());
    EXPECT_EQ(recording.events.droppedFrames, std::nullopt);  // not known
}

TEST(CaptureRecovery, RunningAndUnreadableCapturesAreLeftAsTheyAre) {
    TemporaryDirectory folder;
    // Still recording (in this process; another process's lock is tried in the X11 tests).
    std::shared_ptr<StagedCapture> running = StagedCapture::make(folder / "running.tamso");
    writeKilledMovie(running->movieURL(), 75);
    // Killed before its first fragment reached the disk.
    StagedCapture::make(folder / "early.tamso");
    // Killed before its movie was even created.
    StagedCapture::make(folder / "empty.tamso");
    const auto before = testing::folderEntries(folder.path());
    const fs::path early = folder.path() / *std::find_if(before.begin(), before.end(), [](const std::string& name) {
        return name.starts_with(".early.tamso.capture-");
    });
    writeKilledMovie(early / "raw.mov", 15);
    const auto earlySize = fs::file_size(early / "raw.mov");
    const auto runningSize = fs::file_size(running->movieURL());

    EXPECT_TRUE(recoverInterruptedCaptures(folder.path()).empty());

    EXPECT_EQ(testing::folderEntries(folder.path()), before);
    EXPECT_EQ(fs::file_size(early / "raw.mov"), earlySize);
    EXPECT_EQ(fs::file_size(running->movieURL()), runningSize);
}

TEST(CaptureRecovery, TheAnnouncementNamesWhatBecameOfTheCaptures) {
    const fs::path folder = "/home/me/Videos/Tamso";
    const RecoveredCapture first{folder / ".a", folder / "20240501-093000.tamso", true, {}};
    const RecoveredCapture second{folder / ".b", folder / "20240501-101500.tamso", true, {}};
    const RecoveredCapture kept{folder / ".c", folder / "20240501-120000 (unpublished)", false,
                                "The disk is full. The recording was kept in \u201C" + folder.string() +
                                    "/20240501-120000 (unpublished)\u201D."};
    const std::string lead = "Tamso stopped unexpectedly while recording. ";

    EXPECT_EQ(recoveryAnnouncement({}), std::nullopt);
    EXPECT_EQ(recoveryAnnouncement({first}),
              CaptureFailure::aboutRecording(lead + "The recording was saved as \u201C20240501-093000.tamso\u201D.",
                                             first.packageURL));
    // Several: how many and where, revealing the newest.
    EXPECT_EQ(recoveryAnnouncement({second, first}),
              CaptureFailure::aboutRecording(lead + "2 recordings were saved in \u201C" + folder.string() + "\u201D.",
                                             second.packageURL));
    // One that could not be published comes first, with its reason.
    EXPECT_EQ(recoveryAnnouncement({first, kept}), CaptureFailure::aboutRecording(lead + kept.reason, kept.packageURL));
}

TEST(CaptureRecovery, StagingFolderNamesGiveTheirPackageName) {
    const std::string uuid = "0F8E2D1C-3B4A-4C5D-9E6F-708192A3B4C5";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {".20240501-093000.tamso.capture-" + uuid, "20240501-093000.tamso"},
        {".a.capture-b.capture-" + uuid, "a.capture-b"},
        {"20240501-093000.tamso.capture-" + uuid, std::nullopt},  // not hidden
        {"..capture-" + uuid, std::nullopt},                      // no name
        {".a.tamso.capture-" + uuid.substr(1), std::nullopt},     // UUID too short
        {".a.tamso.capture-" + std::string(36, 'x'), std::nullopt},
        {".a.tamso.staging-" + uuid, std::nullopt},
        {".a.tamso (unpublished)", std::nullopt},
    };
    for (const auto& [folderName, packageName] : cases)
        EXPECT_EQ(StagedCapture::stagedPackageName(folderName), packageName) << folderName;
}

}  // namespace
}  // namespace tamso
