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

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// The hidden staging folder of a capture of `destination` whose process is gone, with the movie it
// left after `frames` thirtieths of a second (none with 0).
fs::path leftover(const fs::path& destination, int frames) {
    const fs::path stagingURL = StagedCapture::make(destination)->stagingURL();
    if (frames > 0) writeKilledMovie(stagingURL / "raw.mov", frames);
    return stagingURL;
}

// A journal in `stagingURL` for a capture of 64 x 48 points whose first frame came at 999.9, with a
// click and a pointer sample half a second in.
void writeJournal(const fs::path& stagingURL, const Rect& captureRect = Rect(40, 50, 64, 48)) {
    CaptureJournal journal(stagingURL, captureRect, 1);
    journal.append(999.9, 1000.9, {{1000.4, {5, 6}, Click::Button::left}}, {{1000.4, {5, 6}}}, 0);
}

// Bytes of address space this process holds now.
rlim_t addressSpace() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// How a process running the recovery of `folder` ended. It is killed when it has not ended after
// a generous while (it hangs); its writes are limited to `largestFile` bytes a file, and the memory
// it may take to 1 GB more than it starts with, so that a runaway read fails instead of taking the
// machine's memory.
struct ChildEnd {
    bool finished = false;  // false: it hung and was killed
    int status = 0;         // as waitpid gives it
    long peakGrowth = 0;    // bytes: its peak resident memory less this process's before it started
};

ChildEnd recoverInAnotherProcess(const fs::path& folder, rlim_t largestFile = RLIM_INFINITY) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        const rlimit files{largestFile, largestFile};
        const rlim_t memoryLimit = addressSpace() + (rlim_t(1) << 30);
        const rlimit memory{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &files);
        ::setrlimit(RLIMIT_AS, &memory);
        recoverInterruptedCaptures(folder);
        ::_exit(0);
    }
    ChildEnd end;
    rusage usage{};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!end.finished && std::chrono::steady_clock::now() < giveUp) {
        end.finished = ::wait4(child, &end.status, WNOHANG, &usage) == child;
        if (!end.finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!end.finished) {
        ::kill(child, SIGKILL);
        ::wait4(child, &end.status, 0, &usage);
    }
    end.peakGrowth = (usage.ru_maxrss - before.ru_maxrss) * 1024;
    return end;
}

