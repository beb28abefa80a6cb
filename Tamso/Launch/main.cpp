// The `tamso` executable: one instance per user and display, living in the tray.
#include "Tamso/Launch/AppDelegate.h"
#include "Tamso/Launch/SingleInstance.h"
#include "Tamso/Shell/Termination.h"
#include "TamsoCore/Support/FreedMemory.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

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
    tamso::terminateOnSignals(delegate);
    // The launch sequence runs once the event loop has started.
    QTimer::singleShot(0, &delegate, &tamso::AppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
