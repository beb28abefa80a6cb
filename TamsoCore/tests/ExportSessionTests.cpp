// The export session over a scripted exporter and a clock the test drives: the phase
// transitions, abandoning work, the pause before an automatic regeneration, progress, fitting a
// byte limit, and the share workspace.
#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Session/ExportSession.h"
#include "TamsoCore/Session/ProgressThrottle.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoCore/tests/FakeExporting.h"
#include "TamsoCore/tests/TestWorkflowClock.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tamso {

// Lets GoogleTest print a phase in failure messages; it sits in namespace tamso beside the type so
// argument-dependent lookup finds it.
void PrintTo(const ExportSessionPhase& phase, std::ostream* out) {
    switch (phase.kind()) {
    case ExportSessionPhase::Case::rendering:
        *out << "rendering(" << phase.fraction() << ", ";
        // A rendering phase may not know its byte count yet; that case prints as "none".
        if (phase.bytes()) *out << *phase.bytes(); else *out << "none";
        *out << ")";
        break;
    case ExportSessionPhase::Case::ready: *out << "ready(" << phase.readyExport()->url << ")"; break;
    case ExportSessionPhase::Case::failed: *out << "failed(\"" << phase.text() << "\")"; break;
    case ExportSessionPhase::Case::needsRender: *out << "needsRender"; break;
    case ExportSessionPhase::Case::scheduled: *out << "scheduled"; break;
    }
}

namespace {

using Phase = ExportSessionPhase;
using testing::FakeExporting;
using testing::TestWorkflowClock;
using namespace std::chrono_literals;

// Lets the main loop run what is already posted and what that posts in turn, a few rounds deep:
// enough for any result handed to a session to have been applied or dropped.
void drainMainThread() {
    // Each round waits until a marker posted to the main thread has run. Repeating eight times
    // lets tasks that post further tasks, like a result that resumes a coroutine which posts
    // again, run to the end. ASSERT_TRUE in a void helper returns from the helper only, so a hang
    // fails the test but does not stop the caller.
    for (int round = 0; round < 8; ++round) {
        bool reached = false;
        postToMainThread([&reached] { reached = true; });
        ASSERT_TRUE(testing::runEventLoopUntil([&reached] { return reached; }));
    }
}

// The path is never read, since the fake exporter opens no files; its file name "Demo Capture"
// reappears in the share workspace test, and the duration of 4 is what duration() reports.
Recording demoRecording(double pointWidth = 800) {
    Recording recording;
    recording.url = "/nonexistent/Demo Capture.tamso";
    recording.duration = 4;
    recording.sourceSize = Size(pointWidth, 600);
    recording.events.captureRect = Rect(0, 0, pointWidth, 600);
    return recording;
}

// Height is three quarters of the width. Estimates use 800 and exports 798, so the state's
// specification shows which of the two it came from.
ExportSpecification specification(double width) { return {Size(width, width * 0.75), 15, 4}; }

ExportEstimate estimateOf(std::optional<std::int64_t> bytes) { return {bytes, specification(800)}; }

// All exports default to a gif under the same folder; tests pass another name when they must tell
// a late result from the current one.
Export exportOf(std::int64_t bytes, const char* name = "Tamso-Demo.gif", ExportFormat format = ExportFormat::gif) {
    return {std::filesystem::path("/nonexistent/runs") / name, format, bytes, specification(798)};
}

class ExportSessionTest : public ::testing::Test {
protected:
    // Tasks the test left waiting on the engine end before the next test.
    ~ExportSessionTest() override {
        drainMainThread();
        exporter->abandonPending();
    }

    // Reads the fixture's members at call time, so a test that swaps in new preferences or a new
    // exporter gets sessions over the new ones.
    std::shared_ptr<ExportSession> makeSession(Recording recording = demoRecording()) {
        return ExportSession::make(std::move(recording), exporter, std::filesystem::path("/nonexistent/share"),
                                   preferences, clock);
    }

