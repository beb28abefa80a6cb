// The application's windows during a selection, on a real X server with its window manager: the
// capture panel and Settings opened with Ctrl+, show above the selection overlays and take the
// pointer and the keyboard, while the overlays stay above every other window.
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Launch/MainMenu.h"
#include "Tamso/Platform/XConnection.h"
#include "Tamso/RecordingWindow/CapturePanelControls.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/tests/RecordingWindowTest.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "Tamso/TestSupport/DesktopScale.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace tamso {
namespace {

using tamso::testing::runEventLoopUntil;

bool run(const QString& program, const QStringList& arguments) { return QProcess::execute(program, arguments) == 0; }

// The top-level window the server finds at the root pixel under the global point `point`, shapes
// counted, as it finds the pointer's window.
xcb_window_t topLevelAt(const x11::Connection& x, QPoint point) {
    const QPoint pixel = testing::rootPixel(point);
    auto place = x11::adopt(xcb_translate_coordinates_reply(
        x.get(), xcb_translate_coordinates(x.get(), x.root(), x.root(), std::int16_t(pixel.x()), std::int16_t(pixel.y())),
        nullptr));
    return place ? place->child : xcb_window_t(XCB_WINDOW_NONE);
}

// The child of the root that holds `window`: itself, or the window manager's frame around it.
xcb_window_t topLevelOf(const x11::Connection& x, xcb_window_t window) {
    for (;;) {
        auto tree = x11::adopt(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
        if (!tree || tree->parent == tree->root) return window;
        window = tree->parent;
    }
}

class WindowsAboveOverlays : public testing::RecordingWindowTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
        selector = std::make_shared<SystemTargetSelector>();
        makeWindow(selector);
        updater = std::make_unique<UpdaterManager>(
            std::make_shared<QSettings>(QString::fromStdString((scratch / "updates.ini").string()), QSettings::IniFormat),
            uplift::UpdaterConfiguration{});
        mainMenu = std::make_unique<MainMenu>(*updater, [this] { SettingsWindowController::show(*app, SettingsTab::general); });
    }
    void TearDown() override {
        if (SettingsWindowController* settings = SettingsWindowController::current()) settings->close();
        RecordingWindowTest::TearDown();
    }

    // The panel shown and done gliding, wherever the window manager put it.
    bool panelShown() {
        RecordingPanel& panel = *controller->panel();
        return runEventLoopUntil([&] {
            return panel.isVisible() && panel.windowHandle()->isExposed() && !controller->morph().isRunning();
        }, 15000);
    }
    bool overlaysUp() {
        return runEventLoopUntil([&] {
            const auto& session = selector->session();
            if (!session || session->overlays().empty()) return false;
            for (auto* overlay : session->overlays())
                if (!overlay->isVisible() || !overlay->windowHandle() || !overlay->windowHandle()->isExposed()) return false;
            return true;
        });
    }
    // Whether the screen shows `window` at each corner of its frame and in its middle, not an
    // overlay (the corners' rounding left aside).
    bool showsAboveTheOverlays(const QWidget& window) {
        const xcb_window_t frame = topLevelOf(x, static_cast<xcb_window_t>(window.winId()));
        const QRect outline = window.frameGeometry().adjusted(8, 8, -8, -8);
        for (const QPoint point : {outline.center(), outline.topLeft(), outline.topRight(), outline.bottomLeft(),
                                   outline.bottomRight()})
            if (topLevelAt(x, point) != frame) return false;
        return true;
    }

    x11::Connection x;
    std::shared_ptr<SystemTargetSelector> selector;
    std::unique_ptr<UpdaterManager> updater;
    std::unique_ptr<MainMenu> mainMenu;
};

TEST_F(WindowsAboveOverlays, TheCapturePanelStaysAboveTheOverlaysAndTakesClicks) {
    controller->show();
    ASSERT_TRUE(panelShown());
    CapturePanelView* view = controller->surface()->capturePanel();
    ASSERT_NE(view, nullptr);
    const auto clickAt = [&](QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        ASSERT_TRUE(run("xdotool", testing::mousemoveTo(centre)));
        ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::widgetAt(QCursor::pos()) == widget; }))
            << "something else is under the pointer: " << (QApplication::widgetAt(QCursor::pos())
                                                               ? QApplication::widgetAt(QCursor::pos())->metaObject()->className()
                                                               : "nothing of Tamso's");
        ASSERT_TRUE(run("xdotool", {"click", "1"}));
    };

    app->workflow()->chooseTarget(CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    // A click on the overlay, as when the user starts dragging an area, brings it forward in
    // many window managers; the panel stays above it all the same.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    run("xdotool", testing::mousemoveTo(screen.topLeft() + QPoint(200, 200)) + QStringList{"click", "1"});
    ASSERT_EQ(app->workflow()->phase(), AppWorkflowPhase::picking(CaptureMode::area));

    clickAt(view->modeButton(CaptureMode::display));
    EXPECT_TRUE(runEventLoopUntil([&] { return app->workflow()->phase() == AppWorkflowPhase::picking(CaptureMode::display); }))
        << "the click on Display reached the panel";
    ASSERT_TRUE(overlaysUp());
    clickAt(view->modeButton(CaptureMode::area));
    EXPECT_TRUE(runEventLoopUntil([&] { return app->workflow()->phase() == AppWorkflowPhase::picking(CaptureMode::area); }));

    // A panel brought up while a selection runs (started from the menu while it was hidden).
    controller->hide();
    app->workflow()->chooseTarget(CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    controller->show();
    ASSERT_TRUE(panelShown());
    clickAt(view->modeButton(CaptureMode::display));
    EXPECT_TRUE(runEventLoopUntil([&] { return app->workflow()->phase() == AppWorkflowPhase::picking(CaptureMode::display); }));
}

TEST_F(WindowsAboveOverlays, SettingsOpenedWithCtrlCommaDuringASelectionComesAboveTheOverlays) {
    app->workflow()->chooseTarget(CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    ASSERT_TRUE(runEventLoopUntil([] {
        return QApplication::activeWindow() && QApplication::activeWindow()->objectName() == "TamsoTargetOverlay";
    }));

    ASSERT_TRUE(run("xdotool", {"key", "ctrl+comma"}));
    ASSERT_TRUE(runEventLoopUntil([] { return SettingsWindowController::current() != nullptr; }));
    QWidget& settings = *SettingsWindowController::current()->window();
    EXPECT_TRUE(runEventLoopUntil([&] { return settings.isActiveWindow() && showsAboveTheOverlays(settings); }))
        << (settings.isActiveWindow() ? "an overlay covers it" : "it does not have the keyboard");
    // Its clicks reach it; the selection goes on around it.
    const QPoint middle = settings.frameGeometry().center();
    ASSERT_TRUE(run("xdotool", testing::mousemoveTo(middle)));
    EXPECT_TRUE(runEventLoopUntil([&] {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        return under && under->window() == &settings;
    }));
    EXPECT_EQ(app->workflow()->phase(), AppWorkflowPhase::picking(CaptureMode::area));
    // The overlays cover the rest of the screen still: the server finds one beside the window.
    const QPoint beside = settings.frameGeometry().bottomRight() + QPoint(20, 20);
    const std::vector<OverlayWindow*>& overlays = selector->session()->overlays();
    EXPECT_TRUE(std::any_of(overlays.begin(), overlays.end(), [&](OverlayWindow* overlay) {
        return topLevelAt(x, beside) == static_cast<xcb_window_t>(overlay->winId());
    }));
}

}  // namespace
}  // namespace tamso
