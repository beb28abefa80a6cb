// Publishing a finished capture never deletes its pixels: a taken name moves on to the next
// numbered one, and any other failure keeps the folder where the user can see it.
#include "Tamso/Capture/LiveCapture.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Stages a capture bound for `destination` and writes a single 64x48 HEVC frame into its staging
// folder, so every test starts from real pixels whose survival it can check by file size.
std::shared_ptr<StagedCapture> stagedWithMovie(const fs::path& destination) {
    std::shared_ptr<StagedCapture> staged = Recording::stageCapture(destination);
    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = 64;
    settings.height = 48;
    settings.preset = "ultrafast";
    MovieWriter writer(staged->movieURL(), settings);
    const BGRAImage image(64, 48);
    writer.append(image.pixels.data(), image.bytesPerRow, 0);
    // The movie is finished here, before any test publishes or moves the staging folder.
    writer.finish();
    return staged;
}

// The first frame is at 100 and the stop at 100 + `duration`, so the recording lasts `duration`:
// events(3) lasts 3 seconds, while events(0) lasts zero, which publication rejects as an invalid
// duration.
RecordingEvents events(double duration) {
    RecordingEvents events;
    events.firstFrameTime = 100;
    events.stopTime = 100 + duration;
    events.captureRect = Rect(0, 0, 64, 48);
    return events;
}

TEST(Publication, MovesOnToTheNextFreeNameWhenTheDestinationIsTaken) {
    const TemporaryDirectory folder;
    const fs::path destination = folder / "20240501-093000.tamso";
    std::shared_ptr<StagedCapture> staged = stagedWithMovie(destination);
    // Both the destination and its "-2" name are taken, so publication has to skip two names and
    // land on "-3".
    fs::create_directory(destination);
    fs::create_directory(folder / "20240501-093000-2.tamso");

    const Recording recording = publishKeepingPixels(staged, events(3));
    EXPECT_EQ(recording.url, folder.path() / "20240501-093000-3.tamso");
    EXPECT_DOUBLE_EQ(recording.duration, 3);
    EXPECT_GT(fs::file_size(recording.movieURL), 0u);
    // No staging folder is left behind, neither the first nor the ones made on the way.
    EXPECT_EQ(testing::folderEntries(folder.path()),
              (std::vector<std::string>{"20240501-093000-2.tamso", "20240501-093000-3.tamso", "20240501-093000.tamso"}));
}

TEST(Publication, MovingOnToTheNextNameDeletesOnlyWhatTamsoWrote) {
    const TemporaryDirectory folder;
    const fs::path destination = folder / "20240501-093000.tamso";
    std::shared_ptr<StagedCapture> staged = stagedWithMovie(destination);
    const fs::path stagingURL = staged->stagingURL();
    // A write of the events that was cut off, and a file that something else put there.
    std::ofstream(stagingURL / ".tamso-0A1B2C3D.part") << "{\"captureRect\"";
    std::ofstream(stagingURL / "notes.txt") << "mine";
    // Taking the destination sends publication down the move-on path, to the "-2" name.
    fs::create_directory(destination);

    // Only events.json and raw.mov reach the published folder; the cut-off ".part" write is
    // removed, while notes.txt stays in the staging folder.
    const Recording recording = publishKeepingPixels(staged, events(3));
    EXPECT_EQ(recording.url, folder.path() / "20240501-093000-2.tamso");
    EXPECT_EQ(testing::folderEntries(recording.url), (std::vector<std::string>{"events.json", "raw.mov"}));
    // The staging folder has to survive because it still holds a file that Tamso did not write.
    ASSERT_TRUE(fs::is_directory(stagingURL));
    EXPECT_EQ(testing::folderEntries(stagingURL), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(testing::fileContents(stagingURL / "notes.txt"), "mine");
}

TEST(Publication, KeepsTheRecordingVisibleWhenPublishingFails) {
    const TemporaryDirectory folder;
    const fs::path destination = folder / "20240501-093000.tamso";
    std::shared_ptr<StagedCapture> staged = stagedWithMovie(destination);

    try {
        // A zero duration makes publication fail after staging, so the error has to say where the
        // pixels went.
        publishKeepingPixels(staged, events(0));
        FAIL() << "published";
    } catch (const UnpublishedCaptureError& error) {
        // The kept folder takes the destination's stem plus " (unpublished)", without the ".tamso"
        // extension.
        const fs::path kept = folder / "20240501-093000 (unpublished)";
        EXPECT_EQ(error.keptURL(), kept);
        EXPECT_EQ(std::string(error.what()),
                  std::string(RecordingError::invalidEvents("The recording duration is invalid.").what()) +
                      " The recording was kept in \u201C" + kept.string() + "\u201D.");
        EXPECT_GT(fs::file_size(kept / "raw.mov"), 0u);
    }
    // Only the kept folder remains: no destination and no staging folder.
    EXPECT_EQ(testing::folderEntries(folder.path()), std::vector<std::string>{"20240501-093000 (unpublished)"});
}

TEST(Publication, NamesTheDestinationWhenTheFolderMovedThereBeforeFailing) {
    const TemporaryDirectory folder;
    const fs::path destination = folder / "20240501-093000.tamso";
    std::shared_ptr<StagedCapture> staged = stagedWithMovie(destination);
    // The folder is in place but the publication does not complete.
    ASSERT_TRUE(moveWithoutReplacing(staged->stagingURL(), destination));

    try {
        publishKeepingPixels(staged, events(3));
        FAIL() << "published";
    } catch (const UnpublishedCaptureError& error) {
        // Here the folder already sits at the destination, so that is the place reported instead
        // of an "(unpublished)" folder.
        EXPECT_EQ(error.keptURL(), destination);
        EXPECT_NE(std::string(error.what()).find("\u201C" + destination.string() + "\u201D"), std::string::npos)
            << error.what();
    }
    // This is checked after the try block, so the movie must still be at the destination once the
    // failure has been handled.
    EXPECT_GT(fs::file_size(destination / "raw.mov"), 0u);
}

}  // namespace
}  // namespace tamso
