#pragma once

#include <QCoro/QCoroTask>
#include <QWindow>

#include <vector>

namespace tamso {

// Taken down, opaque windows stay on the screen until the server has unmapped them (and the
// window manager their frames), and their pixels stay until the windows beneath have drawn over
// them: a picture of the screen taken before then shows the old windows (the selection's
// overlays, which paint such a picture when they cannot be translucent). This watches that place
// on the server (the windows' structure and the root's damage, on a connection of its own) until
// every pixel of it was drawn after the last of the windows went. Main thread only.
namespace windowTakedown {

// Starts watching the top-level windows holding `windows` (native window ids), which are about to
// be hidden; windows that do not show are left alone.
void watch(const std::vector<WId>& windows);

// Ends once every place watched so far shows what lies beneath it again, or, should a window
// beneath never draw there, after a bounded wait.
QCoro::Task<> repainted();

}  // namespace windowTakedown
}  // namespace tamso
