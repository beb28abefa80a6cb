#pragma once

#include "Tamso/Capture/Selection/KeyMonitor.h"
#include "Tamso/Capture/Selection/OverlayView.h"
#include "Tamso/Capture/Selection/SelectableWindow.h"
#include "Tamso/Capture/Selection/TargetSelectionModel.h"
#include "Tamso/Capture/Selection/WindowsAboveOverlays.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureTarget.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamso {

class TargetSelectionControls;

// The controls panel's window: a small titled tool window above the overlays. Closing it tells
// `onClose`.
class SelectionControlsPanel : public QWidget {
    Q_OBJECT

public:
    SelectionControlsPanel(const QString& title, std::function<void()> onClose);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onClose_;
};

// The displays as a selection offers them: every RandR monitor in the server's order.
std::vector<SelectionDisplay> currentSelectionDisplays();

// One interactive selection: the overlays on every display, the controls panel on Tab, the key
// monitor and the model the panel edits. It ends exactly once, by a pick, the panel, Escape,
// closing the panel or from outside, and hands its result to `finish`. Main thread only; own it
// through a std::shared_ptr, as the callbacks it hands out hold it weakly.
class SelectionSession : public std::enable_shared_from_this<SelectionSession> {
public:
    using Finish = std::function<void(const std::optional<CaptureTarget>&)>;

    // A selection over the displays connected now.
    SelectionSession(CaptureMode mode, std::vector<SelectableWindow> windows, const std::optional<CaptureTarget>& current,
                     Finish finish);
    // A selection over `displays`.
    SelectionSession(CaptureMode mode, std::vector<SelectableWindow> windows, const std::optional<CaptureTarget>& current,
                     Finish finish, std::vector<SelectionDisplay> displays);
    ~SelectionSession();

    SelectionSession(const SelectionSession&) = delete;
    SelectionSession& operator=(const SelectionSession&) = delete;

    // Puts up the overlays, gives the one under the pointer the keyboard and installs the key
    // monitor.
    void start();
    // Opens the controls panel.
    void showControls();
    // Tears everything down and calls `finish` with `target`; only the first call does anything.
    void end(const std::optional<CaptureTarget>& target);
    // The key monitor's handler: whether to swallow a press of the key with `keyCode`.
    bool handleKey(int keyCode);
    // Shows the panel's choice on every overlay.
    void highlight(const std::optional<CaptureTarget>& target);
    // The user closed the controls panel: the whole selection is abandoned.
    void windowWillClose();

    CaptureMode mode() const { return mode_; }
    const std::vector<SelectableWindow>& windows() const { return windows_; }
    TargetSelectionModel& selection() { return *selection_; }
    const std::vector<OverlayWindow*>& overlays() const { return overlays_; }
    SelectionControlsPanel* controls() const { return controls_; }
    bool isFinished() const { return isFinished_; }

private:
    // Gives the keyboard back to the selection after it went elsewhere (a window that opened, the
    // window manager minimising the panel): to the panel while it shows, else to the overlay that
    // has the keyboard.
    void regainKeyboard();
    // Shows the panel again after the window manager minimised it.
    void restoreControls();
    // Hides and deletes the overlays; opaque ones are watched until the screen beneath has
    // repainted their place, which the next selection's pictures wait for.
    void takeDownOverlays();

    CaptureMode mode_;
    std::vector<SelectableWindow> windows_;
    std::vector<SelectionDisplay> displays_;
    std::unique_ptr<TargetSelectionModel> selection_;
    Finish finish_;
    std::vector<OverlayWindow*> overlays_;
    std::unique_ptr<WindowsAboveOverlays> windowsAbove_;  // while the overlays are up
    OverlayWindow* keyOverlay_ = nullptr;
    SelectionControlsPanel* controls_ = nullptr;
    KeyMonitor* keyMonitor_ = nullptr;  // removed with KeyMonitor::remove()
    QMetaObject::Connection applicationState_;  // watches for the keyboard going elsewhere
    bool isFinished_ = false;
    bool translucent_ = false;  // the overlays show the screen through them
};

}  // namespace tamso