TEST(CaptureRecovery, ALeftoverIsPublishedUnderTheNextFreeNameWithItsJournalAndEndsWithItsMovie) {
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
        // Lines the movie's last fragments never reached the disk for.
        journal.append(999.9, 1005.05, {{1004.0, {9, 9}, Click::Button::left}}, {{1003.0, {9, 9}}}, 9);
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
    // The movie holds 2 s (two whole fragments): the recording ends with it, not with the journal's
    // last line 5.15 s in, and what came after it is dropped.
    EXPECT_NEAR(recording.duration, movieTrackDuration(recording.movieURL), 1e-9);
    EXPECT_NEAR(recording.duration, 2, 0.1);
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

TEST(CaptureRecovery, RunningCapturesAreLeftAsTheyAreAndCapturesWithoutAFrameAreRemoved) {
    TemporaryDirectory folder;
    // Still recording (in this process; another process's lock is tried in the X11 tests).
    std::shared_ptr<StagedCapture> running = StagedCapture::make(folder / "running.tamso");
    writeKilledMovie(running->movieURL(), 75);
    writeJournal(running->stagingURL());
    const auto runningEntries = testing::folderEntries(running->stagingURL());
    const auto runningSize = fs::file_size(running->movieURL());
    // Killed before its first fragment reached the disk, while writing its events or not.
    writeJournal(leftover(folder / "early.tamso", 15));
    std::ofstream(leftover(folder / "writing.tamso", 15) / ".tamso-0A1B2C3D.part") << "{\"captureRect\"";
    // Killed before its movie was even created.
    leftover(folder / "empty.tamso", 0);
    // Something else was put in a folder without a movie: it stays, and its folder with it.
    const fs::path other = leftover(folder / "other.tamso", 0);
    std::ofstream(other / "notes.txt") << "mine";

    EXPECT_TRUE(recoverInterruptedCaptures(folder.path()).empty());

    EXPECT_EQ(testing::folderEntries(folder.path()),
              (std::vector<std::string>{other.filename().string(), running->stagingURL().filename().string()}));
    EXPECT_EQ(testing::folderEntries(other), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(testing::folderEntries(running->stagingURL()), runningEntries);
    EXPECT_EQ(fs::file_size(running->movieURL()), runningSize);
}

// Another user may make a folder with a staging name in a save folder open to all, and link its
// movie to a file of the user's; so may anything in a folder of the user's own.
TEST(CaptureRecovery, LinksAndOtherUsersFoldersAreNeverFollowed) {
    TemporaryDirectory folder;
    fs::create_directory(folder / "private");
    const fs::path mine = folder / "private" / "mine.mov";
    writeKilledMovie(mine, 75);
    fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);
    const std::string contents = testing::fileContents(mine);
    const fs::path saveFolder = folder / "shared";
    fs::create_directory(saveFolder);
    fs::permissions(saveFolder, fs::perms::all | fs::perms::sticky_bit);

    // A folder of the user's own whose movie is a link.
    const fs::path linked = leftover(saveFolder / "linked.tamso", 0);
    fs::create_symlink(mine, linked / "raw.mov");
    writeJournal(linked);
    std::vector<fs::path> planted = {linked};
    // Folders of another user's, with such a link or with a movie of their own: only a user with
    // the right to give files away can make them here.
    if (::geteuid() == 0) {
        const fs::path theirs = leftover(saveFolder / "theirs.tamso", 75);
        const fs::path linking = leftover(saveFolder / "linking.tamso", 0);
        fs::create_symlink(mine, linking / "raw.mov");
        for (const fs::path& path : {theirs, theirs / "raw.mov", linking, linking / "raw.mov"})
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
        planted.insert(planted.end(), {theirs, linking});
    }
    std::vector<std::vector<std::string>> before;
    for (const fs::path& staging : planted) before.push_back(testing::folderEntries(staging));

    EXPECT_TRUE(recoverInterruptedCaptures(saveFolder).empty());

    EXPECT_TRUE(testing::fileContents(mine) == contents) << "a file outside the save folder was changed";
    EXPECT_EQ(testing::folderEntries(saveFolder).size(), planted.size());
    for (std::size_t index = 0; index < planted.size(); ++index) {
        ASSERT_TRUE(fs::is_directory(planted[index])) << planted[index];
        EXPECT_EQ(testing::folderEntries(planted[index]), before[index]) << planted[index];
    }
}

// A process whose writes stop at a few bytes is killed in the middle of writing the events, as a
// kill or a power cut at that moment would end it: the next launch still has every click.
TEST(CaptureRecovery, AKillWhileTheEventsAreWrittenLosesNoClick) {
    TemporaryDirectory folder;
    writeJournal(leftover(folder / "a.tamso", 75));
    fs::create_directory(folder / "a.tamso");  // the name was taken meanwhile

    const ChildEnd killed = recoverInAnotherProcess(folder.path(), 64);
    ASSERT_TRUE(killed.finished);
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGXFSZ) << killed.status;
    EXPECT_FALSE(fs::exists(folder / "a-2.tamso"));

    const std::vector<RecoveredCapture> recovered = recoverInterruptedCaptures(folder.path());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].published) << recovered[0].reason;
    EXPECT_EQ(testing::folderEntries(folder.path()), (std::vector<std::string>{"a-2.tamso", "a.tamso"}));
    // Neither the journal nor the partial events of the killed write are left in the package.
    EXPECT_EQ(testing::folderEntries(folder / "a-2.tamso"), (std::vector<std::string>{"events.json", "raw.mov"}));
    const Recording recording = Recording::open(folder / "a-2.tamso");
    EXPECT_EQ(recording.events.clicks, (std::vector<Click>{{1000.4, {5, 6}, Click::Button::left}}));
    EXPECT_EQ(recording.events.cursorSamples, (std::vector<CursorSample>{{1000.4, {5, 6}}}));
}