    // A started session whose first render run has been through its estimate and is exporting.
    std::shared_ptr<ExportSession> sessionExporting() {
        // Start, ask for a render, let the estimate be requested, answer it with 5000 bytes, and
        // let the export be requested; each drain is needed because every step reaches the fake
        // exporter on a later turn of the loop.
        auto session = makeSession();
        session->start();
        session->generate();
        drainMainThread();
        exporter->estimates.back().result.resume(estimateOf(5000));
        drainMainThread();
        return session;
    }

    // A started session showing the finished export `result`.
    std::shared_ptr<ExportSession> sessionReady(const Export& result) {
        auto session = sessionExporting();
        // Completes the single export of the run begun by sessionExporting, which moves the
        // session to ready with this result.
        exporter->exports.back().result.resume(result);
        drainMainThread();
        return session;
    }

    // A storeless preferences object: tests can flip settings without touching any file.
    std::shared_ptr<ExportPreferences> preferences = std::make_shared<ExportPreferences>(nullptr);
    std::shared_ptr<FakeExporting> exporter = std::make_shared<FakeExporting>();
    std::shared_ptr<TestWorkflowClock> clock = std::make_shared<TestWorkflowClock>();
};

TEST_F(ExportSessionTest, NewSessionNeedsARenderAndSharesNothing) {
    auto session = makeSession();
    EXPECT_EQ(session->state(), ExportSession::State{});
    EXPECT_TRUE(session->needsRender());
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(session->shareableExport(), std::nullopt);
    EXPECT_EQ(session->duration(), 4);
}

TEST_F(ExportSessionTest, StartWithoutAutomaticGenerationWaitsForTheUser) {
    auto session = makeSession();
    session->start();
    drainMainThread();
    EXPECT_TRUE(session->isActive());
    EXPECT_TRUE(session->needsRender());
    EXPECT_TRUE(exporter->estimates.empty());
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

TEST_F(ExportSessionTest, StartWithAutomaticGenerationRendersAtOnceWithoutThePause) {
    preferences->setAutomaticallyGenerate(true);
    auto session = makeSession();
    session->start();
    // The phase turns to rendering inside start() itself, before any posted work runs.
    EXPECT_EQ(session->phase(), Phase::rendering(0, std::nullopt));
    drainMainThread();
    // No sleep is pending, so the first automatic render does not wait out the pause a settings
    // change would get.
    EXPECT_EQ(exporter->estimates.size(), 1u) << "the estimate is asked for without advancing the clock";
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

TEST_F(ExportSessionTest, RenderRunAppliesEstimateProgressAndExportInOrder) {
    auto session = makeSession();
    int changes = 0;
    QObject::connect(session.get(), &ExportSession::stateChanged, [&changes] { ++changes; });
    session->start();
    session->generate();
    EXPECT_EQ(session->phase(), Phase::rendering(0, std::nullopt));
    drainMainThread();
    ASSERT_EQ(exporter->estimates.size(), 1u);
    // The estimate is asked for the exact intent the preferences give for this recording.
    EXPECT_EQ(exporter->estimates[0].intent, preferences->intent(session->recording()));
    EXPECT_TRUE(exporter->exports.empty()) << "the export starts only after the estimate";

    exporter->estimates[0].result.resume(estimateOf(5000));
    drainMainThread();
    EXPECT_EQ(session->state().predictedBytes, 5000);
    EXPECT_EQ(session->state().specification, specification(800));
    ASSERT_EQ(exporter->exports.size(), 1u);
    EXPECT_EQ(exporter->exports[0].intent, exporter->estimates[0].intent);

    // Reports come from the engine's threads.
    std::thread([progress = exporter->exports[0].progress] { progress({0.25, 120}); }).join();
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::rendering(0.25, 120));

    const Export result = exportOf(4321);
    exporter->exports[0].result.resume(result);
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::ready(result));
    EXPECT_EQ(session->displayedExport(), result);
    EXPECT_EQ(session->shareableExport(), result);
    EXPECT_EQ(session->state().predictedBytes, 4321);
    EXPECT_EQ(session->state().specification, specification(798));
    // rendering(0), estimate, progress, ready: every change is announced.
    EXPECT_EQ(changes, 4);
}

TEST_F(ExportSessionTest, ProgressKeepsTheLastKnownBytesAndPassesThroughTheThrottle) {
    auto session = sessionExporting();
    const auto& progress = exporter->exports[0].progress;
    progress({0.5, 120});
    drainMainThread();
    // A report without bytes keeps the last known count of 120 rather than clearing it.
    progress({0.6, std::nullopt});
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::rendering(0.6, 120));

