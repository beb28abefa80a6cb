/*
 * Turns a stored capture target into what the screen stream records now, and picks a default
 * target when none is given. The asynchronous resolve asks the X server for its shareable content
 * off the main thread. It then hands that content, with Qt's screen scales, to the synchronous
 * resolve. That function looks the display or window up by identifier and throws a TargetError
 * when it is gone or when an area no longer lies on its display. defaultCaptureTarget builds
 * Screen records from the current displays and prefers the one under the pointer, then the main
 * one.
 */
#include "Tamso/Capture/ResolvedTarget.h"

#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Async/Worker.h"
#include "TamsoCore/Support/Logging.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamso {

// Keeps the target's name both as name() and inside the message; operator== compares only the case
// and the name, so two errors with different text can be equal.
ResolvedTarget::TargetError ResolvedTarget::TargetError::windowGone(std::string name) {
    std::string description = "\u201C" + name + "\u201D isn't open any more. Pick a window and try again.";
    return TargetError(Case::windowGone, std::move(name), std::move(description));
}

ResolvedTarget::TargetError ResolvedTarget::TargetError::displayGone() {
    return TargetError(Case::displayGone, {}, "That display is no longer connected.");
}

ResolvedTarget::TargetError ResolvedTarget::TargetError::areaOffscreen() {
    return TargetError(Case::areaOffscreen, {}, "That area is off screen now. Drag a new one.");
}

// Shifts `rect` into the display's own frame, then clips it to [0, width] × [0, height]. Example:
// display (1920,0,1280,800), rect (3000,700,400,300) → moved (1080,700), right = min(1480,1280) =
// 1280, bottom = min(1000,800) = 800 → (1080,700,200,100).
std::optional<Rect> localAreaOnDisplay(const Rect& displayBounds, const Rect& rect) {
    const Rect moved(rect.minX() - displayBounds.minX(), rect.minY() - displayBounds.minY(), rect.width(),
                     rect.height());
    const double left = std::max(moved.minX(), 0.0);
    const double top = std::max(moved.minY(), 0.0);
    const double right = std::min(moved.maxX(), displayBounds.width());
    const double bottom = std::min(moved.maxY(), displayBounds.height());
    // Written so that a NaN anywhere fails too.
    if (!(left < right) || !(top < bottom)) return std::nullopt;
    return Rect(left, top, right - left, bottom - top);
}

namespace {

// Linear search that returns the first display with the identifier. The pointer points into
// `content.displays`, so it is only good while `content` lives.
const x11::ShareableDisplay* findDisplay(const x11::ShareableContent& content, std::uint32_t displayID) {
    const auto found = std::find_if(content.displays.begin(), content.displays.end(),
                                    [&](const x11::ShareableDisplay& display) { return display.displayID == displayID; });
    return found == content.displays.end() ? nullptr : &*found;
}

}  // namespace

// Only the display and area filters get `ownProcess` to leave out; a window filter names one
// window and needs no exclusion.
ResolvedTarget ResolvedTarget::resolve(const CaptureTarget& target, const x11::ShareableContent& content,
                                       const x11::ScreenScales& scales) {
    // Displays and areas are recorded without the application's own windows.
    const std::vector<pid_t> ownProcess{::getpid()};
    const CaptureTarget::Kind& kind = target.kind;
    switch (kind.kind()) {
    case CaptureTarget::Kind::Case::display: {
        const x11::ShareableDisplay* display = findDisplay(content, kind.identifier());
        if (!display) throw TargetError::displayGone();
        // The scale found for the display's pixel frame converts that frame into the global points
        // that captureRect uses.
        const x11::DisplayScale scale = scales.holding(display->frame);
        return {x11::ContentFilter::display(*display, ownProcess, scale.scale), scale.toPoints(display->frame),
                std::nullopt, scale};
    }
    case CaptureTarget::Kind::Case::window: {
        const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                         [&](const x11::ShareableWindow& w) { return w.windowID == kind.identifier(); });
        if (window == content.windows.end()) throw TargetError::windowGone(target.name);
        const x11::DisplayScale scale = scales.holding(window->frame);
        return {x11::ContentFilter::window(*window, scale.scale), scale.toPoints(window->frame), std::nullopt, scale};
    }
    // The area's rectangle is stored in global points; the display's bounds are converted to
    // points too, so both are clipped in one coordinate space.
    case CaptureTarget::Kind::Case::area: {
        const x11::ShareableDisplay* display = findDisplay(content, kind.identifier());
        if (!display) throw TargetError::displayGone();
        const x11::DisplayScale scale = scales.holding(display->frame);
        const Rect bounds = scale.toPoints(display->frame);
        const std::optional<Rect> local = localAreaOnDisplay(bounds, kind.rect());
        if (!local) throw TargetError::areaOffscreen();
        // Adds the display's origin back. With the example above, local (1080,700,200,100) on a
        // display at (1920,0) gives capture (3000,700,200,100), while sourceRect keeps the local
        // form.
        const Rect capture(local->origin.x + bounds.minX(), local->origin.y + bounds.minY(), local->size.width,
                           local->size.height);
        return {x11::ContentFilter::display(*display, ownProcess, scale.scale), capture, local, scale};
    }
    }
    // Only reached when the kind holds a value outside the three listed cases.
    throw TargetError::displayGone();
}