// Files in a staging folder are read as a package's events are: what is not a regular file of a
// size the package format takes is refused at once, never waited on or read without end.
TEST(CaptureRecovery, StagingFilesThatWouldNeverEndAreRefused) {
    // Events: the journal's clicks are published instead. A journal: the movie is published alone.
    const auto fifo = [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); };
    const auto endless = [](const fs::path& file) { fs::create_symlink("/dev/zero", file); };
    const auto sparse = [](const fs::path& file) {
        if (!fs::exists(file)) std::ofstream(file) << "{}\n";
        fs::resize_file(file, std::uintmax_t(3) << 30);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string file;
        bool journalFirst;  // a journal with a click is written before the file is planted
    };
    const Case cases[] = {
        {"events that are a FIFO", fifo, "events.json", true},
        {"events linked to an endless device", endless, "events.json", true},
        {"events of 3 GB, most of them a hole", sparse, "events.json", true},
        {"a journal that is a FIFO", fifo, CaptureJournal::fileName, false},
        {"a journal linked to an endless device", endless, CaptureJournal::fileName, false},
        {"a journal of 3 GB, most of it a hole", sparse, CaptureJournal::fileName, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const fs::path stagingURL = leftover(folder / "a.tamso", 75);
        if (c.journalFirst) writeJournal(stagingURL);
        c.plant(stagingURL / c.file);
        const bool events = c.file == "events.json";

        const ChildEnd end = recoverInAnotherProcess(folder.path());
        EXPECT_TRUE(end.finished) << "the recovery hung";
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
        EXPECT_LT(end.peakGrowth, 256 << 20) << "the recovery read without end";

        if (!fs::is_directory(folder / "a.tamso")) {
            ADD_FAILURE() << "nothing was published";
            continue;
        }
        const Recording recording = Recording::open(folder / "a.tamso");
        EXPECT_EQ(recording.events.clicks.size(), events ? 1u : 0u);
        EXPECT_NEAR(recording.duration, movieTrackDuration(recording.movieURL), 1e-9);
    }
}

// A journal whose geometry does not read still gives its times, clicks and samples; the movie's
// own pixels stand in for the geometry.
TEST(CaptureRecovery, BadGeometryInAJournalKeepsTheEventsThatRead) {
    const std::pair<const char*, std::string> cases[] = {
        {"a capture area of no width",
         "{\"captureRect\":[[40,50],[0,48]],\"clicks\":[],\"cursorSamples\":[],\"firstFrameTime\":0,"
         "\"pointPixelScale\":1,\"stopTime\":0,\"version\":1}"},
        {"a scale of nought",
         "{\"captureRect\":[[40,50],[64,48]],\"clicks\":[],\"cursorSamples\":[],\"firstFrameTime\":0,"
         "\"pointPixelScale\":0,\"stopTime\":0,\"version\":1}"},
        {"a torn line", "{\"captureRect\":[[40,"},
    };
    for (const auto& [name, geometry] : cases) {
        SCOPED_TRACE(name);
        TemporaryDirectory folder;
        const fs::path stagingURL = leftover(folder / "a.tamso", 75);
        writeJournal(stagingURL);
        // The first line, the geometry, replaced.
        const std::string journal = testing::fileContents(stagingURL / CaptureJournal::fileName);
        std::ofstream(stagingURL / CaptureJournal::fileName, std::ios::trunc)
            << geometry << journal.substr(journal.find('\n'));

        const std::vector<RecoveredCapture> recovered = recoverInterruptedCaptures(folder.path());

        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_TRUE(recovered[0].published) << recovered[0].reason;
        const Recording recording = Recording::open(folder / "a.tamso");
        EXPECT_EQ(recording.events.captureRect, Rect(0, 0, 64, 48));
        EXPECT_EQ(recording.events.pointPixelScale, 1);
        EXPECT_EQ(recording.events.firstFrameTime, 999.9);
        EXPECT_EQ(recording.events.clicks, (std::vector<Click>{{1000.4, {5, 6}, Click::Button::left}}));
    }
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
