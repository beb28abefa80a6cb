/*
 * Runs one interactive target selection: an overlay window per display, a key monitor, a controls
 * panel opened on Tab, and the model the panel edits. Every way of finishing goes through end,
 * which tears down once and then calls finish. Each callback handed out captures a weak_ptr, so a
 * call arriving after the session is gone does nothing. The destructor repeats end's teardown
 * steps; end nulls the monitor and panel pointers and clears the overlay list, so after it those
 * steps find nothing to do.
 */
#include "Tamso/Capture/Selection/SelectionSession.h"

#include "Tamso/Capture/Selection/TargetSelectionControls.h"
#include "Tamso/Capture/X11/DisplayScale.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/KeyCodes.h"
#include "Tamso/Platform/ScreenPixels.h"
#include "Tamso/Platform/TopLevelWindows.h"
#include "Tamso/Platform/WindowTakedown.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Support/Logging.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace tamso {
namespace {

// Hides a window and deletes it on a later turn of the event loop: it may be the one whose event
// handler ended the selection.
void dispose(QWidget* window) {
    // controls_ is null until the panel is first opened, so null must be accepted here.
    if (!window) return;
    window->hide();
    window->deleteLater();
}

}  // namespace

SelectionControlsPanel::SelectionControlsPanel(const QString& title, std::function<void()> onClose)
    : onClose_(std::move(onClose)) {
    // CustomizeWindowHint drops Qt's default decorations, leaving only the title bar and close
    // button listed here.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setObjectName(QStringLiteral("TamsoTargetSelection"));
    setWindowTitle(title);
}

void SelectionControlsPanel::closeEvent(QCloseEvent* event) {
    // The window is allowed to close; onClose then abandons the whole selection.
    event->accept();
    if (onClose_) onClose_();
}

std::vector<SelectionDisplay> currentSelectionDisplays() {
    std::vector<SelectionDisplay> displays;
    // On x11::XError the list comes back empty, and a session built from it puts up no overlays
    // and has no keyboard overlay.
    try {
        const x11::Connection connection;
        const std::vector<x11::ShareableDisplay> shareable = x11::currentDisplays(connection);
        const x11::ScreenScales scales = x11::ScreenScales::current(shareable);
        for (const x11::ShareableDisplay& display : shareable) {
            // Each display is scaled by the screen that holds its frame, so every SelectionDisplay
            // frame is in global points.
            const x11::DisplayScale scale = scales.holding(display.frame);
            displays.push_back({display.displayID, display.name, scale.toPoints(display.frame), scale});
        }
    } catch (const x11::XError& error) {
        qCWarning(lcSelection, "The selection has no displays to offer: %s", error.what());
    }
    return displays;
}

SelectionSession::SelectionSession(CaptureMode mode, std::vector<SelectableWindow> windows,
                                   const std::optional<CaptureTarget>& current, Finish finish)
    : SelectionSession(mode, std::move(windows), current, std::move(finish), currentSelectionDisplays()) {}

// selection_ is built from the members mode_, displays_ and windows_, not the moved-from
// parameters; this relies on those members being declared before selection_.
SelectionSession::SelectionSession(CaptureMode mode, std::vector<SelectableWindow> windows,
                                   const std::optional<CaptureTarget>& current, Finish finish,
                                   std::vector<SelectionDisplay> displays)
    : mode_(mode), windows_(std::move(windows)), displays_(std::move(displays)),
      selection_(std::make_unique<TargetSelectionModel>(mode_, displays_, windows_, current)),
      finish_(std::move(finish)) {}

SelectionSession::~SelectionSession() {
    // After end has run, each of these steps finds nothing left to do.
    QObject::disconnect(applicationState_);
    if (keyMonitor_) keyMonitor_->remove();
    dispose(controls_);
    takeDownOverlays();
}

void SelectionSession::takeDownOverlays() {
    // Reset before the overlays are disposed, since it was built over this overlay list.
    windowsAbove_.reset();
    // Window IDs are read while the overlays are still visible, before dispose hides them.
    if (!translucent_) {
        std::vector<WId> shown;
        for (OverlayWindow* overlay : overlays_)
            if (overlay->isVisible()) shown.push_back(overlay->winId());
        if (!shown.empty()) windowTakedown::watch(shown);
    }
    for (OverlayWindow* overlay : overlays_) dispose(overlay);
    overlays_.clear();
}

