// The tray item under trayer, on a desktop without a tray of its own: how it follows the
// workflow, a left click while exporting, and a tray host that starts late, restarts and publishes
// the colour of its icons. The host runs only while these tests run, because its panel reserves
// screen space that other tests would see. The clicks and menus on each kind of tray are in
// StatusItemX11Tests.cpp.
#include "Tamso/Shell/StatusItemController.h"

#include "EventLoop.h"
#include "Tamso/Platform/XConnection.h"
#include "TrayHost.h"
#include "TrayItemOnScreen.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;
using Phase = AppWorkflowPhase;

class StatusItemTrayerX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qgetenv("DISPLAY").isEmpty()) return;
        trayHost = new testing::TrayHost;
    }
    static void TearDownTestSuite() {
        delete trayHost;
        trayHost = nullptr;
    }

    void SetUp() override {
        if (qgetenv("DISPLAY").isEmpty()) GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(trayHost && trayHost->waitForStarted(5000)) << "trayer did not start";
        ASSERT_TRUE(runEventLoopUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            << "no tray host on the display";
        fixture.preferences->setCountdown(CaptureCountdown::off);
        controller = std::make_unique<StatusItemController>(*fixture.app, *fixture.menu);
        ASSERT_TRUE(controller->statusItem());
        // Embedded and shown by the host: only then does it receive clicks.
        const std::optional<QRect> shownAt = testing::placeOnScreen(*controller, fixture.workflow());
        ASSERT_TRUE(shownAt) << "the tray item was not embedded";
        place = *shownAt;
    }
    void TearDown() override {
        controller.reset();
        QApplication::processEvents();
    }

    Phase::Case phase() const { return fixture.workflow().phase().kind(); }

    static inline testing::TrayHost* trayHost = nullptr;
    testing::TrayFixture fixture;
    std::unique_ptr<StatusItemController> controller;
    QRect place;
};

TEST_F(StatusItemTrayerX11Test, FollowsTheCountdownAndTicksOnlyWhileRecording) {
    fixture.preferences->setCountdown(CaptureCountdown::three);
    Continuation<void> finishing;
    fixture.preparer->finishGate = finishing;

    std::vector<StatusItemController::Appearance> seen;
    const auto note = [&] {
        if (controller->shown() && (seen.empty() || seen.back() != *controller->shown())) seen.push_back(*controller->shown());
    };
    fixture.workflow().record();
    ASSERT_TRUE(runEventLoopUntil([&] {
        note();
        return seen.size() >= 2 && seen.back().title == QStringLiteral("0:01");
    }, 20000));
    EXPECT_TRUE(controller->isTicking());
    const QImage recordingImage = controller->statusItem()->icon().pixmap(QSize(22, 22)).toImage();

    using A = StatusItemController::Appearance;
    const std::vector<A> expected{
        {"record.circle", "", false}, {"timer", "3", false}, {"timer", "2", false}, {"timer", "1", false},
        {"stop.circle.fill", "0:00", true}, {"stop.circle.fill", "0:01", true},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(controller->statusItem()->toolTip().startsWith(QStringLiteral("0:01 · Tamso — stop recording")));

    fixture.workflow().stop();
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->shown()->symbol == QStringLiteral("hourglass"); }));
    EXPECT_FALSE(controller->isTicking());
    finishing.resume();
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::failed && controller->shown()->symbol == QStringLiteral("record.circle"); }));

    // Red while recording, not after.
    const auto hasRed = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 200 && c.green() < 100) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(recordingImage));
    EXPECT_FALSE(hasRed(controller->statusItem()->icon().pixmap(QSize(22, 22)).toImage()));
}

TEST_F(StatusItemTrayerX11Test, AnUnchangedAppearanceTouchesNothing) {
    Continuation<void> preparing;
    fixture.preparer->prepareGate = preparing;
    const qint64 icon = controller->statusItem()->icon().cacheKey();
    const QString toolTip = controller->statusItem()->toolTip();
    fixture.workflow().record();
    ASSERT_EQ(phase(), Phase::Case::arming);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(controller->statusItem()->icon().cacheKey(), icon);
    EXPECT_EQ(controller->statusItem()->toolTip(), toolTip) << "still the idle text while arming";
    EXPECT_FALSE(controller->isTicking());
    fixture.workflow().reset();
    preparing.resume();
}

TEST_F(StatusItemTrayerX11Test, ALeftClickWhileExportingShowsTheExport) {
    testing::makeRecording(fixture.folder / "Demo.tamso");
    fixture.workflow().openExport(fixture.folder / "Demo.tamso");
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->shown()->symbol == QStringLiteral("square.and.arrow.up.circle"); }));
    ASSERT_TRUE(testing::clickItem(*controller, place, "1"));
    ASSERT_TRUE(runEventLoopUntil([&] { return fixture.exportShown == 1; }));
    EXPECT_EQ(phase(), Phase::Case::exporting);
    fixture.workflow().closeExport();
}

