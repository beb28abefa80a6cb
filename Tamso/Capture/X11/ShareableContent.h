#pragma once

#include "TamsoEncode/Support/Geometry.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamso::x11 {

class Connection;

// A display that can be recorded: a RandR monitor, identified by its name atom, which stays the
// same for as long as the server runs, also across unplugging and plugging in again.
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    std::string name;
    Rect frame;  // root coordinates
    bool primary = false;
};

// An application window on screen (mapped, not minimised).
struct ShareableWindow {
    std::uint32_t windowID = 0;     // the client window, as the window manager lists it
    std::uint32_t frameWindow = 0;  // its top-level ancestor: the client with its decorations
    std::string title;
    std::string applicationName;  // the class part of WM_CLASS
    std::optional<pid_t> processID;
    bool isDesktop = false;  // the desktop's own window (wallpaper and icons), not an application's
    Rect frame;  // the visible window (see visibleWindow), root coordinates
    Point frameOffset;  // where `frame` begins in the frame window's pixels (its border's outer corner)
    // Parts of `frame`, relative to it, that only the screen shows: decorations that a compositing
    // window manager paints itself, which the frame window's pixels lack (KWin's).
    std::vector<Rect> screenOnlyParts;
};

// How far a frame reaches beyond each side of a window, in the order the window manager's
// properties list them.
struct FrameExtents {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;

    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// The window as the user sees it, root coordinates: the client `client` with the frame the window
// manager draws around it (`frameExtents`, _NET_FRAME_EXTENTS), less the shadow margins that a
// client-side-decorated window draws around itself (`clientShadow`, _GTK_FRAME_EXTENTS). Without
// `frameExtents` it is the frame window `frameWindow` as a whole when the window manager reparented
// the client (`reparented`), else the client less its shadow. Always within the frame window, whose
// pixels are all there is: invisible resize borders and shadows around the frame are left out.
Rect visibleWindow(const Rect& client, const Rect& frameWindow, bool reparented,
                   const std::optional<FrameExtents>& frameExtents, const std::optional<FrameExtents>& clientShadow);

// The parts of `visible` that `client` does not cover: the frame's bands, top and bottom across
// the whole width, left and right between them; relative to `visible`, empty bands left out.
std::vector<Rect> frameBands(const Rect& visible, const Rect& client);

// What is on screen now: the displays in RandR's order and the windows front-most first.
struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;

    // Asks the X server; throws XError when there is no display or the connection fails.
    static ShareableContent current();
    static ShareableContent current(const Connection& connection);

    // The primary display's id, else the first display's, else 0.
    std::uint32_t mainDisplayID() const;
};

// The displays alone (RandR monitors; the whole screen, id 0, named "Display", without RandR).
std::vector<ShareableDisplay> currentDisplays(const Connection& connection);

// The pointer's position in root coordinates; none when the server does not answer.
std::optional<Point> pointerLocation(const Connection& connection);

}  // namespace tamso::x11
