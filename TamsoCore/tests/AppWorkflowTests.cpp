// The application's state machine over a scripted preparer and selector, captures that stage,
// publish and discard real packages on disk, and a clock the test drives: the record, countdown,
// stop and export cycle, abandoning transitions at every step, errors, target choice, retry,
// reset, opening packages, elapsed time and package names.
#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Workflow/AppWorkflow.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoCore/tests/FakeExporting.h"
#include "TamsoCore/tests/TestWorkflowClock.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "TamsoEncode/Support/Cancellation.h"

#include "support/RecordingFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamso {

// GoogleTest finds this PrintTo by argument lookup and uses it to print phases in failure
// messages. It dereferences mode() for picking and failure() for failed, as those cases carry
// them.
void PrintTo(const AppWorkflowPhase& phase, std::ostream* out) {
    using Case = AppWorkflowPhase::Case;
    switch (phase.kind()) {
    case Case::picking: *out << "picking(" << phase.mode()->rawValue() << ")"; break;
    case Case::countdown: *out << "countdown(" << phase.remaining() << ")"; break;
    case Case::recording: *out << "recording(" << phase.since().time_since_epoch().count() << "ns)"; break;
    case Case::exporting: *out << "exporting(" << phase.session().get() << ")"; break;
    case Case::failed: *out << "failed(\"" << phase.failure()->message() << "\")"; break;
    case Case::idle: *out << "idle"; break;
    case Case::arming: *out << "arming"; break;
    case Case::finalizing: *out << "finalizing"; break;
    }
}

namespace {

namespace fs = std::filesystem;
using Phase = AppWorkflowPhase;
using testing::FakeExporting;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;
using testing::TestWorkflowClock;
using namespace std::chrono_literals;

// Three distinct targets: display 1 is the usual initial target, display 2 is what the
// default-target closure returns, and the window is a selection result. Distinct values let each
// assertion tell where a target came from.
const CaptureTarget mainDisplay{CaptureTarget::Kind::display(1), "Main Display"};
const CaptureTarget displayUnderPointer{CaptureTarget::Kind::display(2), "Side Display"};
const CaptureTarget editorWindow{CaptureTarget::Kind::window(77), "Editor"};

// Lets the main loop run what is already posted and what that posts in turn, deep enough for
// every step a task can take without the test's help.
void drainMainThread() {
    // Each round posts a marker and runs the loop until the marker runs, so everything posted
    // before it has run; work posted by that work is reached in a later round, up to sixteen
    // levels deep. A failing ASSERT returns only from this helper.
    for (int round = 0; round < 16; ++round) {
        bool reached = false;
        postToMainThread([&reached] { reached = true; });
        ASSERT_TRUE(testing::runEventLoopUntil([&reached] { return reached; }));
    }
}

// A small real package that finished captures are made of: its movie is copied into each
// capture's staging folder before publication.
const Recording& fixtureRecording() {
    // Function-local statics: one folder and one package for the whole process, built on first use
    // and shared by all tests.
    static const TemporaryDirectory folder;
    static const Recording recording = [] {
        testing::FixtureOptions options;
        options.captureRect = Rect(10, 20, 64, 48);
        options.frameTimes = testing::uniformFrameTimes(3, 10);
        return testing::makeRecording(folder / "Fixture.tamso", options);
    }();
    return recording;
}

// Awaits `gate` when one is set: a step the test holds until it lets it go.
QCoro::Task<> passGate(std::optional<Continuation<void>> gate) {
    // Without a gate it returns at once, so a step is held only when the test set the gate before
    // the step reached this point.
    if (gate) co_await *gate;
}

// One capture as the application's would run: starting stages the package beside its
// destination, finishing writes a real movie into the staging folder and publishes it, and
// cancelling discards the staging folder. Each step takes a turn of the loop at least; starting
// and finishing can be held, and starting can fail.
struct ScriptedCapture {
    // The package path the preparation was asked for.
    fs::path destination;
    std::shared_ptr<WorkflowClock> clock;
    std::exception_ptr startError;
    // Copied from the preparer when the capture is prepared, so later changes to the preparer
    // affect only later captures.
    std::optional<Continuation<void>> holdStart;
    std::optional<Continuation<void>> holdFinish;
    std::shared_ptr<StagedCapture> staged;
    // Weak, so this record does not keep alive a capture the workflow has dropped.
    std::weak_ptr<ActiveCapture> active;
    std::int64_t droppedFrames = 0;
    // Counters of calls, each incremented before the call's first await, so an attempt counts even
    // when it later fails or is held.
    int starts = 0;
    int finishes = 0;
    int cancels = 0;

    static PreparedCapture prepared(std::shared_ptr<ScriptedCapture> capture) {
        // The prepared capture holds the shared record, so the record lives as long as its start
        // closure.
        return PreparedCapture([capture] { return start(capture); });
    }

private:
    static QCoro::Task<std::shared_ptr<ActiveCapture>> start(std::shared_ptr<ScriptedCapture> self) {
        ++self->starts;
        // The turn makes every start asynchronous, as a real capture's would be.
        co_await NextTurn{};
        // The error is thrown before staging, so a start that fails leaves nothing on disk.
        if (self->startError) std::rethrow_exception(self->startError);
        // Staging comes before the hold, so a held start already has a staging folder that a
        // cancel must discard.
        self->staged = Recording::stageCapture(self->destination);
        std::optional<Continuation<void>> gate = self->holdStart;
        co_await passGate(gate);
        // The capture starts at the clock's current instant; the dropped-frame closure reads the
        // field on every call, so setting `droppedFrames` later changes what the workflow reports.
        auto active = std::make_shared<ActiveCapture>(
            self->clock->now(), [self] { return finish(self); }, [self] { return cancel(self); },
            [self] { return self->droppedFrames; });
        self->active = active;
        co_return active;
    }

