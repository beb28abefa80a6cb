#pragma once

#include "Tamso/RecordingWindow/CrossFade.h"
#include "Tamso/RecordingWindow/RecordingWindowGeometry.h"
#include "Tamso/RecordingWindow/WindowMorph.h"
#include "TamsoCore/Session/ExportSession.h"

#include <QElapsedTimer>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tamso {

class AppController;
class CapturePanelView;
class ExportView;
class TamsoMenuController;

// The one window of the recording window: frameless and see-through, so its content draws its
// own shape. In export mode (`isPreview`) it can be resized from its edges, and a click into it
// while another application is active brings it forward first. Closing it only asks its
// controller (the window itself stays).
class RecordingPanel : public QWidget {
    Q_OBJECT

public:
    RecordingPanel();

    bool isPreview() const { return isPreview_; }
    void setPreview(bool preview);
    // Whether the window shows above the selection overlays, which show it only through its
    // outline.
    void setAboveOverlays(bool above);
    bool aboveOverlays() const { return aboveOverlays_; }
    // Lets the next close really close the window.
    void allowClose() { closeAllowed_ = true; }
    // Where the content shows while the window glides on a stage larger than it, in global
    // coordinates; none when it fills the window. Outside it the window is neither drawn nor
    // takes the pointer.
    void setContentFrame(const std::optional<QRect>& frame);
    // The content's place in window coordinates.
    QRect contentRect() const;

signals:
    void closeRequested();
    void moved();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The window edges within reach of `position` (window coordinates) for a resize.
    Qt::Edges edgesAt(QPointF position) const;
    // Without a compositing manager the window's see-through parts would show black, and above the
    // selection overlays they would show the desktop undimmed: the X server is given the window's
    // outline as its shape instead.
    void updateShape();
    void placeContent();
    // Qt's X11 backing store takes a new shared memory segment whenever the window grows past
    // the one it has, and the next paint faults in every page of it: at each step of a glide
    // that grows the window. Grown ahead, to about twice the area (at most the screen's), one
    // segment serves the steps that follow.
    void reserveBackingStore();

    bool isPreview_ = false;
    bool aboveOverlays_ = false;
    std::optional<QRect> contentFrame_;
    qint64 reservedArea_ = 0;  // device pixels the backing store's segment holds, as far as known
    bool closeAllowed_ = false;
    bool watchingWindow_ = false;
};

// The panel's content: the capture panel in every phase but exporting, the export view for the
// exporting session. It follows the workflow's phase by itself. When the exporting session
// changes (the export opens or closes) the content that leaves fades out over the one that
// comes, along the panel spring, while the window glides; not when the desktop asks for reduced
// motion or the surface is not shown.
class RecordingSurface : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    // `clock` gives seconds of the host media clock for the cross-fade; tests and pictures pass
    // their own.
    RecordingSurface(AppController& app, TamsoMenuController& menuController, std::function<void()> onHide,
                     std::function<void(QSizeF)> onCaptureSizeChange, QWidget* parent = nullptr, Clock clock = {});
    ~RecordingSurface() override;

    CapturePanelView* capturePanel() const { return capturePanel_; }
    ExportView* exportView() const { return exportView_; }
    // Puts the content of the current phase in place.
    void sync();

    // The running cross-fade, or null.
    CrossFade* crossFade() const { return crossFade_.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Draws what leaves while its fade waits for its first step: the window may be drawn again
    // meanwhile in full (a change of its window type makes the window manager show it anew), and
    // what leaves, its updates held, would leave a see-through hole, black without a compositing
    // manager.
    void paintEvent(QPaintEvent* event) override;

private:
    // The content of the current phase, shown or waiting for its fade's first step.
    QWidget* content() const;
    // Fades `leaving` (on screen) out over the current content, which shows at the fade's first
    // step. False when nothing fades.
    bool startCrossFade(QWidget* leaving);
    // Puts the current content on screen in place of what was there.
    void showContent();

    AppController& app_;
    TamsoMenuController& menuController_;
    std::function<void()> onHide_;
    std::function<void(QSizeF)> onCaptureSizeChange_;
    QPointer<CapturePanelView> capturePanel_;
    QPointer<ExportView> exportView_;
    QPointer<QWidget> outgoing_;  // the content still on screen until the current one shows
    Clock clock_;
    std::unique_ptr<CrossFade> crossFade_;
};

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

// The outline of what the recording window draws, in window coordinates: the capsule inside the
// capture panel's outer margin in compact mode, the rounded card in export mode.
QPainterPath recordingWindowOutline(const QSizeF& size, bool exportMode);

// The screens as the window's geometry sees them (y up), and the conversions around the main
// screen.
ScreenLayout currentScreenLayout();
QRectF toWindowSpace(const QRectF& qtRect);
QRect fromWindowSpace(const QRectF& rect);

}  // namespace tamso