    // Dropped by the throttle, so the 999 bytes it carried never show either.
    progress({0.601, 999});  // less than the throttle's step above the last report
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::rendering(0.6, 120));
    // Completion always passes, and its 4000 bytes replace the 120.
    progress({1.0, 4000});
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::rendering(1.0, 4000));
}

// Each sequence runs on a fresh throttle. A first report passes even at 0. After 0.001, a rise of
// 0.003 is dropped but one of 0.0041 passes; falls are dropped, and later rises are measured from
// the last admitted 0.5, not the dropped 0.2. Every 1.0 passes, even right after 0.999 or another
// 1.0. NaN is dropped and leaves nothing to compare against, so 0.1 then passes.
TEST(ProgressThrottleTest, LetsThroughRisesOfAtLeastTheStepAndEveryCompletion) {
    struct Case {
        std::vector<double> fractions;
        std::vector<bool> passes;
    };
    const std::vector<Case> cases = {
        {{0.001, 0.003, 0.004, 0.0051}, {true, false, false, true}},
        {{0.999, 1.0}, {true, true}},
        {{0.0, 0.0, 1.0, 1.0}, {true, false, true, true}},
        {{0.5, 0.2, 0.503, 0.5041}, {true, false, false, true}},
        {{std::numeric_limits<double>::quiet_NaN(), 0.1}, {false, true}},
    };
    for (const Case& sequence : cases) {
        ProgressThrottle throttle;
        for (std::size_t i = 0; i < sequence.fractions.size(); ++i) {
            EXPECT_EQ(throttle.admit(sequence.fractions[i]), sequence.passes[i])
                << "report " << i << " (" << sequence.fractions[i] << ") of a sequence starting "
                << sequence.fractions[0];
        }
    }
}

TEST_F(ExportSessionTest, FailedExportShowsTheErrorsTextAndKeepsWhatWasShown) {
    const Export earlier = exportOf(4321);
    // The second run fails after its estimate; the first run's export stays on display but is no
    // longer offered for sharing, since the phase is not ready.
    auto session = sessionReady(earlier);
    session->generate();
    drainMainThread();
    exporter->estimates.back().result.resume(estimateOf(6000));
    drainMainThread();
    // The failure text is the error's own description.
    exporter->exports.back().result.fail(std::make_exception_ptr(RecordingRenderer::RenderError::emptyRecording()));
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::failed("The recording has no frames."));
    EXPECT_EQ(session->displayedExport(), earlier);
    EXPECT_EQ(session->shareableExport(), std::nullopt);
    EXPECT_EQ(session->state().predictedBytes, 6000) << "the estimate stays";
    EXPECT_EQ(session->state().specification, specification(800));
}

TEST_F(ExportSessionTest, ErrorWithoutADescriptionOfItsOwnShowsTheGenericOne) {
    auto session = sessionExporting();
    // A thrown value that is not an exception carries no description, so the phase shows the
    // generic text.
    exporter->exports.back().result.fail(std::make_exception_ptr(42));
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::failed("The operation couldn’t be completed."));
}

