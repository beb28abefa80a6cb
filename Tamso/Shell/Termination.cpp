#include "Tamso/Shell/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tamso {

namespace {

ShouldTerminate& shouldTerminateHandler() {
    static ShouldTerminate handler;
    return handler;
}

int signalPipe[2] = {-1, -1};

// Only wakes the event loop: nothing else is safe inside a signal handler.
void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

bool ignoredAtStart(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void setShouldTerminate(ShouldTerminate shouldTerminate) { shouldTerminateHandler() = std::move(shouldTerminate); }

void terminateApplication() {
    const ShouldTerminate& handler = shouldTerminateHandler();
    // Ends the event loop directly: a plain quit would first ask every window to close, and the
    // recording window never closes.
    if (!handler || handler()) QCoreApplication::exit(0);
}

const std::vector<int>& terminationSignals() {
    static const std::vector<int> handled{SIGTERM, SIGINT, SIGHUP};
    return handled;
}

void terminateOnSignals(QObject& owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [] {
        char byte;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        terminateApplication();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : terminationSignals())
        if (signal == SIGTERM || !ignoredAtStart(signal)) sigaction(signal, &action, nullptr);
}

}  // namespace tamso
