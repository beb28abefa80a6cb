#pragma once

#include "TamsoCore/Capture/CaptureProtocols.h"
#include "TamsoCore/Export/Exporting.h"
#include "TamsoCore/Session/ExportSession.h"
#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/tests/support/RecordingFixture.h"

#include <QUrl>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamso {
class AppController;
}

namespace tamso::testing {

// A small real recording in `folder`: `frames` frames at 10 per second of the moving pattern,
// `width` × `height` points, with one click.
Recording exportFixtureRecording(const TemporaryDirectory& folder, int frames = 10, int width = 160, int height = 120);

// The file URL of `exported`, as the preview takes it.
QUrl urlOf(const Export& exported);

// Lets the event loop run for `milliseconds` (to show that nothing happens meanwhile).
void idle(int milliseconds);

// The time at which the panel spring (the recording window's glides and cross-fades) has covered
// half its way.
double panelMotionHalfway();

// `recording` rendered by the real engine into `format` at its original size, into "exports"
// inside the recording's folder.
Export renderFixtureExport(const Recording& recording, ExportFormat format);

// A started session over the real engine for `recording`, sharing into `workspace`, with
// default settings in `format` and automatic generation off; `generate` renders its first export
// and waits until it is ready.
std::shared_ptr<ExportSession> makeSession(const Recording& recording, const std::filesystem::path& workspace,
                                           ExportFormat format = ExportFormat::gif);
// Generates and waits (generously) until the session has finished; false if it did not.
bool generateAndWait(ExportSession& session);

// The real engine, unless told otherwise: with `stallAt` an export reports that fraction and
// then never finishes (until cancelled); with `failure` it fails with that message.
class ScriptedExporting final : public Exporting {
public:
    // Renders into `runs`.
    explicit ScriptedExporting(const std::filesystem::path& runs);

    std::optional<double> stallAt;
    std::optional<std::string> failure;

    QCoro::Task<ExportEstimate> estimate(Recording recording, ExportIntent intent) override;
    QCoro::Task<std::optional<double>> qualityFitting(std::int64_t limit, Recording recording,
                                                      ExportIntent intent) override;
    QCoro::Task<Export> exportRecording(Recording recording, ExportIntent intent, ProgressHandler progress,
                                        std::stop_token cancellation) override;

private:
    std::shared_ptr<Exporting> engine_;
};

// A session like `makeSession`'s over `exporter`.
std::shared_ptr<ExportSession> makeSession(const Recording& recording, const std::filesystem::path& workspace,
                                           std::shared_ptr<Exporting> exporter, ExportFormat format = ExportFormat::gif);

// The application hub over a settings file at `settingsFile`, with a preparer that never
// captures (the tests reach exports through `AppWorkflow::openExport`) and a selector that
// chooses nothing: at once, or with `selectionWaits` only once the selection is cancelled.
std::unique_ptr<AppController> makeAppController(const std::filesystem::path& settingsFile, bool selectionWaits = false);
// The same hub with `selector` for the on-screen selection.
std::unique_ptr<AppController> makeAppController(const std::filesystem::path& settingsFile,
                                                 std::shared_ptr<CaptureTargetSelecting> selector);

}  // namespace tamso::testing
