// The tray item in the tray of each desktop, clicked with xdotool where the panel shows it, as a
// person clicks it: trayer and KWin's panel embed the item's window (a system tray), XFCE's panel
// draws the item itself from what it reads over D-Bus (a StatusNotifier host). On both kinds a
// right click opens the working menu, Control held during a click opens it too, and a plain click
// records or stops; and the symbol reads on the panel, whatever its colour.
#include "Tamso/Shell/StatusItemController.h"

#include "EventLoop.h"
#include "Legibility.h"
#include "Tamso/TestSupport/Desktop.h"
#include "TrayHost.h"
#include "TrayItemOnScreen.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;
using Phase = AppWorkflowPhase;

class StatusItemX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("DISPLAY").isEmpty()) GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(runEventLoopUntil([&] { return tray.isRunning(5000); }, 20000)) << "no tray on the desktop";
        fixture.preferences->setCountdown(CaptureCountdown::off);
        controller = std::make_unique<StatusItemController>(*fixture.app, *fixture.menu);
        ASSERT_TRUE(controller->statusItem());
        QObject::connect(controller->publishedMenu(), &QMenu::aboutToShow, [this] { ++publishedMenuShown; });
        const std::optional<QRect> shownAt = testing::placeOnScreen(*controller, fixture.workflow());
        ASSERT_TRUE(shownAt) << "the desktop does not show the tray item";
        place = *shownAt;
    }
    void TearDown() override {
        controller.reset();
        QApplication::processEvents();
    }

    void click(const char* button) { ASSERT_TRUE(testing::clickItem(*controller, place, button)); }

    // A right click: the tray shows the menu the item publishes, or the item pops up a menu (a
    // system tray leaves the right click to the item). A person sees the tray's once the tray has
    // built it from what it read. Returns its items.
    QStringList rightClickForAMenu() {
        const int before = publishedMenuShown;
        const QImage screen = testing::grabScreen();
        click("3");
        QMenu* popup = nullptr;
        if (!runEventLoopUntil([&] {
                popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return publishedMenuShown > before || (popup && popup->isVisible());
            }))
            return {};
        if (popup) return testing::itemTexts(*popup);
        if (!testing::screenAfterChange(screen)) return {};
        return testing::itemTexts(*controller->publishedMenu());
    }

    // A click with Control held until the menu it opens is up, as a person lets go of the key:
    // the item's own menu, a new one. Returns its items.
    QStringList controlClickForTheItemsMenu() {
        testing::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        click("1");
        QMenu* menu = nullptr;
        runEventLoopUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        testing::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        if (!menu) return {};
        EXPECT_NE(menu, controller->publishedMenu()) << "a menu of its own for this click";
        return testing::itemTexts(*menu);
    }

    // Escape closes the open menu, whichever program shows it; it has gone when it has let go of
    // the keyboard.
    void closeMenu() {
        testing::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(runEventLoopUntil([] { return !QApplication::activePopupWidget() && !testing::keyboardIsGrabbed(); }))
            << "the menu stays open";
    }

    Phase::Case phase() const { return fixture.workflow().phase().kind(); }

    testing::DesktopTray tray;
    testing::TrayFixture fixture;
    std::unique_ptr<StatusItemController> controller;
    QRect place;
    int publishedMenuShown = 0;
};

TEST_F(StatusItemX11Test, ARightOrControlClickOpensTheWorkingMenuAndAPlainClickRecordsOrStops) {
    const QStringList working = testing::itemTexts(*fixture.menu->makeMenu());
    ASSERT_EQ(working.first(), QStringLiteral("Start Recording   Ctrl+Alt+Super+R"));
    ASSERT_EQ(working.last(), QStringLiteral("Quit Tamso"));

    // The working menu, not the panel's own, and no workflow action.
    EXPECT_EQ(rightClickForAMenu(), working);
    closeMenu();
    EXPECT_EQ(controlClickForTheItemsMenu(), working);
    closeMenu();
    EXPECT_EQ(phase(), Phase::Case::idle) << "no countdown for a Control-click";

    // A plain click after the Control-click records; the menu then offers to stop, and a plain
    // click stops.
    click("1");
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::recording; }));
    // The published menu follows at once, for a host that shows it without asking first.
    EXPECT_TRUE(runEventLoopUntil([&] {
        return testing::itemTexts(*controller->publishedMenu()).value(0) == u"Stop Recording   Ctrl+Alt+Super+R";
    }));
    const QStringList recording = rightClickForAMenu();
    EXPECT_EQ(recording.value(0), QStringLiteral("Stop Recording   Ctrl+Alt+Super+R"));
    closeMenu();
    EXPECT_EQ(phase(), Phase::Case::recording);
    click("1");
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::failed; }))
        << "a plain click while recording stops (the scripted capture then fails)";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The items of the menu the tray shows do what they say: its first starts a recording.
    ASSERT_EQ(rightClickForAMenu().value(0), QStringLiteral("Start Recording   Ctrl+Alt+Super+R"));
    testing::xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::recording; }));
    fixture.workflow().stop();
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::failed; }));
}

// The symbol as the panel shows it stands out from the panel. XFCE's panel is drawn light or, in
// its dark mode, dark, while its tray publishes its theme's dark text colour either way.
TEST_F(StatusItemX11Test, TheSymbolReadsOnThePanel) {
    // A system tray may still move an embedded item after it first shows (trayer does as it
    // grows to fit it): the item is looked at where its window is now.
    const auto around = [&] {
        const QRect at = testing::trayWindow() ? controller->statusItem()->geometry() : place;
        return at.adjusted(-3, -3, 3, 3).intersected(QGuiApplication::primaryScreen()->geometry());
    };
    const auto reads = [&](const QImage& screen) {
        const QImage picture = screen.copy(around());
        return testing::standingOut(picture, testing::panelColour(picture)) >= 0.1;
    };
    // An embedded item is drawn anew once it has seen the tray around it.
    EXPECT_TRUE(runEventLoopUntil([&] { return reads(testing::grabScreen()); }))
        << testing::panelColour(testing::grabScreen().copy(around())).name().toStdString();
    if (testing::testDesktop() != "xfce") return;

    const QImage light = testing::grabScreen();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xfconf-query"),
                                {QStringLiteral("-c"), QStringLiteral("xfce4-panel"), QStringLiteral("-p"),
                                 QStringLiteral("/panels/dark-mode"), QStringLiteral("-n"), QStringLiteral("-t"),
                                 QStringLiteral("bool"), QStringLiteral("-s"), QStringLiteral("true")}),
              0);
    const std::optional<QImage> dark = testing::screenAfterChange(light);
    ASSERT_TRUE(dark) << "the panel did not change";
    const QColor panel = testing::panelColour(dark->copy(around()));
    ASSERT_LT(panel.lightness(), 100) << "the panel did not turn dark: " << panel.name().toStdString();
    EXPECT_TRUE(reads(*dark)) << "on " << panel.name().toStdString();
}

}  // namespace
}  // namespace tamso
