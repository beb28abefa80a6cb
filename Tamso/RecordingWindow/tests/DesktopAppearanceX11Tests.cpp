// Every window of Tamso's takes its light or dark look from the desktop's settings and follows
// them as the user changes them: on XFCE, whose settings daemon publishes its theme over XSETTINGS,
// switched to Adwaita-dark and back the way its settings do it (xfconf). The settings window,
// the capture panel, the export window with its quick settings, the selection controls and the
// working menu, open while the look changes or opened after.
#include "Tamso/Capture/Selection/TargetSelectionControls.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/DesktopPalette.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tamso {
namespace {

using testing::TemporaryDirectory;
using tamso::testing::runEventLoopUntil;

bool setTheme(const QString& theme) {
    return QProcess::execute("xfconf-query", {"-c", "xsettings", "-p", "/Net/ThemeName", "-s", theme}) == 0;
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Whether `label`'s text stands out from the window behind it: its colour, blended over the
// window's by its opacity, differs clearly in lightness.
bool readable(const QLabel& label) {
    const QColor text = label.palette().color(label.foregroundRole());
    const QColor window = label.palette().color(QPalette::Window);
    const double shown = text.lightnessF() * text.alphaF() + window.lightnessF() * (1 - text.alphaF());
    return std::abs(shown - window.lightnessF()) > 0.3;
}

class DesktopAppearanceX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
        followDesktopAppearance();
        app = testing::makeAppController(scratch / "settings.ini");
        menu = std::make_unique<TamsoMenuController>(*app, [] {}, [] {}, [] {});
        controller = std::make_unique<RecordingWindowController>(*app, *menu);
    }
    void TearDown() override {
        setTheme(QStringLiteral("Xfce"));
        if (SettingsWindowController* settings = SettingsWindowController::current()) settings->close();
        if (controller) controller->close();
    }

    // The windows open now, each with the labels that show secondary text.
    std::vector<QWidget*> windows() {
        std::vector<QWidget*> open{controller->panel()};
        if (SettingsWindowController* settings = SettingsWindowController::current()) open.push_back(settings->window());
        for (QWidget* widget : extra) open.push_back(widget);
        return open;
    }
    bool allInLook(bool dark) {
        for (QWidget* window : windows()) {
            if (isDark(window->palette()) != dark) return false;
            for (const QLabel* label : window->findChildren<QLabel*>())
                if (label->isVisible() && !readable(*label)) return false;
        }
        return true;
    }
    std::string describe() {
        std::string text;
        for (QWidget* window : windows())
            text += window->metaObject()->className() + std::string(isDark(window->palette()) ? " dark; " : " light; ");
        return text;
    }

    TemporaryDirectory scratch;
    std::unique_ptr<AppController> app;
    std::unique_ptr<TamsoMenuController> menu;
    std::unique_ptr<RecordingWindowController> controller;
    std::vector<QWidget*> extra;
};

TEST_F(DesktopAppearanceX11, EveryWindowTakesTheDesktopsLookAndFollowsItsChanges) {
    ASSERT_TRUE(runEventLoopUntil([&] { return DesktopAppearance::shared().colorScheme() == ColorScheme::light; }))
        << "XFCE starts with its light default theme";
    controller->show();
    SettingsWindowController::show(*app, SettingsTab::general);
    TargetSelectionModel model(CaptureMode::area, {{1, "Display", Rect(0, 0, 1280, 800)}}, {}, std::nullopt);
    TargetSelectionControls controls(model, [](const CaptureTarget&) {}, [] {}, [](const std::optional<CaptureTarget>&) {});
    controls.show();
    extra.push_back(&controls);
    EXPECT_TRUE(runEventLoopUntil([&] { return allInLook(false); })) << describe();

    ASSERT_TRUE(setTheme(QStringLiteral("Adwaita-dark")));
    EXPECT_TRUE(runEventLoopUntil([&] { return DesktopAppearance::shared().colorScheme() == ColorScheme::dark; }));
    EXPECT_TRUE(runEventLoopUntil([&] { return allInLook(true); })) << "the windows that were open: " << describe();

    // Windows opened in the dark look: the export window with its quick settings, the menu.
    testing::FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(3, 10);
    app->workflow()->openExport(testing::makeRecording(scratch / "Dark.tamso", options).url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->surface()->exportView() != nullptr; }));
    QuickSettingsPopover popover(*app);
    extra.push_back(controller->surface()->exportView());
    extra.push_back(&popover);
    const std::unique_ptr<QMenu> working(menu->makeMenu());
    extra.push_back(working.get());
    EXPECT_TRUE(runEventLoopUntil([&] { return allInLook(true); })) << describe();

    ASSERT_TRUE(setTheme(QStringLiteral("Xfce")));
    EXPECT_TRUE(runEventLoopUntil([&] { return allInLook(false); })) << "light again: " << describe();
}

}  // namespace
}  // namespace tamso
