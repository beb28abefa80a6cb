#pragma once

#include "Tamso/RecordingWindow/RecordingPanel.h"
#include "Tamso/RecordingWindow/RecordingSurface.h"
#include "Tamso/RecordingWindow/RecordingWindowGeometry.h"
#include "Tamso/RecordingWindow/WindowMorph.h"
#include "TamsoCore/Session/ExportSession.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace tamso {

class AppController;
class TamsoMenuController;

// Owns the recording window for the application's whole life and keeps its mode in step with
// the workflow: the compact capture panel, floating above other windows with its bottom centre at
// a remembered anchor, in every phase but exporting; the resizable "Export Recording" window,
// centred on its screen and sized from the recording, while exporting. Every change of size or
// place glides through the window morph. It holds an activation claim in export mode only. It
// changes the workflow only by closing the export and by cancelling a selection when hidden.
class RecordingWindowController : public QObject {
    Q_OBJECT

public:
    RecordingWindowController(AppController& app, TamsoMenuController& menuController, QObject* parent = nullptr);
    ~RecordingWindowController() override;

    // Brings the window up in the mode of the current phase, in front.
    void show();
    // Hides the panel: cancels a running selection and releases the activation claim.
    void hide();
    // The Close command: closes the export while exporting, else hides the panel.
    void handleCloseRequest();
    // Stops a running morph, releases the claim and closes the window for good.
    void close();

    RecordingPanel* panel() const { return panel_.get(); }
    RecordingSurface* surface() const { return surface_; }
    WindowMorph& morph() const { return *morph_; }
    bool isPreview() const { return panel_->isPreview(); }
    QSizeF captureSize() const { return captureSize_; }
    // The compact panel's bottom centre, in y-up screen points.
    const std::optional<QPointF>& captureAnchor() const { return captureAnchor_; }

    // The compact panel's frame and the export frame of `recording`, in Qt's global coordinates.
    QRect compactFrame() const;
    QRect exportFrame(const Recording& recording) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncWithPhase();
    // Tells the window manager where the panel belongs: the compact panel on every workspace and
    // out of the task list, the export window on the current workspace.
    void updateWindowManagerHints();
    // Shows the compact panel above the selection overlays while they are up.
    void followOverlays();
    void applyCompactMode(bool animated);
    void enterExportPreview(const std::shared_ptr<ExportSession>& session);
    // Glides the window to `frame` for a change of mode, together with the content's fade.
    void glideTo(const QRect& frame);
    void captureSizeDidChange(QSizeF size);
    void windowDidMove();
    void applyPendingConstraints();
    QPointF defaultAnchor() const;
    void setPanelFlags(Qt::WindowFlags flags);
    void setFrameAtOnce(const QRect& frame);

    AppController& app_;
    std::unique_ptr<RecordingPanel> panel_;
    std::unique_ptr<WindowMorph> morph_;
    RecordingSurface* surface_ = nullptr;
    QPointer<CrossFade> glidingFade_;  // the content's fade that steps with the running glide
    QSizeF captureSize_{400, 96};
    std::optional<QPointF> captureAnchor_;
    bool isRepositioning_ = false;
    // The export window's size constraints, waiting for the window to reach `frame`.
    struct PendingConstraints {
        QSizeF aspect;
        QSize minimum;
        QRect frame;
        QElapsedTimer waited;
    };
    std::optional<PendingConstraints> pendingConstraints_;
    QTimer constraintsTimer_;
};

// The screens as the window's geometry sees them (y up), and the conversions around the main
// screen.
ScreenLayout currentScreenLayout();
QRectF toWindowSpace(const QRectF& qtRect);
QRect fromWindowSpace(const QRectF& rect);

}  // namespace tamso
