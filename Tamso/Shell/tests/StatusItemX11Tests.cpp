// The tray item on a real X server with a tray host: it is embedded, follows the workflow and
// answers clicks made with xdotool as a person would make them. The host (trayer) runs only
// while these tests run, because a panel reserves screen space that other tests would see.
#include "Tamso/Shell/StatusItemController.h"
#include "Tamso/Shell/StatusItemImage.h"

#include "EventLoop.h"
#include "Tamso/Platform/XConnection.h"
#include "TrayHost.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>


namespace tamso {
namespace {

using testing::runEventLoopUntil;
using Phase = AppWorkflowPhase;

bool xdotool(const QStringList& arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

class StatusItemX11Test : public ::testing::Test {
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
        ASSERT_TRUE(runEventLoopUntil([&] { return !controller->statusItem()->geometry().isEmpty() && trayWindowExposed(); }, 20000))
            << "the tray item was not embedded";
    }
    void TearDown() override {
        controller.reset();
        QApplication::processEvents();
    }

public:
    // The tray item's own window, embedded in the host.
    static QWidget* trayWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget;
        return nullptr;
    }
    static bool trayWindowExposed() {
        QWidget* window = trayWindow();
        return window && window->windowHandle() && window->windowHandle()->isExposed();
    }

protected:

    // Moves the pointer onto the item until the item has seen it enter: the host may still move
    // a newly embedded item, and a click elsewhere would be lost.
    bool pointAtItem() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const QPoint centre = controller->statusItem()->geometry().center();
            xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
            if (runEventLoopUntil([] { return trayWindow() && trayWindow()->underMouse(); }, 200)) return true;
        }
        return false;
    }

    void click(const char* button, const QStringList& keys = {}) {
        ASSERT_TRUE(pointAtItem());
        for (const QString& key : keys) xdotool({QStringLiteral("keydown"), key});
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QString::fromLatin1(button)}));
        for (const QString& key : keys) xdotool({QStringLiteral("keyup"), key});
    }

    // Waits for the menu a click opens, notes its first item, closes it with Escape and returns
    // that item's text.
    QString menuFirstItemAfter(const std::function<void()>& open) {
        // The menu runs its own event loop until it closes, so it is looked for by a timer that
        // fires inside that loop.
        QString first;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            first = menu->actions().first()->text();
            poll.stop();
            menu->close();
        });
        poll.start();
        open();
        runEventLoopUntil([&] { return !first.isEmpty() && !QApplication::activePopupWidget(); });
        return first;
    }

    Phase::Case phase() const { return fixture.workflow().phase().kind(); }

    static inline testing::TrayHost* trayHost = nullptr;
    testing::TrayFixture fixture;
    std::unique_ptr<StatusItemController> controller;
};

TEST_F(StatusItemX11Test, ALeftClickIsThePrimaryActionAndARightClickOpensAFreshMenu) {
    EXPECT_EQ(controller->statusItem()->toolTip(), QStringLiteral("Tamso — start recording; right-click for options"));

    EXPECT_EQ(menuFirstItemAfter([&] { click("3"); }), QStringLiteral("Start Recording   Ctrl+Alt+Super+R"));
    EXPECT_EQ(phase(), Phase::Case::idle) << "the menu performs no workflow action";
    EXPECT_EQ(menuFirstItemAfter([&] { click("1", {QStringLiteral("ctrl")}); }),
              QStringLiteral("Start Recording   Ctrl+Alt+Super+R"));
    EXPECT_EQ(phase(), Phase::Case::idle);

    click("1");
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::recording; }));
    // The menu built now is a new one, with the recording's title.
    EXPECT_EQ(menuFirstItemAfter([&] { click("3"); }), QStringLiteral("Stop Recording   Ctrl+Alt+Super+R"));
    EXPECT_EQ(phase(), Phase::Case::recording);
    click("1");
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::failed; }));
}

TEST_F(StatusItemX11Test, FollowsTheCountdownAndTicksOnlyWhileRecording) {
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

TEST_F(StatusItemX11Test, AnUnchangedAppearanceTouchesNothing) {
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

TEST_F(StatusItemX11Test, ALeftClickWhileExportingShowsTheExport) {
    testing::makeRecording(fixture.folder / "Demo.tamso");
    fixture.workflow().openExport(fixture.folder / "Demo.tamso");
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->shown()->symbol == QStringLiteral("square.and.arrow.up.circle"); }));
    click("1");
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
                   StatusItemX11Test::trayWindowExposed();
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
    EXPECT_TRUE(runEventLoopUntil([&] { return controller.foreground().lightness() < 60 && drawnIn(controller.foreground()); }))
        << controller.foreground().name().toStdString();

    // The item embedded in the host that goes is let go with it.
    const QPointer<QSystemTrayIcon> first = controller.statusItem();
    host.reset();
    ASSERT_TRUE(runEventLoopUntil([&] { return first.isNull(); }, 20000));
    // It comes back in a dark panel, drawn light there.
    host = std::make_unique<testing::TrayHost>(QStringLiteral("0x2a2a2a"));
    ASSERT_TRUE(host->waitForStarted(5000));
    ASSERT_TRUE(embedded()) << "the item comes back when the tray host restarts";
    EXPECT_TRUE(runEventLoopUntil([&] { return controller.foreground().lightness() > 200 && drawnIn(controller.foreground()); }))
        << controller.foreground().name().toStdString();

    // A host that publishes the colour of its icons has it used, from the next change on.
    const x11::Connection x;
    auto owner = x11::adopt(xcb_get_selection_owner_reply(
        x.get(), xcb_get_selection_owner(x.get(), x.atom("_NET_SYSTEM_TRAY_S" + std::to_string(x.screenNumber()))),
        nullptr));
    ASSERT_TRUE(owner && owner->owner != XCB_NONE);
    const std::uint32_t colours[12] = {0xffff, 0x9999, 0x0000};  // normal; error, warning and success unset
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, owner->owner, x.atom("_NET_SYSTEM_TRAY_COLORS"),
                        XCB_ATOM_CARDINAL, 32, 12, colours);
    xcb_flush(x.get());
    fixture.workflow().chooseTarget(CaptureMode::area);
    EXPECT_TRUE(runEventLoopUntil([&] { return controller.foreground() == QColor(0xff, 0x99, 0x00); }))
        << controller.foreground().name().toStdString();
    fixture.workflow().cancelSelection();
}

}  // namespace
}  // namespace tamso
