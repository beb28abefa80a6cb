// The export session over the real engine: a small real Recording rendered into a GIF that an
// independent decoder reads, a running export that stops when the session abandons it, and the
// memory of finished and abandoned renders given back while the session lives on.
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/Export/LiveExporter.h"
#include "TamsoCore/Session/ExportSession.h"
#include "TamsoCore/Support/FreedMemory.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/tests/support/RecordingFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <semaphore>
#include <sstream>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;

Recording smallRecording(const TemporaryDirectory& folder, int frames) {
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(frames, 10);
    options.clicks = {{0.5, {150, 100}, RecordingEvents::Click::Button::left}};
    return testing::makeRecording(folder / "Live Demo.tamso", options);
}

// The process's resident memory, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

struct DecodedFrame {
    int width;
    int height;
};

// The canvas size of every frame of an image file as ImageMagick reads it (a GIF frame may
// cover only the part of the canvas that changed).
std::vector<DecodedFrame> decodeWithImageMagick(const fs::path& file) {
    QProcess identify;
    identify.start("identify", {"-format", "%W %H\n", QString::fromStdString(file.string())});
    identify.waitForFinished(60000);
    EXPECT_EQ(identify.exitCode(), 0) << identify.readAllStandardError().toStdString();
    std::istringstream lines(identify.readAllStandardOutput().toStdString());
    std::vector<DecodedFrame> frames;
    for (DecodedFrame frame{}; lines >> frame.width >> frame.height;) frames.push_back(frame);
    return frames;
}

// Forwards to the real engine and watches its exports from the engine's side: the last progress
// fraction it reported and how the call ended. It can hold the engine inside its first progress
// report until the test lets it go on, so that the test can act while a render is surely running.
class WatchedExporting final : public Exporting {
public:
    explicit WatchedExporting(std::shared_ptr<Exporting> engine) : engine_(std::move(engine)) {}

    bool holdAtFirstReport = false;
    double holdFrom = 0;  // with holdAtFirstReport: holds at the first report of at least this fraction
    std::binary_semaphore reachedFirstReport{0};
    std::binary_semaphore goOn{0};
    std::atomic<double> lastFraction = -1;
    std::optional<bool> endedByCancellation;  // set on the main thread when the call ends

    QCoro::Task<ExportEstimate> estimate(Recording recording, ExportIntent intent) override {
        co_return co_await engine_->estimate(recording, intent);
    }

    QCoro::Task<std::optional<double>> qualityFitting(std::int64_t limit, Recording recording,
                                                      ExportIntent intent) override {
        co_return co_await engine_->qualityFitting(limit, recording, intent);
    }

    QCoro::Task<Export> exportRecording(Recording recording, ExportIntent intent, ProgressHandler progress,
                                        std::stop_token cancellation) override {
        ProgressHandler watched = [this, progress, first = std::make_shared<std::atomic<bool>>(true)](
                                      const ExportProgress& report) {
            lastFraction = report.fraction;
            if (holdAtFirstReport && report.fraction >= holdFrom && first->exchange(false)) {
                reachedFirstReport.release();
                goOn.acquire();
            }
            if (progress) progress(report);
        };
        try {
            Export result = co_await engine_->exportRecording(recording, intent, watched, cancellation);
            endedByCancellation = false;
            co_return result;
        } catch (const CancellationError&) {
            endedByCancellation = true;
            throw;
        }
    }

private:
    std::shared_ptr<Exporting> engine_;
};

// A session over the real engine, watched, sharing into "share" inside `folder`.
struct WatchedSession {
    std::shared_ptr<WatchedExporting> engine;
    std::shared_ptr<ExportSession> session;
};
WatchedSession watchedSession(const Recording& recording, const TemporaryDirectory& folder,
                              std::shared_ptr<ExportPreferences> preferences) {
    auto engine = std::make_shared<WatchedExporting>(
        LiveExporter::make(folder / "share" / "runs", recording.events.pointPixelScale));
    auto session = ExportSession::make(recording, engine, folder / "share", std::move(preferences),
                                       std::make_shared<SystemWorkflowClock>());
    return {engine, session};
}

