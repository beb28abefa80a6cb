#pragma once

#include "Tamso/Capture/Selection/SelectableWindow.h"
#include "Tamso/Capture/Selection/SelectionSession.h"
#include "TamsoCore/Capture/CaptureProtocols.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tamso {

// Lets the user pick a target on screen: one selection session per call. A newer call ends the
// running selection (its call returns none) or, while the older call still lists windows, makes
// it fail with CancellationError. Main thread only; own it through a std::shared_ptr.
class SystemTargetSelector : public CaptureTargetSelecting, public std::enable_shared_from_this<SystemTargetSelector> {
public:
    SystemTargetSelector() = default;

    // The chosen target, or none when the user cancelled. Throws CaptureFailure::noWindows() in
    // window mode when no window can be picked (before any overlay shows), x11::XError when the
    // windows cannot be listed, and CancellationError once `cancellation` is stopped — then the
    // overlays and the panel vanish, even when a target was already picked.
    QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode mode, std::optional<CaptureTarget> current,
                                                           std::stop_token cancellation) override;

    // The pickable windows on screen now, front-most first.
    QCoro::Task<std::vector<SelectableWindow>> availableWindows() { return tamso::availableWindows(); }

    // The running selection; none between selections.
    const std::shared_ptr<SelectionSession>& session() const { return session_; }

private:
    QCoro::Task<std::optional<CaptureTarget>> select(CaptureMode mode, std::optional<CaptureTarget> current,
                                                     std::stop_token cancellation, std::uint64_t request);

    std::shared_ptr<SelectionSession> session_;
    std::optional<std::uint64_t> request_;  // the latest call's identity
    std::uint64_t nextRequest_ = 1;
};

}  // namespace tamso