void SelectionSession::start() {
    // Empty unless the session is owned by a std::shared_ptr; then every callback below does
    // nothing.
    const std::weak_ptr<SelectionSession> weak = weak_from_this();
    // Without a compositing manager nothing behind a window shows through it: the overlays draw
    // what the displays showed when the selection began.
    const bool translucent = translucent_ = OverlayWindow::isCompositing();
    // Every picture is taken before the first overlay shows, as displays may overlap (mirrored).
    std::vector<QImage> pictures;
    // pictures is indexed like displays_, so pictures[index] belongs to the overlay of
    // displays_[index].
    if (!translucent) {
        const x11::ScreenScales scales = x11::ScreenScales::current();
        for (const SelectionDisplay& display : displays_) {
            const Rect pixels = scales.toPixels(display.frame);
            // The int() casts truncate fractional pixels, e.g. a minX of 10.7 becomes 10.
            pictures.push_back(rootPixels(QRect(int(pixels.minX()), int(pixels.minY()), int(pixels.width()), int(pixels.height()))));
        }
    }
    for (std::size_t index = 0; index < displays_.size(); ++index) {
        const SelectionDisplay& display = displays_[index];
        const std::optional<CaptureTarget> target = selection_->target();
        std::optional<Rect> initialArea;
        // Only an area target seeds the overlays; its rectangle is in global points and each view
        // converts it.
        if (target && target->kind.kind() == CaptureTarget::Kind::Case::area) initialArea = target->kind.rect();

        auto* window = new OverlayWindow(display, translucent);
        auto* view = new OverlayView(display, mode_, windows_, initialArea, [weak](const std::optional<CaptureTarget>& picked) {
            if (const auto self = weak.lock()) self->end(picked);
        });
        // The picture is moved out, leaving that vector slot empty.
        if (!translucent) view->setBackground(std::move(pictures[index]));
        window->setView(view);
        window->show();
        window->raise();
        overlays_.push_back(window);
    }
    // Built only once every overlay exists, since it takes the whole list.
    windowsAbove_ = std::make_unique<WindowsAboveOverlays>(overlays_);

    const QPoint pointer = QCursor::pos();
    const auto underPointer = std::find_if(overlays_.begin(), overlays_.end(), [&](OverlayWindow* overlay) {
        return overlay::contains(overlay->view()->displayBounds(), Point{double(pointer.x()), double(pointer.y())});
    });
    // The overlay whose display holds the pointer gets the keyboard; failing that the first one;
    // with no displays, none.
    keyOverlay_ = underPointer != overlays_.end() ? *underPointer : overlays_.empty() ? nullptr : overlays_.front();
    if (keyOverlay_) keyOverlay_->takeKeyboard();

    keyMonitor_ = new KeyMonitor([weak](int keyCode) {
        const auto self = weak.lock();
        // Once the session is gone, every key is swallowed.
        return self ? self->handleKey(keyCode) : true;
    });
    // The selection keeps the keyboard until it ends, so Escape always cancels it.
    applicationState_ = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, keyMonitor_,
                                         [weak](Qt::ApplicationState state) {
                                             // Only leaving the active state triggers a regain;
                                             // becoming active again needs nothing.
                                             if (state == Qt::ApplicationActive) return;
                                             if (const auto self = weak.lock()) self->regainKeyboard();
                                         });
}

void SelectionSession::regainKeyboard() {
    // After end there is nothing left to give the keyboard to.
    if (isFinished_) return;
    // The server tells whether the panel is still on screen: the window manager minimising it is
    // what may have taken the keyboard away, before Qt hears of it.
    const bool controlsShown =
        controls_ && controls_->isVisible() && !controls_->isMinimized() && isOnScreen(controls_->winId());
    if (controlsShown) {
        controls_->raise();
        controls_->activateWindow();
        return;
    }
    // The panel is absent, hidden, minimised or off screen, so the overlay chosen in start takes
    // the keyboard.
    if (keyOverlay_) keyOverlay_->takeKeyboard();
}

