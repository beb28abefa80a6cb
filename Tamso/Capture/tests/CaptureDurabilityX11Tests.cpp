// What a capture keeps when it ends badly, under the real X server: a process killed while
// recording, and a disk that fills up while recording.
#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/CaptureRecovery.h"
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/HostClock.h"
#include "TamsoCore/Workflow/AppWorkflow.h"
#include "X11TestSupport.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::TemporaryDirectory;

// The hidden staging folder a capture of `package` made, once there is one.
std::optional<fs::path> stagingFolder(const fs::path& package) {
    for (const auto& entry : fs::directory_iterator(package.parent_path()))
        if (StagedCapture::stagedPackageName(entry.path().filename().string()) == package.filename().string())
            return entry.path();
    return std::nullopt;
}

double probedDuration(const fs::path& movie) {
    return std::stod(testing::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                            movie.string() + "'"));
}

// From the first frame's presentation to the end of the last one's, as ffprobe reads the packets.
// (The container's duration can be longer: an encoder restarted on a quiet screen shifts the
// decoding stamps, which the container's duration follows.)
double probedFrameSpan(const fs::path& movie) {
    std::istringstream rows(testing::commandOutput(
        "ffprobe -v error -select_streams v -show_entries packet=pts_time,duration_time -of csv=p=0 '" +
        movie.string() + "'"));
    double first = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    for (std::string row; std::getline(rows, row);) {
        const std::size_t comma = row.find(',');
        if (comma == std::string::npos) continue;
        const double pts = std::stod(row.substr(0, comma));
        const std::string duration = row.substr(comma + 1);
        first = std::min(first, pts);
        end = std::max(end, pts + (duration.empty() || duration == "N/A" ? 0.0 : std::stod(duration)));
    }
    return end - first;
}

TEST(CaptureDurabilityX11, AKilledCaptureLosesAboutASecondAndIsPublishedByTheNextLaunch) {
    SKIP_WITHOUT_DISPLAY();
    const TemporaryDirectory folder;
    const fs::path package = folder / "killed.tamso";
    ChildProcess churn({TAMSO_SCREEN_CHURN, "300", "scroll"});
    ChildProcess capture({TAMSO_CAPTURE_TOOL, package.string(), "--area", "0,0,640,360", "--seconds", "300"});

    // Until the capture has recorded for at least 4 s, keeping its clicks and samples beside its
    // movie.
    std::optional<fs::path> staging;
    std::optional<RecordingEvents> journal;
    ASSERT_TRUE(testing::runEventLoopUntil(
        [&] {
            if (!staging) staging = stagingFolder(package);
            if (staging) journal = CaptureJournal::read(*staging, 0);
            return journal && journal->firstFrameTime > 0 && hostMediaTime() - journal->firstFrameTime >= 4;
        },
        120000));
    // Another instance launching meanwhile leaves the running capture alone.
    EXPECT_TRUE(recoverInterruptedCaptures(folder.path()).empty());
    EXPECT_TRUE(fs::exists(*staging / "raw.mov"));

    capture.signal(SIGKILL);
    const double recorded = hostMediaTime() - journal->firstFrameTime;

    // The movie as the kill left it reads, and holds all but about the last second.
    EXPECT_GE(probedDuration(*staging / "raw.mov"), recorded - 1.5);

    const std::vector<RecoveredCapture> recovered = recoverInterruptedCaptures(folder.path());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].published) << recovered[0].reason;
    EXPECT_EQ(recovered[0].packageURL, package);
    EXPECT_FALSE(fs::exists(*staging));
    const Recording recording = Recording::open(package);
    EXPECT_GE(recording.duration, recorded - 1.5);
    EXPECT_LE(recording.duration, recorded + 0.5);
    EXPECT_EQ(recording.events.captureRect, Rect(0, 0, 640, 360));
    EXPECT_FALSE(recording.events.cursorSamples.empty());
    EXPECT_EQ(testing::decodingErrors(recording.movieURL), "");
}

// A small file system of its own, mounted for the test and unmounted after it.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : path_(at) {
        fs::create_directory(path_);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=3m") != 0) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (!error_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::optional<std::string>& error() const { return error_; }
    std::uint64_t freeBytes() const {
        struct statvfs status {};
        ::statvfs(path_.c_str(), &status);
        return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    }

private:
    fs::path path_;
    std::optional<std::string> error_;
};

// A recording whose disk fills up stops by itself, as the user's stop would stop it: what was
// written is published and the capture panel says the recording was cut short.
TEST(CaptureDurabilityX11, AFullDiskStopsTheRecordingAndPublishesWhatWasRecorded) {
    SKIP_WITHOUT_DISPLAY();
    const TemporaryDirectory folder;
    const fs::path saves = folder / "disk";
    const SmallDisk disk(saves);
    if (disk.error()) GTEST_SKIP() << "cannot mount a 3 MB file system here (" << *disk.error() << ")";
    ChildProcess churn({TAMSO_SCREEN_CHURN, "300", "scroll"});
    const x11::ShareableContent content = x11::ShareableContent::current();
    const CaptureTarget area{CaptureTarget::Kind::area(content.displays.front().displayID, Rect(0, 0, 640, 360)),
                             "Area"};
    const auto workflow = AppWorkflow::make(
        std::make_shared<SystemCapturePreparer>(), nullptr, [] { return CaptureCountdown::off; },
        [area] { return area; }, [saves] { return saves; }, area, std::make_shared<SystemWorkflowClock>(),
        nullptr, nullptr, nullptr);
    workflow->record();
    ASSERT_TRUE(testing::runEventLoopUntil(
        [&] { return workflow->phase().kind() == AppWorkflow::Phase::Case::recording; }, 60000));

    // Nobody presses stop.
    ASSERT_TRUE(testing::runEventLoopUntil(
        [&] { return workflow->phase().kind() == AppWorkflow::Phase::Case::failed; }, 120000))
        << "the recording went on on a full disk (" << disk.freeBytes() << " bytes free)";
    std::optional<fs::path> package;
    for (const auto& entry : fs::directory_iterator(saves))
        if (entry.path().extension() == ".tamso") package = entry.path();
    ASSERT_TRUE(package) << workflow->phase().failure()->message();
    EXPECT_EQ(workflow->phase().failure()->message(),
              "The recording was cut short. Could not write the movie: No space left on device (error -" +
                  std::to_string(ENOSPC) + "). What was recorded until then was saved in \u201C" +
                  package->string() + "\u201D.");

    const Recording recording = Recording::open(*package);
    EXPECT_EQ(testing::decodingErrors(recording.movieURL), "");
    // The recording ends with its movie.
    EXPECT_NEAR(recording.duration, probedFrameSpan(recording.movieURL), 0.1)
        << "the container gives " << probedDuration(recording.movieURL) << " s";
    EXPECT_GT(recording.duration, 0.5);
    for (const auto& sample : recording.events.cursorSamples) EXPECT_LE(sample.time, recording.events.stopTime);
    EXPECT_FALSE(stagingFolder(*package));
}

}  // namespace
}  // namespace tamso