    static QCoro::Task<Recording> finish(std::shared_ptr<ScriptedCapture> self) {
        ++self->finishes;
        // The hold comes first, so a held finish leaves the workflow in finalizing with nothing
        // written yet.
        std::optional<Continuation<void>> gate = self->holdFinish;
        co_await passGate(gate);
        co_await NextTurn{};
        // Publishing moves the staging folder to the destination, so it fails when something
        // already took that name.
        fs::copy_file(fixtureRecording().movieURL, self->staged->movieURL());
        co_return self->staged->publish(fixtureRecording().events);
    }

    static QCoro::Task<> cancel(std::shared_ptr<ScriptedCapture> self) {
        ++self->cancels;
        co_await NextTurn{};
        // Removes the staging folder; the destination was never created.
        self->staged->discard();
    }
};

// Records every preparation and makes a ScriptedCapture for it. Preparing takes a turn of the
// loop, can be held, and fails with `error` while one is set; new captures start failing with
// `startError` and are held at their start while `holdStarts` is set.
class ScriptedPreparer final : public CapturePreparing {
public:
    // Each preparation's arguments and its capture, so a test can reach a capture through `calls`.
    struct Call {
        CaptureTarget target;
        fs::path destination;
        std::shared_ptr<ScriptedCapture> capture;
    };

    explicit ScriptedPreparer(std::shared_ptr<WorkflowClock> clock) : clock_(std::move(clock)) {}

    std::vector<Call> calls;
    std::exception_ptr error;
    std::optional<Continuation<void>> hold;
    std::exception_ptr startError;
    std::optional<Continuation<void>> holdStarts;

    QCoro::Task<PreparedCapture> prepare(CaptureTarget target, fs::path destination) override {
        // The capture is made and the call recorded before the first await, so `calls` grows as
        // soon as preparation begins, even for one that is later abandoned or fails.
        auto capture = std::make_shared<ScriptedCapture>();
        capture->destination = destination;
        capture->clock = clock_;
        capture->startError = startError;
        capture->holdStart = holdStarts;
        calls.push_back({target, destination, capture});
        co_await NextTurn{};
        std::optional<Continuation<void>> gate = hold;
        co_await passGate(gate);
        // The error is thrown after the hold, so a held preparation fails only once released.
        if (error) std::rethrow_exception(error);
        co_return ScriptedCapture::prepared(capture);
    }

private:
    std::shared_ptr<WorkflowClock> clock_;
};

// Records every selection, which waits until the test settles its `result`; cancelling the
// selection's task fails it with CancellationError, as the real selector closes its overlays.
class ScriptedSelector final : public CaptureTargetSelecting {
public:
    // Keeps the token and the continuation so the test can check that a stop was requested and can
    // settle the answer itself.
    struct Call {
        CaptureMode mode;
        std::optional<CaptureTarget> current;
        std::stop_token cancellation;
        Continuation<std::optional<CaptureTarget>> result;
    };

    std::vector<Call> calls;

    QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode mode, std::optional<CaptureTarget> current,
                                                           std::stop_token cancellation) override {
        Continuation<std::optional<CaptureTarget>> result;
        calls.push_back({mode, current, cancellation, result});
        // The handler lives until the coroutine ends, so a stop requested while the answer is
        // awaited fails it with CancellationError.
        CancellationHandler onCancel(cancellation, [result]() mutable {
            result.fail(std::make_exception_ptr(CancellationError()));
        });
        // Returns whatever the test resumes with; none stands for the user closing the selector.
        co_return co_await result;
    }
};

// Each test gets fresh fields: its own save folder, clock, preparer, selector and exporter.
class AppWorkflowTest : public ::testing::Test {
protected:
    // Tasks the test left waiting on the engine end before the next test.
    ~AppWorkflowTest() override {
        // Lets what is posted finish, then ends exports waiting on the fake engine, so nothing of
        // this test runs during the next.
        drainMainThread();
        exporter->abandonPending();
    }

    std::shared_ptr<AppWorkflow> makeWorkflow(std::optional<CaptureTarget> initialTarget = mainDisplay) {
        // The countdown closure counts reads and returns the `countdown` field at call time, so a
        // test sets it before recording. The factory builds real sessions over the fake exporter
        // with a share folder inside the save folder, and keeps each in `sessions`. No settings
        // opener is given.
        auto workflow = AppWorkflow::make(
            preparer, selector,
            [this] {
                ++countdownReads;
                return countdown;
            },
            [this] {
                ++defaultTargetCalls;
                return displayUnderPointer;
            },
            [this] { return saveFolder.path(); }, std::move(initialTarget), clock,
            [this](Recording recording) {
                auto session = ExportSession::make(std::move(recording), exporter, saveFolder / "share",
                                                   preferences, clock);
                sessions.push_back(session);
                return session;
            },
            [this](const CaptureTarget& target) { changedTargets.push_back(target); }, nullptr);
        // Records the phase at each `phaseChanged`, so `phases` lists every change in order.
        QObject::connect(workflow.get(), &AppWorkflow::phaseChanged,
                         [this, observed = workflow.get()] { phases.push_back(observed->phase()); });
        QObject::connect(workflow.get(), &AppWorkflow::targetChanged, [this] { ++targetNotifications; });
        return workflow;
    }

