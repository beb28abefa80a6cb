#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace tamso {

// Quitting the application, as every Quit command does it. The application delegate may hold a
// quit back until the work in progress is safe on disk; it then quits by itself.

// Answers whether the application may quit now; when it answers false it has taken over and
// quits once it can.
using ShouldTerminate = std::function<bool()>;

// Set once at launch; without one, a quit happens at once.
void setShouldTerminate(ShouldTerminate shouldTerminate);

// Quits the application's event loop, now or once the delegate lets it.
void terminateApplication();

// The signals that quit as the Quit command does: SIGTERM (the desktop session ending), SIGINT
// (Ctrl+C in a terminal) and SIGHUP (the terminal Tamso was started from closing).
const std::vector<int>& terminationSignals();

// From now on, each of `terminationSignals()` calls `terminateApplication()` on the main thread,
// so a running capture is published first. A signal that was ignored when the process started
// (SIGHUP under nohup, SIGINT for a job started in the background) stays ignored. Once per
// process; `owner` keeps the watcher.
void terminateOnSignals(QObject& owner);

}  // namespace tamso
