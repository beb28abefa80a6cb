/*
 * Tests LiveExporter against a real recording fixture: an export runs while the Qt main loop keeps
 * ticking and resumes on the main thread, cancelling the awaiting task ends the render early with
 * CancellationError, and fitting a WebP intent answers with no value. Each test starts a coroutine
 * with startTask, then pumps the event loop with runEventLoopUntil until a flag the coroutine sets
 * appears.
 */
#include "TamsoCore/Async/Task.h"
#include "TamsoCore/Export/LiveExporter.h"
#include "TamsoEncode/Support/Cancellation.h"

#include "EventLoop.h"
#include "support/RecordingFixture.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;

// Builds a recording of `frames` evenly spaced frames with one left click, stored inside the
// temporary folder.
Recording movingRecording(const TemporaryDirectory& folder, int frames) {
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(frames, 10);
    options.clicks = {{0.5, {150, 100}, RecordingEvents::Click::Button::left}};
    return testing::makeRecording(folder / "live.tamso", options);
}

// The first test passes this intent to both estimate and exportRecording, so their specifications
// can be compared.
ExportIntent gifIntent() { return ExportIntent(ExportFormat::gif, 0.5, true, CursorTreatment::actual, std::nullopt, true); }

TEST(LiveExporter, ExportsOnAWorkerWhileTheMainLoopKeepsTicking) {
    TemporaryDirectory folder;
    const Recording recording = movingRecording(folder, 30);
    auto live = LiveExporter::make(folder / "workspace", recording.events.pointPixelScale);

    int ticks = 0;
    // A 1 ms timer counts main-loop turns; if the export blocked the main thread, no ticks would
    // land during it.
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    std::optional<Export> made;
    std::optional<ExportEstimate> estimate;
    bool resumedOnMainThread = false;
    // Atomic because the progress handler may run off the main thread.
    std::atomic<int> reports = 0;
    int ticksDuringExport = 0;
    startTask([&](std::stop_token) -> QCoro::Task<> {
        estimate = co_await live->estimate(recording, gifIntent());
        const int before = ticks;
        // `{}` is a default stop_token, which can never be stopped.
        made = co_await live->exportRecording(recording, gifIntent(), [&](const ExportProgress&) { ++reports; }, {});
        ticksDuringExport = ticks - before;
        resumedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // ASSERT ends the test if the export never arrives, so `made` below is only dereferenced once
    // set.
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return made.has_value(); }, 60000));
    EXPECT_TRUE(resumedOnMainThread);
    EXPECT_GT(ticksDuringExport, 0);
    EXPECT_GT(reports.load(), 0);
    EXPECT_TRUE(fs::exists(made->url));
    // The estimate must predict the same specification the export used.
    EXPECT_EQ(estimate->specification, made->specification);
}

TEST(LiveExporter, CancellingTheTaskStopsTheRender) {
    TemporaryDirectory folder;
    const Recording recording = movingRecording(folder, 60);
    auto live = LiveExporter::make(folder / "workspace", recording.events.pointPixelScale);
    const ExportIntent movie(ExportFormat::mp4, 0.5, true, CursorTreatment::actual, std::nullopt, true);

    std::atomic<double> lastFraction = 0;
    bool cancelled = false;
    bool ended = false;
    // The handle is kept so the test can cancel; the task's stop token is what reaches
    // exportRecording.
    TaskHandle task = startTask([&](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await live->exportRecording(recording, movie, [&](const ExportProgress& p) { lastFraction = p.fraction; },
                                           stop);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        ended = true;
    });
    // Waiting for a positive fraction makes the cancel land mid-render rather than before it
    // starts.
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return lastFraction.load() > 0; }, 60000));
    task.cancel();
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(cancelled);
    EXPECT_LT(lastFraction.load(), 1.0);  // the render ended early, not after finishing the file
}

TEST(LiveExporter, FittingAWebPIntentGivesNone) {
    TemporaryDirectory folder;
    const Recording recording = movingRecording(folder, 5);
    auto live = LiveExporter::make(folder / "workspace", recording.events.pointPixelScale);
    // The outer optional means "answered yet"; the inner one is the answer itself, expected empty.
    std::optional<std::optional<double>> answer;
    startTask([&](std::stop_token) -> QCoro::Task<> {
        answer = co_await live->qualityFitting(
            10'000'000, recording, ExportIntent(ExportFormat::webp, 0.5, true, CursorTreatment::actual, std::nullopt, true));
    });
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
}

}  // namespace
}  // namespace tamso
