#pragma once

#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Export/Exporting.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tamso::testing {

// An Exporting whose answers the test gives: every call is recorded with its arguments and waits
// until the test settles the call's `result` (from any thread, in any order, or never). Use on
// the main thread; read the recorded calls by index, as later calls may move them.
class FakeExporting final : public Exporting {
public:
    struct EstimateCall {
        ExportIntent intent;
        Continuation<ExportEstimate> result;
    };
    struct FitCall {
        std::int64_t limit;
        ExportIntent intent;
        Continuation<std::optional<double>> result;
    };
    struct ExportCall {
        ExportIntent intent;
        ProgressHandler progress;
        std::stop_token cancellation;
        Continuation<Export> result;
    };

    std::vector<EstimateCall> estimates;
    std::vector<FitCall> fits;
    std::vector<ExportCall> exports;

    // Ends every call still waiting with CancellationError, as an engine that goes away would:
    // the tasks awaiting them end instead of outliving the test.
    void abandonPending() {
        const auto cancelled = std::make_exception_ptr(CancellationError());
        for (auto& call : estimates) call.result.fail(cancelled);
        for (auto& call : fits) call.result.fail(cancelled);
        for (auto& call : exports) call.result.fail(cancelled);
    }

    QCoro::Task<ExportEstimate> estimate(Recording, ExportIntent intent) override {
        Continuation<ExportEstimate> result;
        estimates.push_back({intent, result});
        co_return co_await result;
    }

    QCoro::Task<std::optional<double>> qualityFitting(std::int64_t limit, Recording, ExportIntent intent) override {
        Continuation<std::optional<double>> result;
        fits.push_back({limit, intent, result});
        co_return co_await result;
    }

    QCoro::Task<Export> exportRecording(Recording, ExportIntent intent, ProgressHandler progress,
                                        std::stop_token cancellation) override {
        Continuation<Export> result;
        exports.push_back({intent, progress, cancellation, result});
        co_return co_await result;
    }
};

}  // namespace tamso::testing
