#pragma once

#include "Tamso/Capture/X11/DisplayScale.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QCoro/QCoroTask>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamso {

// One window the user may pick during a selection.
struct SelectableWindow {
    std::uint32_t id = 0;  // the X11 window id; the identifier of a window target
    Rect frame;            // the visible window in global display points, as a capture of it has them
    std::string name;      // "Application — Title"
    Rect pixels{};         // the visible window in root pixels, for each display to convert by its own scale

    friend bool operator==(const SelectableWindow&, const SelectableWindow&) = default;
};

// "Editor — Report": the application's name and the window's title joined by an em dash, an
// empty part left out; "Window" when both are empty.
std::string selectableWindowName(std::string_view applicationName, std::string_view title);

// The windows of `content` (front-most first) that a selection offers: application windows (not
// the desktop's) of other processes (a window whose process is unknown counts as another's),
// wider and taller than 40 points; `scales` turns their root pixels into points, each window by
// the display that holds it.
std::vector<SelectableWindow> selectableWindows(const std::vector<x11::ShareableWindow>& windows, pid_t ownProcess,
                                                const x11::ScreenScales& scales = {});

// The pickable windows on screen now, front-most first. Asks the X server off the main thread;
// throws x11::XError when it cannot be asked.
QCoro::Task<std::vector<SelectableWindow>> availableWindows();

}  // namespace tamso