TEST_F(ExportSessionTest, WebPRunHasNoPredictionUntilTheFileIsWritten) {
    preferences->setFormat(ExportFormat::webp);
    auto session = makeSession();
    // WebP can't fit a byte limit even before the session starts.
    EXPECT_FALSE(session->canFitUnderByteLimit());
    session->start();
    session->generate();
    drainMainThread();
    EXPECT_EQ(exporter->estimates[0].intent.format(), ExportFormat::webp);
    // The estimate brings a specification but no bytes; the predicted size first appears when the
    // finished file reports 777777 bytes.
    exporter->estimates[0].result.resume(estimateOf(std::nullopt));
    drainMainThread();
    EXPECT_EQ(session->state().predictedBytes, std::nullopt);
    EXPECT_EQ(session->state().specification, specification(800));
    exporter->exports[0].result.resume(exportOf(777777, "Tamso-Demo.webp", ExportFormat::webp));
    drainMainThread();
    EXPECT_EQ(session->state().predictedBytes, 777777);
}

// Cancelling abandons the run: the engine is asked to stop, and whatever it still delivers is
// dropped, whether it arrives after the cancellation or after a newer run began.
TEST_F(ExportSessionTest, CancelledRenderKeepsTheDisplayedExportAndDropsEverythingLate) {
    const Export earlier = exportOf(4321);
    auto session = sessionReady(earlier);
    session->generate();
    drainMainThread();
    exporter->estimates.back().result.resume(estimateOf(6000));
    drainMainThread();
    ASSERT_EQ(exporter->exports.size(), 2u);
    // A copy of the call keeps its progress handler, result and stop token, so the test can still
    // deliver through them after the session has let go.
    FakeExporting::ExportCall abandoned = exporter->exports[1];

    session->cancelGeneration();
    EXPECT_TRUE(abandoned.cancellation.stop_requested()) << "the engine is asked to stop";
    // Cancelling returns to needsRender and keeps the earlier export on display, while both
    // optional fields are left empty.
    const ExportSession::State afterCancel{Phase::needsRender(), earlier, std::nullopt, std::nullopt};
    EXPECT_EQ(session->state(), afterCancel);
    EXPECT_EQ(session->shareableExport(), std::nullopt);

    int changes = 0;
    QObject::connect(session.get(), &ExportSession::stateChanged, [&changes] { ++changes; });
    // Late progress and a late result from the abandoned call change nothing and announce nothing.
    abandoned.progress({0.9, 100});
    abandoned.result.resume(exportOf(6100, "Tamso-Late.gif"));
    drainMainThread();
    EXPECT_EQ(session->state(), afterCancel);
    EXPECT_EQ(changes, 0);

    // A newer run does not take up the results of the one it replaced either.
    session->generate();
    drainMainThread();
    exporter->estimates.back().result.resume(estimateOf(7000));
    drainMainThread();
    FakeExporting::ExportCall replaced = exporter->exports.back();
    // A second generate while the third run is exporting replaces it: the replaced call is asked
    // to stop, and its late progress and failure are dropped, leaving the newest run at
    // rendering(0) with no bytes.
    session->generate();
    drainMainThread();
    EXPECT_TRUE(replaced.cancellation.stop_requested());
    replaced.progress({0.5, 10});
    replaced.result.fail(std::make_exception_ptr(std::runtime_error("Late failure.")));
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::rendering(0, std::nullopt));
}

// Cancelled between asking for the estimate and its answer: when the answer arrives, no export is
// started and the state is the default one again.
TEST_F(ExportSessionTest, CancelledDuringTheEstimateNeverStartsTheExport) {
    auto session = makeSession();
    session->start();
    session->generate();
    drainMainThread();
    session->cancelGeneration();
    exporter->estimates[0].result.resume(estimateOf(5000));
    drainMainThread();
    EXPECT_TRUE(exporter->exports.empty());
    EXPECT_EQ(session->state(), ExportSession::State{});
}

// After start() then cancel(), a further start() and generate() are ignored; activity counts just
// two changes, on at start and off at cancel.
TEST_F(ExportSessionTest, CancelledSessionCannotBeStartedAgain) {
    preferences->setAutomaticallyGenerate(true);
    auto session = makeSession();
    int activity = 0;
    QObject::connect(session.get(), &ExportSession::activeChanged, [&activity] { ++activity; });
    session->start();
    session->cancel();
    session->start();
    session->generate();
    drainMainThread();
    EXPECT_FALSE(session->isActive());
    EXPECT_TRUE(session->needsRender());
    EXPECT_EQ(activity, 2);

    // cancel() before any start() does not latch; with automatic generation on, the later start
    // begins rendering at once.
    auto early = makeSession();
    early->cancel();
    early->start();
    EXPECT_TRUE(early->isActive()) << "cancel() before the first start() does not prevent it";
    EXPECT_TRUE(early->phase().isRendering());
}