// `target` is taken by value so that it stays alive in the coroutine frame across the co_await. A
// default stop_token never reports a stop, so the query always runs to the end.
QCoro::Task<ResolvedTarget> ResolvedTarget::resolve(CaptureTarget target) {
    // The server is asked off the main thread, which keeps drawing meanwhile.
    const x11::ShareableContent content =
        co_await runOffMainThread(std::stop_token{}, [](std::stop_token) { return x11::ShareableContent::current(); });
    // Back on the main thread, where Qt's screens say how they scale.
    co_return resolve(target, content, x11::ScreenScales::current(content.displays));
}

// `screenNumber` is 64-bit, so a missing number, a negative one or one above 4294967295 falls back
// to `mainDisplayID` instead of wrapping. Example: -1 → mainDisplayID, 2 → 2.
std::uint32_t displayID(const Screen& screen, std::uint32_t mainDisplayID) {
    if (!screen.screenNumber || *screen.screenNumber < 0 ||
        *screen.screenNumber > std::numeric_limits<std::uint32_t>::max())
        return mainDisplayID;
    return static_cast<std::uint32_t>(*screen.screenNumber);
}

namespace {

// The primary display's id (or the first's) with the X server's answer now; 0 without one.
std::uint32_t currentMainDisplayID() {
    // Opens its own connection and lists displays only (the window list stays empty), since only
    // the main display is wanted. An XError is logged and gives 0.
    try {
        const x11::Connection connection;
        const x11::ShareableContent content{x11::currentDisplays(connection), {}};
        return content.mainDisplayID();
    } catch (const x11::XError& error) {
        qCWarning(lcCapture, "The main display is unknown: %s", error.what());
        return 0;
    }
}

// Half-open test, so a point on a shared edge belongs to one screen only. Example: with screens
// (0,0,1920,1080) and (1920,0,…), x = 1920 falls in the second.
bool contains(const Rect& frame, const Point& point) {
    return point.x >= frame.minX() && point.x < frame.maxX() && point.y >= frame.minY() && point.y < frame.maxY();
}

}  // namespace

// Opens a fresh X connection on every call.
std::uint32_t displayID(const Screen& screen) { return displayID(screen, currentMainDisplayID()); }

// When screens overlap, the first screen in vector order that holds the pointer wins. The chosen
// screen's identifier still goes through displayID, so a screen without a usable number maps to
// `mainDisplayID` under its own name.
CaptureTarget defaultCaptureTarget(const std::vector<Screen>& screens, std::optional<Screen> mainScreen,
                                   std::optional<Point> pointer, std::uint32_t mainDisplayID) {
    std::optional<Screen> chosen;
    if (pointer) {
        const auto under = std::find_if(screens.begin(), screens.end(),
                                        [&](const Screen& screen) { return contains(screen.frame, *pointer); });
        if (under != screens.end()) chosen = *under;
    }
    if (!chosen) chosen = std::move(mainScreen);
    if (!chosen) return {CaptureTarget::Kind::display(mainDisplayID), "Display"};
    return {CaptureTarget::Kind::display(displayID(*chosen, mainDisplayID)), chosen->localizedName};
}

CaptureTarget defaultCaptureTarget() {
    try {
        const x11::Connection connection;
        const x11::ShareableContent content{x11::currentDisplays(connection), {}};
        std::vector<Screen> screens;
        std::optional<Screen> mainScreen;
        for (const x11::ShareableDisplay& display : content.displays) {
            screens.push_back({display.frame, display.name, display.displayID});
            // `!mainScreen` keeps the first display that matches the main identifier. The optional
            // holds a copy, so later push_backs do not disturb it.
            if (display.displayID == content.mainDisplayID() && !mainScreen) mainScreen = screens.back();
        }
        // Each display's identifier becomes the Screen's number, so displayID returns it
        // unchanged.
        return defaultCaptureTarget(screens, mainScreen, x11::pointerLocation(connection), content.mainDisplayID());
    } catch (const x11::XError& error) {
        qCWarning(lcCapture, "The displays are unknown; the main display is the default target: %s", error.what());
        // With nothing known, the target is display 0 named "Display", so a caller always receives
        // a target.
        return defaultCaptureTarget({}, std::nullopt, std::nullopt, 0);
    }
}

}  // namespace tamso
