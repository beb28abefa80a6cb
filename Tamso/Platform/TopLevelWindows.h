#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWindow>

#include <optional>

// The application's own top-level windows as the X server has them: where they really are (not
// where they were asked to be), what of them shows on the screen, their shape and the keyboard
// focus. A window is named by its native id (QWidget::internalWinId, QWindow::winId). Every call
// goes through Qt's own connection, so it sees the requests Qt sent before it; where the
// application does not run on X11 the server has nothing to say. Positions are root pixels. Main
// thread.
namespace tamso {

// Where the server has `window` now, inside its border; none when it is gone or off X11.
std::optional<QRect> rootGeometry(WId window);

// The size the server has for `window` now (after every request sent so far); none before Qt
// made its native window, or off X11.
std::optional<QSize> serverWindowSize(const QWindow* window);

// Whether `window` shows on the screen: it and every window it lies in are mapped (it is not on
// another workspace), and its window manager has not minimised it, even while it still shows it
// going. Off X11 nothing says otherwise: true.
bool isOnScreen(WId window);

// What of the top-level window `window` shows on the screen: its own outline (its shape, when it
// has one), with the frame the window manager draws around it when it manages it. Nothing when it
// does not show (unmapped, minimised, on another workspace), is embedded in another client's
// window, as a tray icon is, or off X11.
QRegion shownRegion(WId window);

// Cuts the window `window` to `region` (window pixels), for drawing and for the pointer alike:
// elsewhere the windows beneath show and take the clicks. An empty region leaves nothing of it.
void setShape(WId window, const QRegion& region);

// Lets the pointer reach `window` only inside `region` (window pixels), or anywhere in its
// outline again when there is none; elsewhere the windows beneath take the clicks. What the window
// draws is not cut.
void setPointerRegion(WId window, const std::optional<QRegion>& region);

// Has the server report changes of `window`'s shape (see TopLevelWindowWatch::changed).
void followShape(WId window);

// Gives `window`, a shown window of this application, the keyboard focus now, whatever took it
// last: a window that no window manager manages cannot ask one for it, and the application may
// pass on the focus it holds. False off X11, where nothing was done.
bool giveKeyboardFocus(WId window);

// Tells what the server says changed about windows, as Qt receives it. Main thread.
class TopLevelWindowWatch : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit TopLevelWindowWatch(QObject* parent = nullptr);
    ~TopLevelWindowWatch() override;

signals:
    // The window manager now calls `window` active (0 for none). A window manager names the
    // window it gives the focus to even when the server refuses its request for being older than
    // the last focus change.
    void activated(WId window);
    // The place, mapping, properties (its frame's extents among them) or, when followed, shape of
    // `window` changed.
    void changed(WId window);

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

}  // namespace tamso
