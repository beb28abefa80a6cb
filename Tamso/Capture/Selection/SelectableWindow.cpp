/*
 * Filters the X server's shareable windows down to the ones a selection offers, converting each
 * frame from root pixels into global points by the scale of the display that holds it.
 * availableWindows fetches the content off the main thread and runs the conversion after it
 * resumes.
 */
#include "Tamso/Capture/Selection/SelectableWindow.h"

#include "TamsoCore/Async/Worker.h"

#include <unistd.h>

namespace tamso {

std::string selectableWindowName(std::string_view applicationName, std::string_view title) {
    if (applicationName.empty() && title.empty()) return "Window";
    if (applicationName.empty()) return std::string(title);
    if (title.empty()) return std::string(applicationName);
    return std::string(applicationName) + " \u2014 " + std::string(title);
}

std::vector<SelectableWindow> selectableWindows(const std::vector<x11::ShareableWindow>& windows, pid_t ownProcess,
                                                const x11::ScreenScales& scales) {
    std::vector<SelectableWindow> result;
    for (const x11::ShareableWindow& window : windows) {
        if (window.isDesktop) continue;
        // A window whose process ID is unknown passes this test and is kept.
        if (window.processID && *window.processID == ownProcess) continue;
        const Rect frame = scales.toPoints(window.frame);
        // Both sides must be strictly above 40 points: a 40×300 window is dropped, and so is a
        // 41×40 one.
        if (!(frame.width() > 40 && frame.height() > 40)) continue;
        // The root-pixel frame is kept alongside the converted one so each overlay can convert it
        // by its own display's scale.
        result.push_back(
            {window.windowID, frame, selectableWindowName(window.applicationName, window.title), window.frame});
    }
    return result;
}

QCoro::Task<std::vector<SelectableWindow>> availableWindows() {
    // A default std::stop_token has no stop source, so this query cannot be cancelled once
    // started.
    const x11::ShareableContent content =
        co_await runOffMainThread(std::stop_token{}, [](std::stop_token) { return x11::ShareableContent::current(); });
    // Back on the main thread, where Qt's screens say how they scale.
    co_return selectableWindows(content.windows, ::getpid(), x11::ScreenScales::current(content.displays));
}

}  // namespace tamso
