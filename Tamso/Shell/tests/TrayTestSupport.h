#pragma once

#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Async/Task.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoCore/Clock/ContinuousClock.h"
#include "TamsoEncode/Support/Cancellation.h"

#include "support/RecordingFixture.h"

#include <QSettings>

#include <memory>
#include <optional>

namespace tamso::testing {

// The capture side of the workflow, scripted: preparing waits for `prepareGate` when one is set;
// captures start at once; finishing waits for `finishGate` when one is set, then fails with a
// message (no package is made here).
class ScriptedCapturePreparer final : public CapturePreparing {
public:
    std::optional<Continuation<void>> prepareGate;
    std::optional<Continuation<void>> finishGate;

    QCoro::Task<PreparedCapture> prepare(CaptureTarget, std::filesystem::path) override {
        if (prepareGate) co_await Continuation<void>(*prepareGate);
        std::optional<Continuation<void>> gate = finishGate;
        co_return PreparedCapture([gate]() -> QCoro::Task<std::shared_ptr<ActiveCapture>> {
            co_return std::make_shared<ActiveCapture>(
                ContinuousClock::now(),
                [gate]() -> QCoro::Task<Recording> {
                    if (gate) co_await Continuation<void>(*gate);
                    throw CaptureFailure::unavailable("The scripted capture has no package.");
                },
                []() -> QCoro::Task<> { co_return; });
        });
    }
};

// An on-screen selection the user never finishes: it stays open until cancelled.
class OpenSelector final : public CaptureTargetSelecting {
public:
    QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode, std::optional<CaptureTarget>,
                                                           std::stop_token cancellation) override {
        Continuation<std::optional<CaptureTarget>> result;
        CancellationHandler onCancel(cancellation, [result]() mutable {
            result.fail(std::make_exception_ptr(CancellationError()));
        });
        co_return co_await result;
    }
};

// The hub over a settings file of the test's own, with a fixed last target so recording never
// asks the screen, a menu controller whose window callbacks are counted, and an update manager
// that is not started.
struct TrayFixture {
    TrayFixture() {
        {
            QSettings seed(settingsPath(), QSettings::NativeFormat);
            const CaptureTarget display{CaptureTarget::Kind::display(1), "Display"};
            const std::string target = display.encoded();
            seed.setValue("captureLastTarget", QByteArray(target.data(), static_cast<qsizetype>(target.size())));
            seed.setValue("captureSaveDirectory", QString::fromStdString((folder / "Recordings").string()));
        }
        settings = std::make_shared<QSettings>(settingsPath(), QSettings::NativeFormat);
        preferences = std::make_shared<AppPreferences>(settings);
        app = std::make_unique<AppController>(preferences, preparer, selector);
        uplift::UpdaterConfiguration configuration;
        configuration.currentVersion = QStringLiteral("1.0");
        configuration.downloadDirectory = QString::fromStdString((folder / "Downloads").string());
        configuration.reveal = [](const QString&) {};
        updates = std::make_unique<UpdaterManager>(settings, configuration);
        menu = std::make_unique<TamsoMenuController>(
            *app, [this] { ++panelShown; }, [this] { ++settingsShown; }, [this] { ++exportShown; }, updates.get());
    }

    QString settingsPath() const { return QString::fromStdString((folder / "tamso.conf").string()); }
    AppWorkflow& workflow() const { return *app->workflow(); }

    TemporaryDirectory folder;
    std::shared_ptr<ScriptedCapturePreparer> preparer = std::make_shared<ScriptedCapturePreparer>();
    std::shared_ptr<OpenSelector> selector = std::make_shared<OpenSelector>();
    std::shared_ptr<QSettings> settings;
    std::shared_ptr<AppPreferences> preferences;
    std::unique_ptr<AppController> app;
    std::unique_ptr<UpdaterManager> updates;
    std::unique_ptr<TamsoMenuController> menu;
    int panelShown = 0;
    int settingsShown = 0;
    int exportShown = 0;
};

}  // namespace tamso::testing