    // A workflow in the recording phase of its first capture.
    std::shared_ptr<AppWorkflow> recordingWorkflow() {
        // With the countdown off by default, one drain takes record through arming to recording.
        auto workflow = makeWorkflow();
        workflow->record();
        drainMainThread();
        EXPECT_EQ(workflow->phase().kind(), Phase::Case::recording);
        return workflow;
    }

    // at() throws when no preparation happened, failing the test rather than reading past the end.
    const ScriptedCapture& firstCapture() const { return *preparer->calls.at(0).capture; }

    TemporaryDirectory saveFolder;
    // A clock the test moves by hand; the preparer shares it, so captures start at its current
    // instant.
    std::shared_ptr<TestWorkflowClock> clock = std::make_shared<TestWorkflowClock>();
    std::shared_ptr<ScriptedPreparer> preparer = std::make_shared<ScriptedPreparer>(clock);
    std::shared_ptr<ScriptedSelector> selector = std::make_shared<ScriptedSelector>();
    std::shared_ptr<ExportPreferences> preferences = std::make_shared<ExportPreferences>(nullptr);
    std::shared_ptr<FakeExporting> exporter = std::make_shared<FakeExporting>();
    CaptureCountdown countdown = CaptureCountdown::off;

    int countdownReads = 0;
    int defaultTargetCalls = 0;
    int targetNotifications = 0;
    std::vector<CaptureTarget> changedTargets;
    std::vector<std::shared_ptr<ExportSession>> sessions;
    std::vector<Phase> phases;
};