// The quality change after the automatic render schedules a pause, seen as one pending sleep.
// Dropping the session frees it at once, and the pending sleep must end by itself within the guard
// rather than wait forever.
TEST_F(ExportSessionTest, ASessionThatGoesAwayTakesItsPendingTasksWithIt) {
    preferences->setAutomaticallyGenerate(true);
    auto session = makeSession();
    session->start();
    drainMainThread();
    preferences->setQuality(0.8);  // a regeneration now waits for its pause
    drainMainThread();
    ASSERT_EQ(clock->pendingSleeps(), 1);
    const std::weak_ptr<ExportSession> watch = session;
    session.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(testing::runEventLoopUntil([&] { return clock->pendingSleeps() == 0; }, 3000))
        << "the pause outlives its session";
}

TEST_F(ExportSessionTest, TwoQuickChangesRegenerateOncePauseAfterTheSecond) {
    preferences->setAutomaticallyGenerate(true);
    auto session = makeSession();
    session->start();
    drainMainThread();
    // The automatic render from start() is abandoned so that the changes below start from an idle
    // session with one estimate asked.
    session->cancelGeneration();
    ASSERT_EQ(exporter->estimates.size(), 1u);

    // The change schedules at once, before any posted work runs.
    preferences->setQuality(0.8);
    EXPECT_EQ(session->phase(), Phase::scheduled());
    drainMainThread();
    // Second change 0.3 s after the first. After another 0.5 s (0.8 s after the first) nothing has
    // rendered, and 0.1 s more, 0.6 s after the second, starts one render. So the pause runs from
    // the last change only, and lasts more than 0.5 s and at most 0.6 s.
    clock->advance(0.3s);
    preferences->setQuality(0.9);
    drainMainThread();
    clock->advance(0.5s);
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::scheduled());
    EXPECT_EQ(exporter->estimates.size(), 1u) << "no render before the pause after the last change";

    clock->advance(0.1s);
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::rendering(0, std::nullopt));
    ASSERT_EQ(exporter->estimates.size(), 2u);
    // The render uses the latest quality, 0.9; the extra 5 s confirms the first change's pause
    // left no second run behind.
    EXPECT_EQ(exporter->estimates[1].intent.quality(), 0.9);
    clock->advance(5s);
    drainMainThread();
    EXPECT_EQ(exporter->estimates.size(), 2u);
}

TEST_F(ExportSessionTest, SwitchingAutomaticGenerationOffWhileScheduledRendersNothing) {
    preferences->setAutomaticallyGenerate(true);
    auto session = makeSession();
    session->start();
    session->cancelGeneration();
    preferences->setQuality(0.7);
    ASSERT_EQ(session->phase(), Phase::scheduled());
    drainMainThread();
    // Turning automatic generation off while scheduled drops back to needsRender at once and
    // leaves no pending sleep.
    preferences->setAutomaticallyGenerate(false);
    EXPECT_EQ(session->phase(), Phase::needsRender());
    drainMainThread();
    clock->advance(2s);
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::needsRender());
    EXPECT_EQ(exporter->estimates.size(), 1u) << "only the render of start() was ever asked for";
    EXPECT_EQ(clock->pendingSleeps(), 0);

    // A pause that ends in the very turn the work is abandoned: the sleep has returned, but the
    // regeneration it was waiting for no longer applies.
    preferences->setAutomaticallyGenerate(true);
    ASSERT_EQ(session->phase(), Phase::scheduled());
    drainMainThread();
    // The 0.6 s advance lets the sleep return, but cancelGeneration runs before the loop resumes
    // the waiting task, which must then see its regeneration no longer applies.
    clock->advance(0.6s);
    session->cancelGeneration();
    drainMainThread();
    EXPECT_EQ(session->phase(), Phase::needsRender());
    EXPECT_EQ(exporter->estimates.size(), 1u);
}

