#include "Tamso/Shell/Termination.h"

#include <QCoreApplication>

namespace tamso {

namespace {

ShouldTerminate& shouldTerminateHandler() {
    static ShouldTerminate handler;
    return handler;
}

}  // namespace

void setShouldTerminate(ShouldTerminate shouldTerminate) { shouldTerminateHandler() = std::move(shouldTerminate); }

void terminateApplication() {
    const ShouldTerminate& handler = shouldTerminateHandler();
    // Ends the event loop directly: a plain quit would first ask every window to close, and the
    // recording window never closes.
    if (!handler || handler()) QCoreApplication::exit(0);
}

}  // namespace tamso
