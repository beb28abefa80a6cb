/*
 * Turns the workflow phase into what the capture panel shows, with no widgets involved: which row
 * appears, the margins and sizes around it, each mode button's state and help, the countdown and
 * dropped-frame texts, and the failure card's buttons. All of it is pure functions except
 * ContentSizeReporter, which remembers the last measured size so it reports only changes.
 */
#include "Tamso/RecordingWindow/CapturePanelModel.h"

namespace tamso::CapturePanelModel {

Content content(const AppWorkflowPhase& phase) {
    using Case = AppWorkflowPhase::Case;
    switch (phase.kind()) {
    case Case::idle:
    case Case::picking: return Content::controls;
    case Case::arming:
    case Case::countdown: return Content::countdown;
    case Case::recording: return Content::recording;
    case Case::finalizing:
    case Case::exporting: return Content::saving;
    case Case::failed: return Content::failure;
    }
    // Reached only for a value outside the listed cases; it falls back to the controls.
    return Content::controls;
}

double horizontalMargin(Content content) {
    switch (content) {
    case Content::controls: return 0;
    case Content::recording: return 2;
    case Content::countdown:
    case Content::saving:
    case Content::failure: return 4;
    }
    return 0;
}

// A recording row of 300 × 28 measures 300 + 2 × (10 + 2) = 324 by 28 + 24 = 52, and reportedSize
// then adds 32 each way, giving 356 × 84.
QSizeF measuredSize(QSizeF rowSize, Content content) {
    return {rowSize.width() + 2 * (innerHorizontalMargin + horizontalMargin(content)),
            rowSize.height() + 2 * innerVerticalMargin};
}

QSizeF reportedSize(QSizeF measured) { return measured + QSizeF(2 * outerMargin, 2 * outerMargin); }

void ContentSizeReporter::measured(QSizeF size) {
    // last_ starts empty, so the first measurement is always reported.
    if (last_ == size) return;
    last_ = size;
    report_(reportedSize(size));
}

ModeButtonState modeButtonState(CaptureMode mode, const AppWorkflowPhase& phase,
                                const std::optional<CaptureTarget>& target) {
    // Both flags can be true at once, when the selector is open in the current target's mode.
    return {target && target->mode() == mode,
            phase.kind() == AppWorkflowPhase::Case::picking && phase.mode() == mode};
}

QString modeButtonHelp(CaptureMode mode, bool isPicking) {
    if (isPicking) return QString::fromUtf8(pickingHint);
    // The mode title is lowercased after "Record ", so "Display" gives "Record display".
    return "Record " + QString::fromUtf8(mode.title().data(), qsizetype(mode.title().size())).toLower();
}

QString countdownText(const AppWorkflowPhase& phase) {
    if (phase.kind() == AppWorkflowPhase::Case::countdown) return QString::number(phase.remaining());
    // Every other phase, arming among them, shows the ellipsis.
    return QStringLiteral("…");
}

QString droppedFramesHelp(std::int64_t droppedFrames) {
    if (droppedFrames <= 0) return {};
    // One frame reads "1 frame", and three read "3 frames", followed by the reason.
    return (droppedFrames == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(droppedFrames)) +
           QStringLiteral(" dropped: the computer is too busy to record every change of the screen");
}

std::vector<FailureAction> failureActions(const CaptureFailure& failure) {
    // A failure that has a recording offers to reveal it, whatever its kind.
    if (failure.recordingURL()) return {FailureAction::reveal, FailureAction::tryAgain, FailureAction::dismiss};
    switch (failure.kind()) {
    case CaptureFailure::Case::screenRecordingPermission:
        return {FailureAction::openSettings, FailureAction::tryAgain, FailureAction::dismiss};
    case CaptureFailure::Case::noWindows:
        return {FailureAction::chooseDisplay, FailureAction::chooseArea, FailureAction::tryAgain,
                FailureAction::dismiss};
    // The unavailable kind gets the plain list below.
    case CaptureFailure::Case::unavailable: break;
    }
    return {FailureAction::tryAgain, FailureAction::dismiss};
}

QString failureActionTitle(FailureAction action) {
    switch (action) {
    case FailureAction::openSettings: return QStringLiteral("Open Settings");
    case FailureAction::chooseDisplay: return QStringLiteral("Display");
    case FailureAction::chooseArea: return QStringLiteral("Area");
    case FailureAction::reveal: return QStringLiteral("Reveal");
    case FailureAction::tryAgain: return QStringLiteral("Try Again");
    case FailureAction::dismiss: return QStringLiteral("Dismiss");
    }
    return {};
}

}  // namespace tamso::CapturePanelModel
