#include "Tamso/Capture/Selection/SystemTargetSelector.h"

#include "Tamso/Platform/WindowTakedown.h"
#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoEncode/Support/Cancellation.h"

namespace tamso {

QCoro::Task<std::optional<CaptureTarget>> SystemTargetSelector::selectTarget(CaptureMode mode,
                                                                             std::optional<CaptureTarget> current,
                                                                             std::stop_token cancellation) {
    if (session_) session_->end(std::nullopt);
    const std::uint64_t request = nextRequest_++;
    request_ = request;
    const std::weak_ptr<SystemTargetSelector> weak = weak_from_this();

    // Cancelling the calling task, at any moment, closes this call's selection (on the main
    // thread); the call itself then fails with CancellationError.
    const CancellationHandler onCancel(cancellation, [weak, request] {
        const auto self = weak.lock();
        if (self && self->request_ == request && self->session_) self->session_->end(std::nullopt);
    });

    std::optional<CaptureTarget> result;
    std::exception_ptr failure;
    try {
        result = co_await select(mode, std::move(current), cancellation, request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the latest call clears the selector's state; an older one leaves the newer call's alone.
    if (const auto self = weak.lock(); self && self->request_ == request) {
        self->session_.reset();
        self->request_.reset();
    }
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::optional<CaptureTarget>> SystemTargetSelector::select(CaptureMode mode,
                                                                       std::optional<CaptureTarget> current,
                                                                       std::stop_token cancellation,
                                                                       std::uint64_t request) {
    const std::weak_ptr<SystemTargetSelector> weak = weak_from_this();
    checkCancellation(cancellation);
    std::vector<SelectableWindow> windows;
    if (mode == CaptureMode::window) windows = co_await tamso::availableWindows();
    // Opaque overlays picture the screen: not while an earlier selection's are still on it.
    co_await windowTakedown::repainted();
    checkCancellation(cancellation);
    Continuation<std::optional<CaptureTarget>> delivered;
    {
        const auto self = weak.lock();
        if (!self || self->request_ != request) throw CancellationError();
        if (mode == CaptureMode::window && windows.empty()) throw CaptureFailure::noWindows();
        self->session_ = std::make_shared<SelectionSession>(
            mode, std::move(windows), current,
            [delivered](const std::optional<CaptureTarget>& target) mutable { delivered.resume(target); });
        self->session_->start();
    }
    std::optional<CaptureTarget> target = co_await delivered;
    // A pick that arrived as the task was cancelled does not count.
    checkCancellation(cancellation);
    co_return target;
}

}  // namespace tamso
