#pragma once

#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Recording/Recording.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace tamso {

// The engine as an export session sees it: a size estimate, the highest quality that fits a
// byte limit, and the export itself. The session reaches the engine only through this, so it
// can run over any implementation (LiveExporter in the application, a scripted one in tests).
//
// Every operation is awaited by a task on the main thread and finishes there. The arguments are
// taken by value: a call keeps its own copies for as long as the engine works on them.
// Implemented by objects shared between the session and its tasks (std::shared_ptr).
class Exporting {
public:
    // Called with each progress report while an export runs, from any thread, any number of
    // times. An empty handler asks for no reports.
    using ProgressHandler = std::function<void(const ExportProgress&)>;

    virtual ~Exporting() = default;

    // The planned output and its predicted size in bytes (none for WebP). Never fails.
    virtual QCoro::Task<ExportEstimate> estimate(Recording recording, ExportIntent intent) = 0;

    // The highest quality (0…1) whose predicted size fits under `limit` bytes; none when no
    // quality fits or the format has no size prediction. The intent's own quality is ignored.
    // Never fails.
    virtual QCoro::Task<std::optional<double>> qualityFitting(std::int64_t limit, Recording recording,
                                                              ExportIntent intent) = 0;

    // Renders the export and returns it. Throws the engine's errors; once `cancellation` is
    // stopped the engine is asked to stop and the call may end with CancellationError.
    virtual QCoro::Task<Export> exportRecording(Recording recording, ExportIntent intent, ProgressHandler progress,
                                                std::stop_token cancellation) = 0;
};

}  // namespace tamso
