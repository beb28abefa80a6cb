#pragma once

#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureTarget.h"
#include "TamsoCore/Clock/ContinuousClock.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What the capture panel shows in each workflow phase, worked out apart from any widget.
namespace tamso::CapturePanelModel {

// The one row the panel shows.
enum class Content { controls, countdown, recording, saving, failure };

// Idle and picking show the controls; arming and counting down the countdown; recording the
// elapsed time; finalizing (and exporting, while the window has not yet turned) "Saving…";
// a failure its card.
Content content(const AppWorkflowPhase& phase);
// The row's extra horizontal margin on each side, in points.
double horizontalMargin(Content content);

// Inner margins of the capsule around the row, the outer margin around the capsule.
inline constexpr double innerHorizontalMargin = 10;
inline constexpr double innerVerticalMargin = 12;
inline constexpr double outerMargin = 16;

// The capsule's size for a row of `rowSize` in `content`, before the outer margin.
QSizeF measuredSize(QSizeF rowSize, Content content);
// The size the panel asks its window for: the measured size plus the outer margin each way.
QSizeF reportedSize(QSizeF measured);

// Tells `report` the size the panel needs whenever its measured size changes, and only then.
class ContentSizeReporter {
public:
    explicit ContentSizeReporter(std::function<void(QSizeF)> report) : report_(std::move(report)) {}
    void measured(QSizeF size);

private:
    std::function<void(QSizeF)> report_;
    std::optional<QSizeF> last_;
};

// How a mode button looks: selected when the current target is of its mode, picking while the
// selector is open in its mode.
struct ModeButtonState {
    bool isSelected = false;
    bool isPicking = false;

    friend bool operator==(const ModeButtonState&, const ModeButtonState&) = default;
};
ModeButtonState modeButtonState(CaptureMode mode, const AppWorkflowPhase& phase,
                                const std::optional<CaptureTarget>& target);

// The hint while picking, also every mode button's accessibility hint.
inline constexpr const char* pickingHint = "Select on screen, or press Tab for selection controls. Escape cancels.";
// "Record display" and the like; the picking hint while picking.
QString modeButtonHelp(CaptureMode mode, bool isPicking);

// The countdown's text: the seconds left, or an ellipsis while the capture is being prepared.
QString countdownText(const AppWorkflowPhase& phase);

// What the recording row says of the changes of the screen the capture could not keep as frames
// so far, as the help of its warning sign; empty while it kept every one.
QString droppedFramesHelp(std::int64_t droppedFrames);

// The failure card's buttons, in order. A failure about a recording offers to reveal it in the
// file manager.
enum class FailureAction { openSettings, chooseDisplay, chooseArea, reveal, tryAgain, dismiss };
std::vector<FailureAction> failureActions(const CaptureFailure& failure);
QString failureActionTitle(FailureAction action);

}  // namespace tamso::CapturePanelModel
