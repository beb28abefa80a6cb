#pragma once

#include "TamsoCore/Export/Exporting.h"
#include "TamsoEncode/Export/Exporter.h"

#include <filesystem>
#include <memory>

namespace tamso {

// The production Exporting: forwards every call to one engine Exporter on a worker thread and
// hands the result, or the error, back to the awaiting main-thread task. The main thread is never
// blocked by an estimate, a fit or a render; cancelling the awaiting task asks the engine to stop
// through the call's stop token.
class LiveExporter final : public Exporting {
public:
    explicit LiveExporter(std::shared_ptr<Exporter> exporter);

    // An exporter over `workspace` that draws the desktop's arrow pointer (from the installed
    // ArrowCursorSource) at its on-screen size into recordings made at `pointPixelScale` root
    // pixels per point, or no pointer when there is none.
    static std::shared_ptr<LiveExporter> make(std::filesystem::path workspace, double pointPixelScale);

    const std::shared_ptr<Exporter>& exporter() const { return exporter_; }

    QCoro::Task<ExportEstimate> estimate(Recording recording, ExportIntent intent) override;
    QCoro::Task<std::optional<double>> qualityFitting(std::int64_t limit, Recording recording,
                                                      ExportIntent intent) override;
    QCoro::Task<Export> exportRecording(Recording recording, ExportIntent intent, ProgressHandler progress,
                                        std::stop_token cancellation) override;

private:
    const std::shared_ptr<Exporter> exporter_;
};

}  // namespace tamso
