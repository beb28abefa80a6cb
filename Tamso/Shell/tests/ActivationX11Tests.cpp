// The activation policy on a real window manager: Tamso's windows leave the task bar while no
// owner claims activation and join it, in front, while one does.
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Shell/ActivationClaims.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;
using testing::shell;

bool skipsTaskbar(const QWidget& window) {
    return shell("xprop -id " + std::to_string(window.winId()) + " _NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR") !=
           std::string::npos;
}

TEST(ActivationX11Tests, ClaimsMoveWindowsIntoTheTaskBarAndInFront) {
    SKIP_WITHOUT_DISPLAY();
    ApplicationActivation::shared().setPolicy(ActivationPolicy::accessory);
    QWidget other, window;
    other.setWindowTitle("Other");
    window.setWindowTitle("Claimed");
    other.resize(200, 100);
    window.resize(200, 100);
    window.show();
    other.show();  // shown last: it is the one activated
    ASSERT_TRUE(runEventLoopUntil([&] { return skipsTaskbar(window) && skipsTaskbar(other); }));

    int owner = 0;
    claimActivation(&owner);
    ASSERT_TRUE(runEventLoopUntil([&] { return !skipsTaskbar(window) && !skipsTaskbar(other); }));
    ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::activeWindow() == &other; }));

    // Shown while regular: in the task bar from the start.
    QWidget later;
    later.resize(200, 100);
    later.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return later.windowHandle()->isExposed(); }));
    EXPECT_FALSE(skipsTaskbar(later));

    releaseActivation(&owner);
    ASSERT_TRUE(runEventLoopUntil([&] { return skipsTaskbar(window) && skipsTaskbar(later); }));
}

}  // namespace
}  // namespace tamso