// Adding one to the largest value would overflow; the wrap gives the smallest value instead.
TEST(AppWorkflowGenerationTest, AddingOneWrapsAroundAtTheLargestValue) {
    EXPECT_EQ(AppWorkflow::nextGeneration(0), 1);
    EXPECT_EQ(AppWorkflow::nextGeneration(-1), 0);
    EXPECT_EQ(AppWorkflow::nextGeneration(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::min());
}

TEST_F(AppWorkflowTest, PrimaryActionRecordsStopsAndExportsARealPackage) {
    auto workflow = makeWorkflow();
    EXPECT_EQ(workflow->phase(), Phase::idle());
    EXPECT_EQ(workflow->target(), mainDisplay);
    EXPECT_EQ(countdownReads + defaultTargetCalls, 0) << "constructing calls none of the closures";

    workflow->primaryAction();
    // The second press comes while arming, where the primary action does nothing.
    workflow->primaryAction();  // arming: nothing
    EXPECT_EQ(workflow->phase(), Phase::arming());
    drainMainThread();
    ASSERT_EQ(preparer->calls.size(), 1u) << "two presses in quick succession start one recording";
    const fs::path package = preparer->calls[0].destination;
    EXPECT_EQ(preparer->calls[0].target, mainDisplay);
    EXPECT_EQ(package.parent_path(), saveFolder.path());
    EXPECT_EQ(package.extension(), ".tamso");
    // The countdown is read once per recording, after preparation; a failed preparation reads it
    // none.
    EXPECT_EQ(countdownReads, 1);
    // Without a countdown the capture starts as soon as it is prepared.
    EXPECT_EQ(phases, (std::vector{Phase::arming(), Phase::recording(clock->now())}));
    EXPECT_EQ(firstCapture().starts, 1);

    // Holding the finish keeps the workflow in finalizing while the refused operations are tried.
    preparer->calls[0].capture->holdFinish.emplace();
    workflow->primaryAction();
    EXPECT_EQ(workflow->phase(), Phase::finalizing());
    drainMainThread();
    // Each operation is called through a member pointer; none of them may leave finalizing.
    for (auto refused : {&AppWorkflow::primaryAction, &AppWorkflow::stop, &AppWorkflow::record,
                         &AppWorkflow::reset, &AppWorkflow::cancelCountdown, &AppWorkflow::closeExport}) {
        (workflow.get()->*refused)();
        EXPECT_EQ(workflow->phase(), Phase::finalizing());
    }
    preparer->calls[0].capture->holdFinish->resume();
    drainMainThread();
    EXPECT_EQ(firstCapture().finishes, 1);

    ASSERT_EQ(sessions.size(), 1u);
    const auto session = sessions[0];
    EXPECT_EQ(workflow->phase(), Phase::exporting(session));
    EXPECT_TRUE(session->isActive()) << "the session is started on entering the export";
    EXPECT_EQ(session->recording().url, package);
    EXPECT_TRUE(fs::is_regular_file(package / "raw.mov"));
    EXPECT_TRUE(fs::is_regular_file(package / "events.json"));
    // Exporting ignores the primary action; only closeExport leaves it.
    workflow->primaryAction();
    EXPECT_EQ(workflow->phase(), Phase::exporting(session));

    std::optional<bool> activeWhenIdle;
    // Connected after the fixture's observer, it samples the session at the moment the phase
    // becomes idle.
    QObject::connect(workflow.get(), &AppWorkflow::phaseChanged, [&] {
        if (workflow->phase() == Phase::idle()) activeWhenIdle = session->isActive();
    });
    workflow->closeExport();
    EXPECT_EQ(workflow->phase(), Phase::idle());
    EXPECT_EQ(activeWhenIdle, false) << "the session is deactivated before the phase becomes idle";
    EXPECT_EQ(phases.size(), 5u) << "arming, recording, finalizing, exporting, idle: each change told once";
}

TEST_F(AppWorkflowTest, CountdownOfFiveShowsEverySecondThenStartsTheCapture) {
    countdown = CaptureCountdown::five;
    auto workflow = makeWorkflow();
    workflow->record();
    drainMainThread();
    EXPECT_EQ(workflow->phase(), Phase::countdown(5));
    for (int remaining = 4; remaining >= 1; --remaining) {
        // 0.999 s is not yet a step; the next millisecond completes it.
        clock->advance(0.999s);
        drainMainThread();
        EXPECT_EQ(workflow->phase(), Phase::countdown(remaining + 1)) << "a step lasts a whole second";
        clock->advance(0.001s);
        drainMainThread();
        EXPECT_EQ(workflow->phase(), Phase::countdown(remaining));
    }
    // Five countdown values have passed and still nothing has started: the capture waits for the
    // last step to end.
    EXPECT_EQ(firstCapture().starts, 0);
    clock->advance(1s);
    drainMainThread();
    EXPECT_EQ(firstCapture().starts, 1);
    EXPECT_EQ(workflow->phase(), Phase::recording(clock->now()));
    // countdown(5) follows arming directly, without waiting a step, and each value appears once.
    EXPECT_EQ(phases, (std::vector{Phase::arming(), Phase::countdown(5), Phase::countdown(4), Phase::countdown(3),
                                   Phase::countdown(2), Phase::countdown(1), Phase::recording(clock->now())}));
}

TEST_F(AppWorkflowTest, AbandoningTheCountdownInItsSecondStepStartsNothing) {
    countdown = CaptureCountdown::three;
    const std::vector<std::pair<const char*, void (AppWorkflow::*)()>> ways{
        {"cancelCountdown", &AppWorkflow::cancelCountdown},
        {"primaryAction", &AppWorkflow::primaryAction},
        {"reset", &AppWorkflow::reset},
    };
    // Each way starts from a fresh workflow; shared records are cleared so each case's counts
    // stand alone.
    for (const auto& [name, abandon] : ways) {
        SCOPED_TRACE(name);
        preparer->calls.clear();
        phases.clear();
        auto workflow = makeWorkflow();
        workflow->record();
        drainMainThread();
        // One second into a three-second countdown: countdown(2) with exactly one sleep pending.
        clock->advance(1s);
        drainMainThread();
        ASSERT_EQ(workflow->phase(), Phase::countdown(2));
        ASSERT_EQ(clock->pendingSleeps(), 1);

        (workflow.get()->*abandon)();
        EXPECT_EQ(workflow->phase(), Phase::idle()) << "at once";
        drainMainThread();
        EXPECT_EQ(clock->pendingSleeps(), 0) << "the pending sleep ended with the cancellation error";
        // Moving time well past the countdown shows that no task of the abandoned countdown still
        // waits.
        clock->advance(5s);
        drainMainThread();
        EXPECT_EQ(workflow->phase(), Phase::idle()) << "not failed";
        EXPECT_EQ(firstCapture().starts, 0);
        EXPECT_EQ(phases.back(), Phase::idle());
    }
}

TEST_F(AppWorkflowTest, AbandoningJustBeforeTheStartStartsNothing) {
    {
        SCOPED_TRACE("while preparing, without a countdown");
        // Holding preparation lets the reset land while arming.
        preparer->hold.emplace();
        auto workflow = makeWorkflow();
        workflow->record();
        drainMainThread();
        workflow->reset();
        // Preparation now returns to a task whose generation is no longer current, so the capture
        // is never started.
        preparer->hold->resume();
        drainMainThread();
        EXPECT_EQ(workflow->phase(), Phase::idle());
        EXPECT_EQ(firstCapture().starts, 0);
    }
    {
        SCOPED_TRACE("as the last second of the countdown ends");
        preparer->calls.clear();
        preparer->hold.reset();
        countdown = CaptureCountdown::three;
        auto workflow = makeWorkflow();
        workflow->record();
        drainMainThread();
        clock->advance(2s);
        drainMainThread();
        clock->advance(1s);  // the last sleep has ended, its task not yet resumed
        // The countdown still shows countdown(1), so the cancel applies; the task resumes
        // afterwards and finds itself stale.
        workflow->cancelCountdown();
        drainMainThread();
        EXPECT_EQ(workflow->phase(), Phase::idle());
        EXPECT_EQ(firstCapture().starts, 0);
    }
}

TEST_F(AppWorkflowTest, AbandoningWhileTheCaptureStartsDiscardsIt) {
    struct Case {
        const char* name;
        CaptureCountdown countdown;
        Phase whileStarting;
        void (AppWorkflow::*abandon)();
    };
    const std::vector<Case> cases{
        {"after a countdown", CaptureCountdown::three, Phase::countdown(1), &AppWorkflow::primaryAction},
        {"without a countdown", CaptureCountdown::off, Phase::arming(), &AppWorkflow::reset},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        countdown = test.countdown;
        preparer->calls.clear();
        // Set before preparing so the capture copies it and holds at its start with its staging
        // folder already made.
        preparer->holdStarts.emplace();
        auto workflow = makeWorkflow();
        workflow->record();
        drainMainThread();
        // One second per step of the case's countdown, draining after each, until the start is
        // reached and held.
        for (int second = 0; second < test.countdown.rawValue(); ++second) {
            clock->advance(1s);
            drainMainThread();
        }
        const ScriptedCapture& capture = firstCapture();
        ASSERT_EQ(capture.starts, 1);
        ASSERT_TRUE(capture.staged);
        EXPECT_TRUE(fs::is_directory(capture.staged->stagingURL()));
        EXPECT_EQ(workflow->phase(), test.whileStarting) << "the phase stays while the capture starts";

        (workflow.get()->*test.abandon)();
        EXPECT_EQ(workflow->phase(), Phase::idle());
        // Released, the start returns an active capture to a stale task, which cancels it: one
        // cancel, staging removed, destination never made.
        preparer->holdStarts->resume();
        drainMainThread();
        EXPECT_EQ(capture.cancels, 1);
        EXPECT_FALSE(fs::exists(capture.staged->stagingURL())) << "the staged package was discarded";
        EXPECT_FALSE(fs::exists(capture.destination));
        EXPECT_EQ(workflow->phase(), Phase::idle());
        // No capture was left behind as the active one, or reset would now be refused.
        workflow->record();
        workflow->reset();
        EXPECT_EQ(workflow->phase(), Phase::idle());
        EXPECT_TRUE(sessions.empty());
    }
}

TEST_F(AppWorkflowTest, PreparerErrorsEndTheRecordBeforeAnyCountdown) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        Phase expected;
    };
    // A permission failure stays as it is, any other exception becomes an unavailable failure with
    // its message, and a cancellation returns to idle instead of failing.
    const std::vector<Case> cases{
        {"permission", std::make_exception_ptr(CaptureFailure::screenRecordingPermission()),
         Phase::failed(CaptureFailure::screenRecordingPermission())},
        {"other error", std::make_exception_ptr(std::runtime_error("The display is gone.")),
         Phase::failed(CaptureFailure::unavailable("The display is gone."))},
        {"cancellation", std::make_exception_ptr(CancellationError()), Phase::idle()},
    };
    // A five-second countdown would show itself; none appears, because preparation failing ends
    // the record first.
    countdown = CaptureCountdown::five;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // countdownReads is not reset, so it must stay 0 across all three cases.
        preparer->error = test.error;
        phases.clear();
        auto workflow = makeWorkflow();
        workflow->record();
        drainMainThread();
        EXPECT_EQ(workflow->phase(), test.expected);
        EXPECT_EQ(phases, (std::vector{Phase::arming(), test.expected}));
        EXPECT_EQ(countdownReads, 0);
        EXPECT_EQ(clock->pendingSleeps(), 0);
    }
}

