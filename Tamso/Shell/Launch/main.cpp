// The `tamso` executable: one instance per user and display, living in the tray.
#include "Tamso/Shell/Launch/AppDelegate.h"
#include "Tamso/Shell/Launch/SingleInstance.h"
#include "Tamso/Shell/Termination.h"
#include "TamsoCore/Support/FreedMemory.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM (the desktop session ending) and SIGINT (Ctrl+C in a terminal) quit as the Quit command
// does, so a running capture is published first. The handler only wakes the event loop.
void quitOnTerminationSignals(QObject& owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [] {
        char byte;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        tamso::terminateApplication();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    tamso::limitAllocatorArenas();

    // The global hot key, the capture and the window lists speak X11: under a Wayland session
    // Tamso runs through XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamso"));
    QApplication::setOrganizationName(QStringLiteral("Tamso"));
    QApplication::setApplicationVersion(QStringLiteral(TAMSO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tamso"));
    QApplication::setWindowIcon(tamso::AppDelegate::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(tamso::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    tamso::SingleInstance instance(tamso::SingleInstance::nameForDisplay(QStringLiteral("tamso")));
    const tamso::SingleInstance::Claim claim = instance.claim();
    if (!instance.problem().isEmpty()) std::fprintf(stderr, "tamso: %s\n", qPrintable(instance.problem()));
    if (claim == tamso::SingleInstance::Claim::reopened) return 0;  // the running Tamso shows its window instead
    if (claim == tamso::SingleInstance::Claim::unreachable) return 1;

    tamso::AppDelegate delegate;
    QObject::connect(&instance, &tamso::SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(true); });
    quitOnTerminationSignals(delegate);
    // The launch sequence runs once the event loop has started.
    QTimer::singleShot(0, &delegate, &tamso::AppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