TEST_F(ExportSessionTest, SwitchingAutomaticGenerationOnAbandonsAManualRenderAndSchedulesANewOne) {
    auto session = sessionExporting();
    // Switching generation on mid-export abandons the manual run, clears its predicted bytes and
    // schedules a new run after the pause.
    preferences->setAutomaticallyGenerate(true);
    EXPECT_TRUE(exporter->exports[0].cancellation.stop_requested());
    EXPECT_EQ(session->phase(), Phase::scheduled());
    EXPECT_EQ(session->state().predictedBytes, std::nullopt);
    drainMainThread();
    clock->advance(0.6s);
    drainMainThread();
    EXPECT_TRUE(session->phase().isRendering());
    EXPECT_EQ(exporter->estimates.size(), 2u);
}

// From a finished export, a change counts only when it alters what would be exported.
TEST_F(ExportSessionTest, SettingsChangeAfterAFinishedExport) {
    struct Case {
        const char* change;
        std::function<void(ExportPreferences&)> apply;
        bool automaticallyGenerate;
        Phase::Case expected;
    };
    const std::vector<Case> cases = {
        {"compact to standard on an 800-point capture",
         [](auto& p) { p.setResolution(ExportResolutionChoice::standard); }, false, Phase::Case::ready},
        {"automatic generation switched on", [](auto& p) { p.setAutomaticallyGenerate(true); }, false,
         Phase::Case::ready},
        {"quality", [](auto& p) { p.setQuality(0.9); }, false, Phase::Case::needsRender},
        {"quality, generating automatically", [](auto& p) { p.setQuality(0.9); }, true, Phase::Case::scheduled},
        {"format", [](auto& p) { p.setFormat(ExportFormat::mp4); }, false, Phase::Case::needsRender},
        {"half of an 800-point capture", [](auto& p) { p.setResolution(ExportResolutionChoice::half); }, false,
         Phase::Case::needsRender},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        // Fresh preferences and a fresh exporter for each case, so no setting or recorded call
        // carries over; makeSession picks them up.
        preferences = std::make_shared<ExportPreferences>(nullptr);
        exporter = std::make_shared<FakeExporting>();
        auto session = sessionReady(exportOf(4321));
        ASSERT_EQ(session->phase().kind(), Phase::Case::ready);
        if (test.automaticallyGenerate) {
            preferences->setAutomaticallyGenerate(true);
            // Switching automatic generation on after a finished export does not leave ready.
            ASSERT_EQ(session->phase().kind(), Phase::Case::ready);
        }
        test.apply(*preferences);
        EXPECT_EQ(session->phase().kind(), test.expected);
        EXPECT_EQ(session->displayedExport(), exportOf(4321));
        // Cancelled so that the session stops reacting once this case's preferences are swapped
        // out.
        session->cancel();
        drainMainThread();
    }
}

TEST_F(ExportSessionTest, FailedExportSurvivesAChangeThatKeepsTheIntent) {
    auto session = sessionExporting();
    exporter->exports[0].result.fail(std::make_exception_ptr(std::runtime_error("Disk full.")));
    drainMainThread();
    // Compact and standard both give 800 pixels here, so the failure stays; a cursor change alters
    // the intent and moves to needsRender.
    preferences->setResolution(ExportResolutionChoice::standard);
    EXPECT_EQ(session->phase(), Phase::failed("Disk full."));
    preferences->setCursor(CursorTreatment::huge);
    EXPECT_EQ(session->phase(), Phase::needsRender());
}

