#pragma once

// A real application hub whose workflow reaches scripted capture machinery, so the capture panel
// can be shown in every phase: preparations and selections are held, refused or answered as the
// caller asks, captures start as if begun some time ago and drop what droppedFrames() says, and a
// finishing capture stays finishing. Used by the recording window's tests and by the gallery. Main thread only.
#include "Tamso/Shell/AppController.h"
#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace tamso::testing {

class PanelWorkflow {
public:
    // What the next preparation or selection does.
    struct Script {
        std::optional<CaptureFailure> failure;  // refuse with it
        bool hold = false;                      // never answer (until cancelled)
        Duration startedAgo{0};                 // how long a started capture has been running
        std::optional<CaptureTarget> selection; // what a selection picks
    };

    explicit PanelWorkflow(std::optional<CaptureTarget> lastTarget = std::nullopt,
                           CaptureCountdown countdown = CaptureCountdown::off) {
        if (!folder_.isValid()) throw std::runtime_error("no temporary folder");
        auto settings = std::make_shared<QSettings>(folder_.filePath("settings.ini"), QSettings::IniFormat);
        preferences_ = std::make_shared<AppPreferences>(settings);
        preferences_->setHotKey(std::nullopt);  // never grab keys of the display we run on
        preferences_->setCountdown(countdown);
        preferences_->setSaveDirectory(folder_.filePath("Recordings").toStdString());
        preferences_->setLastTarget(lastTarget);
        app_ = std::make_unique<AppController>(preferences_, preparer_, selector_);
    }
    // Neither a preparation nor a capture's finish can be cancelled: one still held is refused
    // now, so the recording task awaiting it ends instead of outliving the harness.
    ~PanelWorkflow() { preparer_->released.request_stop(); }
    PanelWorkflow(const PanelWorkflow&) = delete;
    PanelWorkflow& operator=(const PanelWorkflow&) = delete;

    AppController& app() { return *app_; }
    AppWorkflow& workflow() { return *app_->workflow(); }
    AppPreferences& preferences() { return *preferences_; }
    Script& preparation() { return preparer_->script; }
    Script& selection() { return selector_->script; }
    // The frames a running capture has dropped so far.
    std::int64_t& droppedFrames() { return *preparer_->dropped; }

    // Runs the event loop until the workflow is in a phase of `kind`; false after the guard.
    bool waitFor(AppWorkflowPhase::Case kind) {
        return runEventLoopUntil([&] { return workflow().phase().kind() == kind; });
    }

    // The phases, each reached from idle through the workflow's own operations; each sets the
    // script of the step it takes afresh.
    bool pick(CaptureMode mode) {
        selection() = {};
        selection().hold = true;
        workflow().chooseTarget(mode);
        return waitFor(AppWorkflowPhase::Case::picking);
    }
    bool arm() {
        preparation() = {};
        preparation().hold = true;
        workflow().record();
        return waitFor(AppWorkflowPhase::Case::arming);
    }
    bool countDown(CaptureCountdown countdown) {
        preparation() = {};
        preferences().setCountdown(countdown);
        workflow().record();
        return waitFor(AppWorkflowPhase::Case::countdown);
    }
    bool record(Duration startedAgo = Duration(0)) {
        preparation() = {};
        preparation().startedAgo = startedAgo;
        workflow().record();
        return waitFor(AppWorkflowPhase::Case::recording);
    }
    bool finalize() {
        if (!record()) return false;
        workflow().stop();
        return waitFor(AppWorkflowPhase::Case::finalizing);
    }
    bool fail(CaptureFailure failure) {
        preparation() = {};
        preparation().failure = failure;
        workflow().record();
        return waitFor(AppWorkflowPhase::Case::failed);
    }
    bool failPicking(CaptureFailure failure, CaptureMode mode = CaptureMode::window) {
        selection() = {};
        selection().failure = failure;
        workflow().chooseTarget(mode);
        return waitFor(AppWorkflowPhase::Case::failed);
    }

private:
    static QCoro::Task<> answer(Script script, std::stop_token cancellation = {}) {
        if (script.hold) {
            Continuation<void> never;
            CancellationHandler onCancel(cancellation, [never]() mutable {
                never.fail(std::make_exception_ptr(CancellationError()));
            });
            co_await never;
        }
        co_await NextTurn{};
        if (script.failure) throw *script.failure;
    }

    static QCoro::Task<std::shared_ptr<ActiveCapture>> start(Duration startedAgo, std::stop_token released,
                                                             std::shared_ptr<std::int64_t> dropped) {
        co_await NextTurn{};
        const auto since = ContinuousClock::now() - std::chrono::round<ContinuousClock::duration>(startedAgo);
        co_return std::make_shared<ActiveCapture>(
            since, [released] { return finishNever(released); }, &cancelled, [dropped] { return *dropped; });
    }
    static QCoro::Task<Recording> finishNever(std::stop_token released) {
        Continuation<Recording> never;
        CancellationHandler onRelease(released, [never]() mutable {
            never.fail(std::make_exception_ptr(CancellationError()));
        });
        co_return co_await never;
    }
    static QCoro::Task<> cancelled() { co_return; }

    struct Preparer final : CapturePreparing {
        Script script;
        std::stop_source released;
        std::shared_ptr<std::int64_t> dropped = std::make_shared<std::int64_t>(0);
        QCoro::Task<PreparedCapture> prepare(CaptureTarget, std::filesystem::path) override {
            co_await answer(script, released.get_token());
            co_return PreparedCapture([startedAgo = script.startedAgo, released = released.get_token(), dropped = dropped] {
                return start(startedAgo, released, dropped);
            });
        }
    };

    struct Selector final : CaptureTargetSelecting {
        Script script;
        QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode, std::optional<CaptureTarget>,
                                                               std::stop_token cancellation) override {
            co_await answer(script, cancellation);
            // A copy: the task's promise moves from what it is given.
            std::optional<CaptureTarget> chosen = script.selection;
            co_return chosen;
        }
    };

    QTemporaryDir folder_;
    std::shared_ptr<AppPreferences> preferences_;
    std::shared_ptr<Preparer> preparer_ = std::make_shared<Preparer>();
    std::shared_ptr<Selector> selector_ = std::make_shared<Selector>();
    std::unique_ptr<AppController> app_;
};

}  // namespace tamso::testing