TEST(ExportSessionLiveTest, RendersARealGIFThatAnIndependentDecoderReads) {
    TemporaryDirectory folder;
    const Recording recording = smallRecording(folder, 12);
    auto preferences = std::make_shared<ExportPreferences>(nullptr);
    // No exporter given: the session makes its own engine inside the share workspace.
    auto session = ExportSession::make(recording, nullptr, folder / "share", preferences,
                                       std::make_shared<SystemWorkflowClock>());
    std::vector<ExportSession::Phase> phases;
    QObject::connect(session.get(), &ExportSession::stateChanged, [&] { phases.push_back(session->phase()); });

    session->start();
    session->generate();
    ASSERT_TRUE(testing::runEventLoopUntil(
        [&] { return !session->phase().isRendering(); }, 60000));
    ASSERT_EQ(session->phase().kind(), ExportSession::Phase::Case::ready) << session->phase().text();

    const Export made = *session->shareableExport();
    EXPECT_EQ(made.url.parent_path().parent_path(), folder / "share" / "runs");
    EXPECT_EQ(made.url.filename(), "Tamso-Live Demo.gif");
    ASSERT_TRUE(fs::exists(made.url));
    EXPECT_EQ(made.bytes, static_cast<std::int64_t>(fs::file_size(made.url)));
    EXPECT_EQ(session->state().predictedBytes, made.bytes);
    EXPECT_EQ(session->displayedExport(), made);

    const std::vector<DecodedFrame> frames = decodeWithImageMagick(made.url);
    ASSERT_GT(frames.size(), 1u);
    for (const DecodedFrame& frame : frames) {
        EXPECT_EQ(frame.width, made.specification.pixelSize.width);
        EXPECT_EQ(frame.height, made.specification.pixelSize.height);
    }

    // Progress reached the window in order, up to completion, before the result.
    double fraction = -1;
    for (const ExportSession::Phase& phase : phases) {
        if (!phase.isRendering()) continue;
        EXPECT_GE(phase.fraction(), fraction);
        fraction = phase.fraction();
    }
    EXPECT_EQ(fraction, 1.0);
}

TEST(ExportSessionLiveTest, CancellingARunningExportStopsTheEngine) {
    TemporaryDirectory folder;
    const Recording recording = smallRecording(folder, 40);
    const auto [engine, session] = watchedSession(recording, folder, std::make_shared<ExportPreferences>(nullptr));
    engine->holdAtFirstReport = true;

    session->start();
    session->generate();
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return engine->reachedFirstReport.try_acquire(); }, 60000));
    session->cancelGeneration();
    engine->goOn.release();

    ASSERT_TRUE(testing::runEventLoopUntil([&] { return engine->endedByCancellation.has_value(); }, 60000));
    EXPECT_TRUE(*engine->endedByCancellation);
    EXPECT_LT(engine->lastFraction.load(), 1.0) << "the engine finished the file instead of stopping";
    EXPECT_EQ(session->state(), ExportSession::State{});
}

TEST(ExportSessionLiveTest, RendersGiveTheirMemoryBackWhileTheSessionLivesOn) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.captureRect = {0, 0, 1280, 720};
    options.frameTimes = testing::uniformFrameTimes(60, 10);  // long enough to abandon halfway
    options.chroma = MovieWriter::Chroma::yuv420;
    const Recording recording = testing::makeRecording(folder / "Large.tamso", options);
    auto preferences = std::make_shared<ExportPreferences>(nullptr);
    preferences->setFormat(ExportFormat::mp4);
    preferences->setResolution(ExportPreferences::Resolution::original);
    const auto [engine, session] = watchedSession(recording, folder, preferences);
    session->start();
    returnFreedMemory();  // what making the recording left behind
    const long before = residentKiB();
    long peak = before;
    auto given = [&] {
        const long now = residentKiB();
        peak = std::max(peak, now);
        return now - before;
    };
    // Memory held after a render is the render's: a quarter of what it took at its peak is a
    // generous allowance for the allocator's own bookkeeping.
    auto givenBack = [&] { return testing::runEventLoopUntil([&] { return given() < (peak - before) / 4; }, 10000); };

    // Two renders in a row: the second one's buffers come from memory the first one freed.
    for (int run = 0; run < 2; ++run) {
        session->generate();
        ASSERT_TRUE(testing::runEventLoopUntil([&] { return given(), !session->phase().isRendering(); }, 120000));
        ASSERT_EQ(session->phase().kind(), ExportSession::Phase::Case::ready) << session->phase().text();
    }
    ASSERT_GT(peak - before, 100 * 1024) << "the render took too little memory to tell anything";
    EXPECT_TRUE(givenBack()) << "held " << given() << " KiB of a peak of " << peak - before << " KiB";

    // A render abandoned halfway gives its memory back too.
    engine->holdAtFirstReport = true;
    engine->holdFrom = 0.5;
    engine->endedByCancellation.reset();
    session->generate();
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return given(), engine->reachedFirstReport.try_acquire(); }, 60000));
    EXPECT_GT(given(), (peak - before) / 2) << "the render holds less than it did before";
    session->cancelGeneration();
    engine->goOn.release();
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return given(), engine->endedByCancellation.has_value(); }, 60000));
    EXPECT_TRUE(*engine->endedByCancellation);
    EXPECT_TRUE(givenBack()) << "held " << given() << " KiB of a peak of " << peak - before << " KiB";
}

}  // namespace
}  // namespace tamso