TEST_F(ExportSessionTest, InactiveSessionIgnoresSettings) {
    preferences->setAutomaticallyGenerate(true);
    // A session that was never started ignores settings: its state stays default and no pause is
    // scheduled.
    auto unstarted = makeSession();
    preferences->setQuality(0.9);
    drainMainThread();
    EXPECT_EQ(unstarted->state(), ExportSession::State{});
    EXPECT_EQ(clock->pendingSleeps(), 0);

    preferences->setAutomaticallyGenerate(false);
    auto closed = sessionReady(exportOf(4321));
    preferences->setAutomaticallyGenerate(true);
    // What the workflow does when the export window closes.
    closed->setActive(false);
    // Once inactive, nothing is offered for sharing even though a finished export is still shown.
    EXPECT_EQ(closed->shareableExport(), std::nullopt) << "an inactive session offers nothing to share";
    closed->cancelGeneration();
    const std::size_t asked = exporter->estimates.size();
    // With the session inactive, neither the change nor the time passing afterwards asks for
    // another estimate, and the last export stays displayed.
    preferences->setQuality(0.2);
    drainMainThread();
    clock->advance(1s);
    drainMainThread();
    EXPECT_EQ(closed->phase(), Phase::needsRender());
    EXPECT_EQ(closed->displayedExport(), exportOf(4321));
    EXPECT_EQ(exporter->estimates.size(), asked);
}

TEST_F(ExportSessionTest, OnlyTheNewestSessionFollowsTheSettings) {
    auto first = makeSession();
    first->start();
    auto second = makeSession();
    second->start();
    // Only the session started last reacts to the change; the first stays at needsRender.
    preferences->setAutomaticallyGenerate(true);
    EXPECT_EQ(first->phase(), Phase::needsRender());
    EXPECT_EQ(second->phase(), Phase::scheduled());

    // The hook holds its session weakly: a session that is gone leaves a harmless hook behind.
    second.reset();
    // With the newest session gone, the change reaches nobody: the older session does not take the
    // settings back up.
    preferences->setQuality(0.1);
    EXPECT_EQ(first->phase(), Phase::needsRender());
}

TEST_F(ExportSessionTest, SessionGoneDuringThePauseOrTheEstimateLeavesNoWorkBehind) {
    // A session dropped during its pause: it must be freed at once, and when the pause ends no
    // estimate is asked for.
    auto pausing = makeSession();
    pausing->start();
    preferences->setAutomaticallyGenerate(true);
    ASSERT_EQ(pausing->phase(), Phase::scheduled());
    drainMainThread();
    std::weak_ptr<ExportSession> watch = pausing;
    pausing.reset();
    EXPECT_TRUE(watch.expired()) << "the pause must not keep the session alive";
    clock->advance(1s);
    drainMainThread();
    EXPECT_TRUE(exporter->estimates.empty());

    // A session dropped while its estimate is pending: it is freed at once, and the later answer
    // starts no export.
    auto estimating = makeSession();
    estimating->start();
    drainMainThread();
    ASSERT_EQ(exporter->estimates.size(), 1u);
    watch = estimating;
    estimating.reset();
    EXPECT_TRUE(watch.expired()) << "the estimate must not keep the session alive";
    exporter->estimates[0].result.resume(estimateOf(5000));
    drainMainThread();
    EXPECT_TRUE(exporter->exports.empty());
}