TEST_F(AppWorkflowTest, AStartThatFailsAfterTheCountdownEndsInFailed) {
    countdown = CaptureCountdown::three;
    // Copied into the capture at preparation, so the start fails only after the countdown has run.
    preparer->startError = std::make_exception_ptr(std::runtime_error("The stream could not start."));
    auto workflow = makeWorkflow();
    workflow->record();
    drainMainThread();
    for (int second = 0; second < 3; ++second) {
        clock->advance(1s);
        drainMainThread();
    }
    EXPECT_EQ(workflow->phase(), Phase::failed(CaptureFailure::unavailable("The stream could not start.")));
}

TEST_F(AppWorkflowTest, APublicationThatFailsEndsInFailedAndRetryRecordsAgain) {
    auto workflow = recordingWorkflow();
    // Something took the package's name while the capture ran.
    fs::create_directory(firstCapture().destination);
    // Publication to a taken name fails, and the stop ends in failed.
    workflow->stop();
    drainMainThread();
    EXPECT_EQ(workflow->phase(), Phase::failed(CaptureFailure::unavailable("A recording already exists at that location.")));
    EXPECT_TRUE(sessions.empty());
    // Elapsed time exists only while recording.
    EXPECT_EQ(workflow->elapsed(), std::nullopt);

    // Retrying after a failed record records again with the same target.
    workflow->retry();
    EXPECT_EQ(workflow->phase(), Phase::arming());
    drainMainThread();
    ASSERT_EQ(preparer->calls.size(), 2u);
    EXPECT_EQ(preparer->calls[1].target, mainDisplay);
    // The new package name skips the item now at the old one.
    EXPECT_NE(preparer->calls[1].destination, firstCapture().destination) << "a taken name is not offered again";
    EXPECT_EQ(workflow->phase().kind(), Phase::Case::recording);
}