void SelectionSession::restoreControls() {
    // Clears only the minimised bit, keeping any other window-state bits.
    controls_->setWindowState(controls_->windowState() & ~Qt::WindowMinimized);
    controls_->show();
    controls_->raise();
    controls_->activateWindow();
}

bool SelectionSession::handleKey(int keyCode) {
    // Modifiers are not consulted: Shift+Tab counts as Tab.
    if (keyCode == int(KeyCode::tab)) {
        // Tab has three outcomes: restore a hidden or minimised panel, pass through to a shown
        // panel, or open the panel the first time.
        if (controls_ && (controls_->isMinimized() || !controls_->isVisible())) {
            restoreControls();
            return true;
        }
        // Returning false lets the key reach the panel instead of being swallowed.
        if (controls_) return false;  // moves the focus inside the panel
        showControls();
        return true;
    }
    if (keyCode == int(KeyCode::escape)) {  // also while the panel has the keyboard
        end(std::nullopt);
        return true;
    }
    // Every other key goes on to whichever window has the keyboard.
    return false;
}

void SelectionSession::showControls() {
    // At most one panel per session, and none once the selection has ended.
    if (isFinished_ || controls_) return;
    const std::weak_ptr<SelectionSession> weak = weak_from_this();
    controls_ = new SelectionControlsPanel(TargetSelectionControls::title(mode_), [weak] {
        if (const auto self = weak.lock()) self->windowWillClose();
    });
    // The three callbacks are a finished choice, a cancel, and a changed choice to show on the
    // overlays.
    auto* view = new TargetSelectionControls(
        *selection_,
        [weak](const CaptureTarget& target) {
            if (const auto self = weak.lock()) self->end(target);
        },
        [weak] {
            if (const auto self = weak.lock()) self->end(std::nullopt);
        },
        [weak](const std::optional<CaptureTarget>& target) {
            if (const auto self = weak.lock()) self->highlight(target);
        },
        controls_);
    auto* layout = new QVBoxLayout(controls_);
    layout->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize pins the panel to its content's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view);
    controls_->adjustSize();

    // Centred on the display that has the keyboard.
    const Rect screen = keyOverlay_ ? keyOverlay_->view()->displayBounds()
                        : !displays_.empty() ? displays_.front().frame
                                             : Rect(0, 0, controls_->width(), controls_->height());
    // For a display at (0, 0, 1920, 1080) and a 400×200 panel, this moves it to (760, 440).
    controls_->move(int(screen.midX() - controls_->width() / 2.0), int(screen.midY() - controls_->height() / 2.0));
    controls_->show();
    controls_->raise();
    controls_->activateWindow();
}

void SelectionSession::end(const std::optional<CaptureTarget>& target) {
    // A second call, from any source, returns here without calling finish again.
    if (isFinished_) return;
    isFinished_ = true;
    QObject::disconnect(applicationState_);
    // The pointer is nulled before remove, so the destructor will not remove the monitor a second
    // time.
    if (keyMonitor_) std::exchange(keyMonitor_, nullptr)->remove();
    dispose(std::exchange(controls_, nullptr));
    takeDownOverlays();
    keyOverlay_ = nullptr;
    // finish runs last, so whatever it does finds the overlays and panel already taken down.
    if (finish_) finish_(target);
}

void SelectionSession::highlight(const std::optional<CaptureTarget>& target) {
    for (OverlayWindow* overlay : overlays_) {
        OverlayView* view = overlay->view();
        view->keyboardTarget = target;
        // The hovered window is cleared so that only the panel's choice is drawn.
        view->hoveredWindow.reset();
        if (view->mode() == CaptureMode::area) {
            // Only the overlay whose display matches the target's identifier shows the area,
            // converted into its view points; every other area-mode overlay has its area cleared.
            if (target && target->kind.kind() == CaptureTarget::Kind::Case::area &&
                target->kind.identifier() == view->displayID())
                view->area = overlay::globalToView(target->kind.rect(), view->displayBounds());
            else
                view->area.reset();
        }
        view->update();
    }
}

// Closing the panel cancels the selection just as Escape does.
void SelectionSession::windowWillClose() { end(std::nullopt); }

}  // namespace tamso
