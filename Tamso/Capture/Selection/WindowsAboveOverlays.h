#pragma once

#include "Tamso/Platform/TopLevelWindows.h"

#include <QObject>
#include <QPointer>

#include <set>
#include <vector>

namespace tamso {

class OverlayWindow;

// Keeps the application's other windows — the capture panel, the controls panel, Settings, their
// menus — above the selection overlays while these are up. No window manager stacks a window over
// the overlays, so each overlay leaves out where one of those windows shows on the screen (its
// frame included): the window shows through, undimmed, and takes its own clicks, while the
// desktop's windows and panels stay under the overlays. It follows the windows as they show, hide,
// move, resize or change their shape or frame. The overlays took the keyboard by themselves, later
// than any time stamp a window manager has seen: when one activates such a window, the keyboard is
// handed to it here, as the server may have refused the window manager's older request. Main
// thread.
class WindowsAboveOverlays : public QObject {
    Q_OBJECT

public:
    explicit WindowsAboveOverlays(std::vector<OverlayWindow*> overlays);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Leaves out of each overlay where the windows show now, on a later turn of the event loop, once
    // for a burst of changes.
    void updateLater();
    void update();
    // Gives the keyboard to `window` when it is one of the application's windows above the
    // overlays and the application holds the keyboard in another window.
    void handOverKeyboard(WId window);
    // Updates the overlays when `window` is one of the windows above them.
    void windowChanged(WId window);

    std::vector<QPointer<OverlayWindow>> overlays_;
    TopLevelWindowWatch watch_;
    std::set<WId> followed_;  // windows whose shape changes the server reports
    bool updatePending_ = false;
};

}  // namespace tamso
