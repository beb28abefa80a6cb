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
    Rect frame;  // the frame window's outer rectangle, root coordinates
};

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
