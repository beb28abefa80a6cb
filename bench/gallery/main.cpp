// tamso-gallery OUTDIR: renders every view of the application in the states a reviewer should
// see into PNG files, offscreen and with a fixed font so the pictures are stable, and prints
// their paths: each in the light look, then again in the dark one ("-dark" after its name).
#include "Gallery.h"
#include "Tamso/Platform/CursorTheme.h"
#include "Tamso/Shell/DesktopPalette.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

using Section = void (*)(tamso::gallery::Gallery&);

// One entry per subsystem's file of views.
constexpr Section sections[] = {
    tamso::gallery::addShortcutRecorderViews,
    tamso::gallery::addTrayViews,
    tamso::gallery::addSelectionViews,
    tamso::gallery::addCapturePanelViews,
    tamso::gallery::addSettingsViews,
    tamso::gallery::addExportWindowViews,
    tamso::gallery::addLaunchViews,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // Offscreen unless asked otherwise, at twice the pixel density so details can be judged.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("QT_SCALE_FACTOR").isEmpty()) qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 10));

    try {
        tamso::gallery::Gallery gallery(QString::fromLocal8Bit(argv[1]));
        // Exports draw the desktop's pointer, as the application's do.
        tamso::setArrowCursorSource(tamso::desktopArrowCursor);
        // Each look as it is forced, whatever the desktop that runs the gallery says.
        tamso::followDesktopAppearance();
        const std::pair<tamso::ColorScheme, const char*> looks[] = {{tamso::ColorScheme::light, ""},
                                                                     {tamso::ColorScheme::dark, "-dark"}};
        for (const auto& [scheme, suffix] : looks) {
            tamso::DesktopAppearance::shared().force(scheme);
            gallery.setNameSuffix(QString::fromLatin1(suffix));
            for (Section section : sections) section(gallery);
        }
        for (const QString& path : gallery.written()) std::printf("%s\n", qPrintable(path));
        // The export made through the workflow left its working copy there, as the application's would.
        tamso::UserTemporaryDirectory::shared().removeProcessFolder();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamso-gallery: %s\n", error.what());
        return 1;
    }
    return 0;
}