// A capture that can go no further (its disk is full) asks to be stopped: the workflow stops and
// publishes it as the user's stop does, once, however often it asks.
TEST_F(AppWorkflowTest, ACaptureThatAsksToBeStoppedIsStoppedAndPublishedOnce) {
    auto workflow = recordingWorkflow();
    const std::shared_ptr<ActiveCapture> active = firstCapture().active.lock();
    ASSERT_TRUE(active);
    preparer->calls[0].capture->holdFinish.emplace();
    // A stop asked for by the capture moves to finalizing at once; the later requests and the
    // user's stop find finalizing and are ignored.
    active->requestStop();
    EXPECT_EQ(workflow->phase(), Phase::finalizing());
    active->requestStop();
    workflow->stop();
    preparer->calls[0].capture->holdFinish->resume();
    drainMainThread();
    EXPECT_EQ(firstCapture().finishes, 1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(workflow->phase(), Phase::exporting(sessions[0]));
    // Once exporting, a further request changes nothing.
    active->requestStop();
    drainMainThread();
    EXPECT_EQ(workflow->phase(), Phase::exporting(sessions[0]));
}

TEST_F(AppWorkflowTest, RecordWithoutATargetTakesTheDefaultTargetOnce) {
    auto workflow = makeWorkflow(std::nullopt);
    // The default target is taken before preparation starts: the closure, the target observer and
    // `targetChanged` each run once, synchronously.
    workflow->record();
    EXPECT_EQ(defaultTargetCalls, 1);
    EXPECT_EQ(changedTargets, std::vector{displayUnderPointer});
    EXPECT_EQ(targetNotifications, 1);
    EXPECT_EQ(workflow->target(), displayUnderPointer);
    drainMainThread();
    ASSERT_EQ(preparer->calls.size(), 1u);
    EXPECT_EQ(preparer->calls[0].target, displayUnderPointer);

    // The counters belong to the fixture, so they still show the first workflow's single call; a
    // set target leaves the default unused and tells no observer.
    auto withTarget = makeWorkflow(editorWindow);
    withTarget->record();
    drainMainThread();
    EXPECT_EQ(defaultTargetCalls, 1);
    EXPECT_EQ(changedTargets.size(), 1u);
    EXPECT_EQ(preparer->calls.at(1).target, editorWindow);
}

TEST_F(AppWorkflowTest, SelectionOutcomes) {
    struct Case {
        const char* name;
        std::optional<CaptureTarget> chosen;
        CaptureTarget expectedTarget;
        std::vector<CaptureTarget> expectedChanges;
        int expectedNotifications;
    };
    // Choosing the current target again is passed to the observer but emits no `targetChanged`, as
    // the value does not change; cancelling tells neither.
    const std::vector<Case> cases{
        {"cancelled by the user", std::nullopt, mainDisplay, {}, 0},
        {"the current target again", mainDisplay, mainDisplay, {mainDisplay}, 0},
        {"a new target", editorWindow, editorWindow, {editorWindow}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        selector->calls.clear();
        changedTargets.clear();
        targetNotifications = 0;
        auto workflow = makeWorkflow();
        workflow->chooseTarget(CaptureMode::window);
        EXPECT_EQ(workflow->phase(), Phase::picking(CaptureMode::window));
        drainMainThread();
        ASSERT_EQ(selector->calls.size(), 1u);
        EXPECT_EQ(selector->calls[0].mode, CaptureMode::window);
        // The selector is given the current target, for it to show.
        EXPECT_EQ(selector->calls[0].current, mainDisplay);
        selector->calls[0].result.resume(test.chosen);
        drainMainThread();
        EXPECT_EQ(workflow->phase(), Phase::idle());
        EXPECT_EQ(workflow->target(), test.expectedTarget);
        EXPECT_EQ(changedTargets, test.expectedChanges);
        EXPECT_EQ(targetNotifications, test.expectedNotifications);
    }
}

TEST_F(AppWorkflowTest, ChoosingAgainReplacesTheOpenSelectionAndCancellingClosesIt) {
    auto workflow = makeWorkflow();
    workflow->chooseTarget(CaptureMode::window);
    drainMainThread();
    // The first selection's answer is already on its way when it is replaced.
    selector->calls.at(0).result.resume(editorWindow);
    // Replacing the selection requests a stop on the first one's token; its answer then belongs to
    // an old generation and is dropped.
    workflow->chooseTarget(CaptureMode::area);
    EXPECT_EQ(workflow->phase(), Phase::picking(CaptureMode::area));
    EXPECT_TRUE(selector->calls.at(0).cancellation.stop_requested());
    drainMainThread();
    EXPECT_EQ(workflow->phase(), Phase::picking(CaptureMode::area)) << "the replaced selection changes nothing";
    EXPECT_EQ(workflow->target(), mainDisplay);
    EXPECT_TRUE(changedTargets.empty());
    ASSERT_EQ(selector->calls.size(), 2u);
    EXPECT_EQ(selector->calls[1].mode, CaptureMode::area);

    // While picking, the primary action closes the selector.
    workflow->primaryAction();
    EXPECT_EQ(workflow->phase(), Phase::idle());
    EXPECT_TRUE(selector->calls[1].cancellation.stop_requested());
    drainMainThread();
    EXPECT_EQ(workflow->phase(), Phase::idle());
    EXPECT_EQ(workflow->target(), mainDisplay);
    EXPECT_EQ(phases, (std::vector{Phase::picking(CaptureMode::window), Phase::idle(),
                                   Phase::picking(CaptureMode::area), Phase::idle()}));
}

TEST_F(AppWorkflowTest, AWorkflowThatGoesAwayEndsItsSelection) {
    auto workflow = makeWorkflow();
    workflow->chooseTarget(CaptureMode::window);
    drainMainThread();
    ASSERT_EQ(selector->calls.size(), 1u);
    const std::weak_ptr<AppWorkflow> watch = workflow;
    // Dropping the only reference must destroy the workflow while its selection still waits, and
    // its destructor's cancellation must reach the selector.
    workflow.reset();
    EXPECT_TRUE(watch.expired()) << "the selection keeps its workflow alive";
    EXPECT_TRUE(selector->calls[0].cancellation.stop_requested());
    EXPECT_TRUE(testing::runEventLoopUntil([&] { return selector->calls[0].result.isSettled(); }, 3000));
}

TEST_F(AppWorkflowTest, RetryAfterAFailedChoiceReopensTheSelectorInItsMode) {
    auto workflow = makeWorkflow();
    workflow->chooseTarget(CaptureMode::area);
    drainMainThread();
    // A selection that fails moves to failed and remembers its mode for retry.
    selector->calls.at(0).result.fail(std::make_exception_ptr(CaptureFailure::noWindows()));
    drainMainThread();
    EXPECT_EQ(workflow->phase(), Phase::failed(CaptureFailure::noWindows()));

    workflow->retry();
    EXPECT_EQ(workflow->phase(), Phase::picking(CaptureMode::area));
    drainMainThread();
    // Picking is not a failure, so this retry does nothing: the selector is asked only twice.
    workflow->retry();  // only after a failure
    drainMainThread();
    ASSERT_EQ(selector->calls.size(), 2u);
    EXPECT_EQ(selector->calls[1].mode, CaptureMode::area);
    EXPECT_TRUE(preparer->calls.empty());
}

TEST_F(AppWorkflowTest, ResetIsRefusedWhileACaptureRunsAndLeavesAnExportSessionActive) {
    auto workflow = makeWorkflow();
    // Reset in idle sets the same phase, so no change is emitted.
    workflow->reset();
    EXPECT_TRUE(phases.empty()) << "idle to idle is no change";

    workflow->record();
    drainMainThread();
    ASSERT_EQ(workflow->phase().kind(), Phase::Case::recording);
    // Reset is refused while the capture runs, as below while it finishes.
    workflow->reset();
    EXPECT_EQ(workflow->phase().kind(), Phase::Case::recording);

    preparer->calls[0].capture->holdFinish.emplace();
    workflow->stop();
    drainMainThread();
    workflow->reset();
    EXPECT_EQ(workflow->phase(), Phase::finalizing());
    preparer->calls[0].capture->holdFinish->resume();
    drainMainThread();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(workflow->phase(), Phase::exporting(sessions[0]));

    // Reset leaves exporting for idle but, unlike closeExport, does not deactivate the session.
    workflow->reset();
    EXPECT_EQ(workflow->phase(), Phase::idle());
    EXPECT_TRUE(sessions[0]->isActive()) << "reset only changes the phase";
}

TEST_F(AppWorkflowTest, OpenExportOpensAPackageOnlyWhenIdle) {
    auto workflow = makeWorkflow();
    // closeExport does nothing outside exporting.
    workflow->closeExport();  // not exporting: nothing
    EXPECT_TRUE(phases.empty());

    workflow->openExport(fixtureRecording().url);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(workflow->phase(), Phase::exporting(sessions[0]));
    EXPECT_EQ(sessions[0]->recording(), fixtureRecording());
    EXPECT_TRUE(sessions[0]->isActive());

    // The second open comes while exporting, not idle, so no session is made.
    workflow->openExport(fixtureRecording().url);
    EXPECT_EQ(sessions.size(), 1u) << "outside idle nothing is opened";
    EXPECT_EQ(workflow->phase(), Phase::exporting(sessions[0]));
}

TEST_F(AppWorkflowTest, OpenExportOfSomethingElseFailsWithThePackageError) {
    // A folder with a package name but no content; the second case names nothing at all.
    fs::create_directory(saveFolder / "Empty.tamso");
    const std::vector<std::pair<fs::path, std::string>> cases{
        {saveFolder / "Empty.tamso", "The recording is missing its raw movie."},
        {saveFolder / "Missing.tamso", "That recording could not be found."},
    };
    for (const auto& [package, message] : cases) {
        SCOPED_TRACE(package);
        auto workflow = makeWorkflow();
        workflow->openExport(package);
        EXPECT_EQ(workflow->phase(), Phase::failed(CaptureFailure::unavailable(message)));
        // Failed is not idle, so this open is ignored and the failure stays.
        workflow->openExport(fixtureRecording().url);  // failed is not idle
        EXPECT_EQ(workflow->phase(), Phase::failed(CaptureFailure::unavailable(message)));
    }
    EXPECT_TRUE(sessions.empty());
}

TEST_F(AppWorkflowTest, ElapsedTimeCountsFromTheCaptureStart) {
    auto idle = makeWorkflow();
    // Outside recording there is no elapsed time, even with an instant given.
    EXPECT_EQ(idle->elapsed(clock->now()), std::nullopt);

    auto workflow = recordingWorkflow();
    const ContinuousInstant since = workflow->phase().since();
    // An explicit instant is measured from the phase's `since`.
    EXPECT_EQ(workflow->elapsed(since + 1500ms), Duration(1.5));
    clock->advance(2s);
    // Without an instant the clock's now is used: two seconds after the start.
    EXPECT_EQ(workflow->elapsed(), Duration(2));
}

TEST(AppWorkflowElapsedTextTest, WholeMinutesAndSecondsWithMinutesPastAnHour) {
    const struct {
        std::optional<double> seconds;
        const char* text;
    } cases[] = {
        {std::nullopt, "0:00"}, {0, "0:00"},         {0.2, "0:00"},     {-3, "0:00"},      {1.99, "0:01"},
        {59.99, "0:59"},        {65, "1:05"},        {3599.9, "59:59"}, {3600, "60:00"},   {7325, "122:05"},
    };
    for (const auto& [seconds, text] : cases) {
        const auto elapsed = seconds ? std::optional<Duration>(*seconds) : std::nullopt;
        EXPECT_EQ(elapsedText(elapsed), text) << seconds.value_or(-1);
    }
}

TEST_F(AppWorkflowTest, DroppedFramesAreTheRunningCapturesOnlyWhileRecording) {
    auto workflow = makeWorkflow();
    EXPECT_EQ(workflow->droppedFrames(), 0);
    workflow->record();
    drainMainThread();
    ASSERT_EQ(workflow->phase().kind(), Phase::Case::recording);
    // The count is read through the capture's closure on every call, so changing it after the
    // start shows.
    preparer->calls.at(0).capture->droppedFrames = 7;
    EXPECT_EQ(workflow->droppedFrames(), 7);
    workflow->stop();
    // Stop moves to finalizing synchronously, and dropped frames read 0 outside recording.
    EXPECT_EQ(workflow->phase().kind(), Phase::Case::finalizing);
    EXPECT_EQ(workflow->droppedFrames(), 0);
}

// A failure shown from outside any transition, as a recording a crash left: only over idle, and
// trying again records, whatever the last transition was.
TEST_F(AppWorkflowTest, AFailureShownFromOutsideAppearsOnlyWhenIdle) {
    auto workflow = makeWorkflow();
    const auto news = CaptureFailure::aboutRecording("Saved after a crash.", saveFolder / "a.tamso");
    workflow->chooseTarget(CaptureMode::window);
    // Outside idle the failure is not shown; the selection stays open.
    workflow->showFailure(news);
    EXPECT_EQ(workflow->phase(), Phase::picking(CaptureMode::window));
    // Back to idle, where the failure is accepted.
    workflow->cancelSelection();

    workflow->showFailure(news);
    EXPECT_EQ(workflow->phase(), Phase::failed(news));
    EXPECT_EQ(workflow->phase().failure()->recordingURL(), saveFolder / "a.tamso");
    // A failure about a recording and an unavailable one with the same message compare unequal.
    EXPECT_NE(Phase::failed(news), Phase::failed(CaptureFailure::unavailable("Saved after a crash.")));
    // Retry after an outside failure records, though the last transition was a selection; the
    // selector gets no new call.
    workflow->retry();
    EXPECT_EQ(workflow->phase(), Phase::arming());
    drainMainThread();
    EXPECT_EQ(preparer->calls.size(), 1u);
    EXPECT_EQ(selector->calls.size(), 1u);
}

TEST_F(AppWorkflowTest, ATaskHoldsItsWorkflowOnlyOnceItHasBegun) {
    auto released = makeWorkflow();
    released->record();
    // The task has not begun when the last reference goes, and it holds the workflow only weakly
    // until then.
    released.reset();
    drainMainThread();
    EXPECT_TRUE(preparer->calls.empty()) << "a workflow gone before its task began is left alone";

    preparer->hold.emplace();
    auto workflow = makeWorkflow();
    std::weak_ptr<AppWorkflow> watched = workflow;
    workflow->record();
    drainMainThread();
    ASSERT_EQ(preparer->calls.size(), 1u);
    // Preparation is under way, so the task holds the workflow strongly and it survives the reset.
    workflow.reset();
    EXPECT_FALSE(watched.expired()) << "the running task keeps it alive";
    preparer->hold->resume();
    drainMainThread();
    // Once released, the task finishes the recording's start in the workflow it kept alive.
    EXPECT_EQ(phases.back().kind(), Phase::Case::recording);
}

TEST(AppWorkflowPackageNameTest, LocalTimeStampThenACounterWhileTaken) {
    TemporaryDirectory folder;
    // In UTC the local time is the instant's own time of day.
    ScopedEnvironment zone("TZ", "UTC");
    using namespace std::chrono;
    // 2024-03-05 14:07:09.750 is stamped "20240305-140709"; the milliseconds are dropped.
    const system_clock::time_point date = sys_days{2024y / March / 5} + 14h + 7min + 9s + 750ms;
    EXPECT_EQ(AppWorkflow::recordingURL(folder.path(), date), folder / "20240305-140709.tamso");

    fs::create_directory(folder / "20240305-140709.tamso");
    // A file takes a name as a folder does, so after the base name and "-2" are taken the counter
    // reaches "-3".
    std::ofstream(folder / "20240305-140709-2.tamso") << "a file takes the name too";
    EXPECT_EQ(AppWorkflow::recordingURL(folder.path(), date), folder / "20240305-140709-3.tamso");
    EXPECT_FALSE(fs::exists(folder / "20240305-140709-3.tamso")) << "nothing is created";

    ScopedEnvironment east("TZ", "EET-2");  // two hours ahead, no daylight saving
    // The same instant reads 16:07:09 there, a name not yet taken, so no counter is added.
    EXPECT_EQ(AppWorkflow::recordingURL(folder.path(), date), folder / "20240305-160709.tamso");
}

}  // namespace
}  // namespace tamso
