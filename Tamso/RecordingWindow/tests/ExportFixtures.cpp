#include "Tamso/RecordingWindow/tests/ExportFixtures.h"

#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Export/Exporter.h"

namespace tamso::testing {

Recording exportFixtureRecording(const TemporaryDirectory& folder, int frames, int width, int height) {
    FixtureOptions options;
    options.captureRect = {100, 50, static_cast<double>(width), static_cast<double>(height)};
    options.frameTimes = uniformFrameTimes(frames, 10);
    options.clicks = {{0.2, {100 + width / 2.0, 50 + height / 2.0}, RecordingEvents::Click::Button::left}};
    return makeRecording(folder / "Export Demo.tamso", options);
}

Export renderFixtureExport(const Recording& recording, ExportFormat format) {
    Exporter exporter(recording.url.parent_path() / "exports", std::nullopt);
    const ExportIntent intent(format, 0.8, false, CursorTreatment::actual, ExportResolution::original(), false);
    return exporter.exportRecording(recording, intent);
}

std::shared_ptr<ExportSession> makeSession(const Recording& recording, const std::filesystem::path& workspace,
                                           ExportFormat format) {
    auto preferences = std::make_shared<ExportPreferences>(nullptr);
    preferences->setFormat(format);
    preferences->setResolution(ExportPreferences::Resolution::original);
    auto session = ExportSession::make(recording, nullptr, workspace, preferences, std::make_shared<SystemWorkflowClock>());
    session->start();
    return session;
}

bool generateAndWait(ExportSession& session) {
    session.generate();
    return runEventLoopUntil([&] { return !session.phase().isRendering(); }, 120000);
}

}  // namespace tamso::testing
