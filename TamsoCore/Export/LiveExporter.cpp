#include "TamsoCore/Export/LiveExporter.h"

#include "TamsoCore/Async/Worker.h"
#include "TamsoCore/Export/ArrowCursorArtwork.h"

namespace tamso {

LiveExporter::LiveExporter(std::shared_ptr<Exporter> exporter) : exporter_(std::move(exporter)) {}

std::shared_ptr<LiveExporter> LiveExporter::make(std::filesystem::path workspace, double pointPixelScale) {
    return std::make_shared<LiveExporter>(
        std::make_shared<Exporter>(std::move(workspace), arrowCursorArtwork(pointPixelScale)));
}

// Each call captures the exporter and its arguments by value: the worker keeps them alive even
// if the session lets go of this object meanwhile. The calls hand back runOffMainThread's task
// itself rather than awaiting it in a coroutine of their own: GCC 12 destroys lambda captures
// twice when a lambda is built inside a co_await operand.

QCoro::Task<ExportEstimate> LiveExporter::estimate(Recording recording, ExportIntent intent) {
    return runOffMainThread({}, [exporter = exporter_, recording = std::move(recording),
                                             intent](std::stop_token) { return exporter->estimate(recording, intent); });
}

QCoro::Task<std::optional<double>> LiveExporter::qualityFitting(std::int64_t limit, Recording recording,
                                                                ExportIntent intent) {
    return runOffMainThread({}, [exporter = exporter_, limit, recording = std::move(recording),
                                             intent](std::stop_token) {
        return exporter->qualityFitting(limit, recording, intent);
    });
}

QCoro::Task<Export> LiveExporter::exportRecording(Recording recording, ExportIntent intent, ProgressHandler progress,
                                                  std::stop_token cancellation) {
    return runOffMainThread(
        cancellation, [exporter = exporter_, recording = std::move(recording), intent,
                       progress = std::move(progress)](std::stop_token stop) {
            return exporter->exportRecording(recording, intent, progress, stop);
        });
}

}  // namespace tamso
