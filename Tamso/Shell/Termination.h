#pragma once

#include <functional>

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

}  // namespace tamso
