// GoogleTest entry point for tests of windows and widgets: one QApplication for the run.
#include "Tamso/TestSupport/DesktopScale.h"
#include "TamsoCore/Async/Worker.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>

// Abandoned tasks end on the event loop, some only once the worker-thread job they await has
// returned: let them finish after each test, so that none outlives the test that started it (and
// nothing it holds shows up as a leak). A task may start another job as it resumes, hence the
// rounds; the guard only bounds a job that never ends.
class FinishAbandonedTasks : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        for (int round = 0; round < 100; ++round) {
            const bool workersIdle = tamso::waitForWorkerThreads(600);
            for (int turn = 0; turn < 20; ++turn) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            if (workersIdle && tamso::waitForWorkerThreads(0)) break;
        }
    }
};

// Whether Qt took every screen up at the scale the test command asked for: it reads the X
// server's Xft.dpi only as it starts.
bool desktopScalesAsRequested() {
    if (qEnvironmentVariableIsEmpty("TAMSO_XFT_DPI") || QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() != tamso::testing::requestedDesktopScale()) return false;
    return true;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (!desktopScalesAsRequested()) {
        std::fprintf(stderr, "The screens do not scale by %g: is Xft.dpi %s set?\n",
                     tamso::testing::requestedDesktopScale(), qgetenv("TAMSO_XFT_DPI").constData());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FinishAbandonedTasks);
    const int result = RUN_ALL_TESTS();
    // As the application does when it quits: sessions made without a workspace put their
    // exports in this process's temporary folder.
    tamso::UserTemporaryDirectory::shared().removeProcessFolder();
    return result;
}