// Tamso started before the desktop's tray (autostarted ahead of the panel), and a tray that
// restarts: the item is there whenever a tray host is.
TEST(StatusItemTrayHostX11Test, TheItemAppearsWithATrayHostStartedLaterAndComesBackAfterItRestarts) {
    if (qgetenv("DISPLAY").isEmpty()) GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host before the test starts one";
    testing::TrayFixture fixture;
    StatusItemController controller(*fixture.app, *fixture.menu);
    EXPECT_EQ(controller.statusItem(), nullptr);

    const auto embedded = [&] {
        return runEventLoopUntil([&] {
            return controller.statusItem() && !controller.statusItem()->geometry().isEmpty() &&
                   testing::trayWindowExposed();
        }, 20000);
    };
    // What the tray shows of the item: some of it in a colour close to `colour`.
    const auto drawnIn = [&](const QColor& colour) {
        const QRect area = controller.statusItem()->geometry();
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) < 40)
                    return true;
            }
        return false;
    };

    // A light panel: the symbol is drawn dark on it.
    auto host = std::make_unique<testing::TrayHost>(QStringLiteral("0xeeeeee"));
    ASSERT_TRUE(host->waitForStarted(5000));
    ASSERT_TRUE(embedded()) << "the item appears once the tray host runs";
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Tamso — start recording; right-click for options"));
    EXPECT_TRUE(runEventLoopUntil([&] {
        return controller.foreground() && controller.foreground()->lightness() < 60 && drawnIn(*controller.foreground());
    })) << controller.foreground().value_or(Qt::transparent).name().toStdString();

    // The item embedded in the host that goes is let go with it.
    const QPointer<QSystemTrayIcon> first = controller.statusItem();
    host.reset();
    ASSERT_TRUE(runEventLoopUntil([&] { return first.isNull(); }, 20000));
    // It comes back in a dark panel, drawn light there.
    host = std::make_unique<testing::TrayHost>(QStringLiteral("0x2a2a2a"));
    ASSERT_TRUE(host->waitForStarted(5000));
    ASSERT_TRUE(embedded()) << "the item comes back when the tray host restarts";
    EXPECT_TRUE(runEventLoopUntil([&] {
        return controller.foreground() && controller.foreground()->lightness() > 200 && drawnIn(*controller.foreground());
    })) << controller.foreground().value_or(Qt::transparent).name().toStdString();

    // A host that publishes the colour of its icons has it used, from the next change on.
    const x11::Connection x;
    auto owner = x11::adopt(xcb_get_selection_owner_reply(
        x.get(), xcb_get_selection_owner(x.get(), x.atom("_NET_SYSTEM_TRAY_S" + std::to_string(x.screenNumber()))),
        nullptr));
    ASSERT_TRUE(owner && owner->owner != XCB_NONE);
    const auto publish = [&](std::initializer_list<std::uint32_t> normal) {
        std::uint32_t colours[12] = {};  // normal; error, warning and success unset
        std::copy(normal.begin(), normal.end(), colours);
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, owner->owner, x.atom("_NET_SYSTEM_TRAY_COLORS"),
                            XCB_ATOM_CARDINAL, 32, 12, colours);
        xcb_flush(x.get());
    };
    publish({0xffff, 0x9999, 0x0000});
    fixture.workflow().chooseTarget(CaptureMode::area);
    EXPECT_TRUE(runEventLoopUntil([&] { return controller.foreground() == QColor(0xff, 0x99, 0x00); }))
        << controller.foreground().value_or(Qt::transparent).name().toStdString();
    fixture.workflow().cancelSelection();
    // One that would not read on the panel is passed over: XFCE's tray publishes its theme's dark
    // text colour (46, 52, 54) also when its panel is dark.
    publish({11822, 13364, 13878});
    ASSERT_TRUE(runEventLoopUntil([&] { return fixture.workflow().phase().kind() == Phase::Case::idle; }));
    fixture.workflow().chooseTarget(CaptureMode::area);
    EXPECT_TRUE(runEventLoopUntil([&] {
        return controller.shown()->symbol == QStringLiteral("viewfinder") && controller.foreground() &&
               controller.foreground()->lightness() > 200 && drawnIn(*controller.foreground());
    })) << controller.foreground().value_or(Qt::transparent).name().toStdString();
    fixture.workflow().cancelSelection();
}

}  // namespace
}  // namespace tamso