// Unlike the pause and the estimate, a running export keeps the session alive until the file is
// written; only then is the session freed.
TEST_F(ExportSessionTest, RenderKeepsItsSessionAliveWhileTheFileIsWritten) {
    auto session = sessionExporting();
    std::weak_ptr<ExportSession> watch = session;
    session.reset();
    EXPECT_FALSE(watch.expired());
    exporter->exports[0].result.resume(exportOf(4321));
    drainMainThread();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ExportSessionTest, FitSetsTheQualityOnlyWhileTheAnswerStillApplies) {
    // The fit task asks on a later turn of the loop: let it, then answer.
    const auto answerFit = [&](std::optional<double> quality) {
        drainMainThread();
        exporter->fits.back().result.resume(quality);
        drainMainThread();
    };
    auto session = sessionReady(exportOf(12'000'000));
    int changes = 0;
    QObject::connect(session.get(), &ExportSession::stateChanged, [&changes] { ++changes; });

    session->fit(10'000'000);
    // An answer equal to the current quality, 0.5, changes nothing and sends no notification.
    answerFit(0.5);  // the current quality
    ASSERT_EQ(exporter->fits.size(), 1u);
    EXPECT_EQ(exporter->fits[0].limit, 10'000'000);
    EXPECT_EQ(exporter->fits[0].intent, preferences->intent(session->recording()));
    EXPECT_EQ(session->phase().kind(), Phase::Case::ready);
    EXPECT_EQ(changes, 0);

    session->fit(10'000'000);
    // No fitting quality found: the quality stays as it was.
    answerFit(std::nullopt);
    EXPECT_EQ(preferences->quality(), 0.5);
    EXPECT_EQ(exporter->fits.size(), 2u);

    session->fit(10'000'000);
    drainMainThread();
    // The settings change between the question and the answer, so the answer of 0.3 no longer
    // applies and is dropped.
    preferences->setFormat(ExportFormat::mp4);
    answerFit(0.3);
    EXPECT_EQ(preferences->quality(), 0.5) << "an answer for other settings is dropped";

    session->fit(10'000'000);
    answerFit(0.3);
    EXPECT_EQ(preferences->quality(), 0.3);

    // WebP has no size prediction, so fit() asks the exporter nothing.
    preferences->setFormat(ExportFormat::webp);
    const std::size_t asked = exporter->fits.size();
    session->fit(10'000'000);
    drainMainThread();
    EXPECT_EQ(exporter->fits.size(), asked) << "WebP has no size prediction to fit";
}

TEST_F(ExportSessionTest, FitAnswerForAbandonedWorkIsDropped) {
    auto session = sessionExporting();
    session->fit(1'000'000);
    drainMainThread();
    // Cancelling while a fit is pending drops its answer, leaving the quality at 0.5.
    session->cancelGeneration();
    exporter->fits[0].result.resume(0.2);
    drainMainThread();
    EXPECT_EQ(preferences->quality(), 0.5);
}

TEST_F(ExportSessionTest, FittedQualityRegeneratesAfterThePause) {
    preferences->setAutomaticallyGenerate(true);
    auto session = makeSession();
    session->start();
    drainMainThread();
    session->cancelGeneration();
    // With automatic generation on, a quality taken from a fit counts as a settings change: it
    // schedules a run, which after the pause asks for an estimate at that quality.
    session->fit(10'000'000);
    drainMainThread();
    exporter->fits[0].result.resume(0.25);
    drainMainThread();
    EXPECT_EQ(preferences->quality(), 0.25);
    EXPECT_EQ(session->phase(), Phase::scheduled());
    clock->advance(0.6s);
    drainMainThread();
    ASSERT_EQ(exporter->estimates.size(), 2u);
    EXPECT_EQ(exporter->estimates[1].intent.quality(), 0.25);
}

TEST_F(ExportSessionTest, ShareWorkspaceIsTheGivenFolderOrOneInTheProcesssPrivateFolder) {
    EXPECT_EQ(makeSession()->shareWorkspace(), "/nonexistent/share");

    // With no folder given, the workspace is the process folder, then the recording file name
    // without extension, then the session id as an uppercase UUID without braces (36 characters).
    auto session = ExportSession::make(demoRecording(), exporter, std::nullopt, preferences, clock);
    const std::string id = session->id().toString(QUuid::WithoutBraces).toUpper().toStdString();
    UserTemporaryDirectory& temporary = UserTemporaryDirectory::shared();
    EXPECT_EQ(session->shareWorkspace(), temporary.processFolder() / "Demo Capture" / id);
    EXPECT_TRUE(isPrivateFolder(temporary.processFolder()));
    EXPECT_EQ(id.size(), 36u);
    // The path is only computed; nothing creates it, and each session gets its own id.
    EXPECT_FALSE(std::filesystem::exists(session->shareWorkspace())) << "the session creates no workspace";
    EXPECT_NE(makeSession()->id(), session->id());
    // The process folder is removed at the end so the test leaves no folder behind.
    temporary.removeProcessFolder();
}

}  // namespace
}  // namespace tamso
