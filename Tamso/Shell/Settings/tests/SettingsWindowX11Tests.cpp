// The settings window on a real X server with a window manager, over a real settings file: one
// window, tab switching with its resize, the remembered position across launches, fitting inside
// the screen's available area, the activation claim; and the general pane's bindings and
// registration message with another X client holding a shortcut.
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/GeneralSettingsPane.h"
#include "Tamso/Shell/Settings/SettingsPaneView.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/ShortcutRecorder.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "Tamso/Shell/tests/ShellTestSupport.h"
#include "Tamso/Shell/tests/X11Client.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "Uplift/UpdaterSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using namespace CarbonModifier;
using testing::OtherXClient;
using testing::runEventLoopUntil;
using testing::SettingsFile;

const HotKeyShortcut shiftR{15, shift, "R"};  // refused: no Ctrl, Alt or Super
const HotKeyShortcut controlOptionCommandT{17, control | option | command, "T"};

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        launch();
    }

    void TearDown() override {
        if (SettingsWindowController* open = SettingsWindowController::current()) open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
    }

    // A new run of the application over the same settings file.
    void launch() {
        if (SettingsWindowController* open = SettingsWindowController::current()) open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        preferences = std::make_shared<AppPreferences>(settings.open());
        app = std::make_unique<AppController>(preferences, nullptr, nullptr);
    }

    // Opens the window on `tab`, waits until it is on screen and has fitted itself.
    QWidget& open(std::optional<SettingsTab> tab = std::nullopt) {
        SettingsWindowController::show(*app, tab);
        QWidget& window = *SettingsWindowController::current()->window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        return window;
    }

    SettingsTabViewController& tabs() const { return *SettingsWindowController::current()->tabViewController(); }

    // Lets pending layouts report their sizes and the window finish fitting the selected pane.
    void settle() const {
        EXPECT_TRUE(runEventLoopUntil([this] {
            if (!SettingsWindowController::current()) return true;
            const SettingsPaneLayout* pane = tabs().selectedPane();
            const std::optional<QSize> reported = tabs().contentSize(pane);
            return !tabs().isResizing() && reported && *reported == pane->contentSize() &&
                   pane->height() == reported->height();
        }));
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    }

    // The window shows the whole selected pane: the pane is as tall as the height it reported.
    void expectFitsSelectedPane() const {
        const SettingsPaneLayout* pane = tabs().selectedPane();
        ASSERT_TRUE(tabs().contentSize(pane));
        EXPECT_EQ(pane->height(), tabs().contentSize(pane)->height());
        EXPECT_EQ(pane->contentSize(), *tabs().contentSize(pane));
    }

    // Moves the window's frame to (x, y), as a drag of its title bar does, and waits for the
    // window manager to put it there.
    void drag(QWidget& window, int x, int y) const {
        window.move(x, y);
        EXPECT_TRUE(runEventLoopUntil([&] { return window.frameGeometry().topLeft() == QPoint(x, y); }))
            << window.frameGeometry().x() << "," << window.frameGeometry().y();
    }

    QRect visibleArea(const QWidget& window) const { return window.screen()->availableGeometry(); }

    SettingsFile settings;
    std::shared_ptr<AppPreferences> preferences;
    std::unique_ptr<AppController> app;
};

int visibleSettingsWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == "Tamso Settings") ++count;
    return count;
}

QAbstractButton* tabButton(QWidget& window, const QString& label) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->text() == label) return button;
    return nullptr;
}

TEST_F(SettingsWindowTest, OneWindowWhoseTabsSwitchAndResizeItKeepingItsTitle) {
    QWidget& window = open();
    SettingsWindowController* controller = SettingsWindowController::current();
    EXPECT_EQ(tabs().selectedIndex(), 0);
    expectFitsSelectedPane();
    const int top = window.frameGeometry().top();
    const int generalHeight = window.height();

    SettingsWindowController::show(*app);
    EXPECT_EQ(SettingsWindowController::current(), controller);
    EXPECT_EQ(visibleSettingsWindows(), 1);

    // Asking for the Export tab while General shows switches, and the window glides to its size.
    DesktopAccessibility::shared().force(AccessibilitySettings{});
    SettingsWindowController::show(*app, SettingsTab::export_);
    EXPECT_EQ(SettingsWindowController::current(), controller);
    EXPECT_EQ(tabs().selectedIndex(), 1);
    EXPECT_TRUE(tabs().isResizing());
    settle();
    expectFitsSelectedPane();
    EXPECT_NE(window.height(), generalHeight);
    EXPECT_EQ(window.frameGeometry().top(), top);
    EXPECT_EQ(window.windowTitle(), "Tamso Settings");

    // The toolbar's General tab, clicked; with reduced motion the window jumps to its size.
    DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = true});
    QTest::mouseClick(tabButton(window, "General"), Qt::LeftButton);
    EXPECT_FALSE(tabs().isResizing());
    DesktopAccessibility::shared().force(std::nullopt);
    settle();
    EXPECT_EQ(tabs().selectedIndex(), 0);
    EXPECT_EQ(window.height(), generalHeight);
    EXPECT_EQ(window.windowTitle(), "Tamso Settings");
    EXPECT_EQ(visibleSettingsWindows(), 1);
}

TEST_F(SettingsWindowTest, FirstOpeningCentresAndAMovedWindowIsRestoredAtTheNextLaunch) {
    QWidget& window = open();
    const QRect visible = visibleArea(window);
    // Centred before the window manager adds its title bar, which then hangs above the centre.
    const int titleBar = window.geometry().top() - window.frameGeometry().top();
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - visible.center().x()), 1);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - visible.center().y()), titleBar);

    drag(window, 140, 90);
    SettingsWindowController::current()->close();

    launch();
    QWidget& again = open(SettingsTab::export_);
    EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(140, 90));
}

TEST_F(SettingsWindowTest, AGrowingPaneGrowsTheWindowDownwardInsideTheVisibleArea) {
    // The refusal's message is one line; the caption that replaces it is two.
    preferences->setHotKey(shiftR);
    QWidget& window = open();
    const QRect visible = visibleArea(window);
    const QRect before = window.frameGeometry();
    preferences->setHotKey(HotKeyShortcut::defaultShortcut());
    settle();
    expectFitsSelectedPane();
    EXPECT_GT(window.frameGeometry().height(), before.height());
    EXPECT_EQ(window.frameGeometry().top(), before.top());
    EXPECT_EQ(window.frameGeometry().left(), before.left());

    // With its bottom on the bottom of the visible area, growing lifts the top instead.
    preferences->setHotKey(shiftR);
    settle();
    drag(window, before.left(), visible.bottom() + 1 - window.frameGeometry().height());
    preferences->setHotKey(HotKeyShortcut::defaultShortcut());
    settle();
    expectFitsSelectedPane();
    EXPECT_EQ(window.frameGeometry().bottom(), visible.bottom());

    // Dragged partly off the right edge, it comes back inside at the next resize.
    drag(window, visible.right() - 120, 200);
    SettingsWindowController::show(*app, SettingsTab::export_);
    settle();
    EXPECT_EQ(window.frameGeometry().right(), visible.right());
    EXPECT_EQ(window.frameGeometry().top(), 200);
}

TEST_F(SettingsWindowTest, APaneTallerThanTheVisibleAreaGetsItsHeightAndScrolls) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto* tabs = new SettingsTabViewController;
    layout->addWidget(tabs);
    auto* tall = new QWidget;
    (new QVBoxLayout(tall))->addSpacing(4000);
    SettingsPaneLayout* pane = nullptr;
    pane = new SettingsPaneLayout(tall, [&](QSize size) { tabs->contentSizeDidChange(pane, size); });
    tabs->addTab(SettingsTab::general, pane);
    pane->reportContentSize();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tabs->resizeToSelectedContent(false);
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();

    const QRect visible = window.screen()->availableGeometry();
    EXPECT_EQ(window.frameGeometry().height(), visible.height());
    EXPECT_GE(window.frameGeometry().top(), visible.top());
    EXPECT_TRUE(pane->verticalScrollBar()->isVisible());
    EXPECT_GT(pane->verticalScrollBar()->maximum(), 0);
}

TEST_F(SettingsWindowTest, OpeningClaimsActivationAndClosingReleasesIt) {
    QWidget& window = open();
    SettingsWindowController* controller = SettingsWindowController::current();
    EXPECT_TRUE(ActivationClaims::shared().holds(controller));
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::regular);

    window.close();  // as the title bar's close button does
    EXPECT_EQ(SettingsWindowController::current(), nullptr);
    EXPECT_FALSE(ActivationClaims::shared().holds(controller));
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::accessory);

    // The next opening builds a new window, which Ctrl+W closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget& again = open();
    EXPECT_EQ(visibleSettingsWindows(), 1);
    QTest::keyClick(&again, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(SettingsWindowController::current(), nullptr);
    EXPECT_EQ(visibleSettingsWindows(), 0);
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::accessory);
}

TEST_F(SettingsWindowTest, GeneralPaneWritesAndFollowsThePreferencesAndShowsARefusal) {
    QWidget& window = open();
    auto* countdown = tabs().pane(SettingsTab::general)->findChild<QComboBox*>();
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->currentText(), "3 seconds");

    // The menu's Timer items change the countdown while the window is open: the picker follows.
    preferences->setCountdown(CaptureCountdown::ten);
    EXPECT_EQ(countdown->currentText(), "10 seconds");
    // Choosing in the picker writes the settings file at once.
    countdown->setCurrentIndex(2);
    EXPECT_EQ(preferences->countdown(), CaptureCountdown::five);
    EXPECT_EQ(settings.read("captureCountdown").toInt(), 5);

    auto shows = [&](const QString& text) {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == text) return label->isVisibleTo(&window);
        return false;
    };
    EXPECT_TRUE(shows(GeneralSettingsPane::shortcutCaption));

    // Another program holds Ctrl+Alt+Super+T: recording it stores it, and the refusal replaces the
    // caption; the window fits the changed pane.
    OtherXClient other;
    ASSERT_TRUE(other.grab('t', OtherXClient::controlOptionCommand));
    preferences->setHotKey(controlOptionCommandT);
    settle();
    EXPECT_TRUE(shows("That shortcut is already in use."));
    EXPECT_FALSE(shows(GeneralSettingsPane::shortcutCaption));
    expectFitsSelectedPane();
    EXPECT_NE(settings.read("captureHotKey").toByteArray().indexOf("\"T\""), -1);
}

// The keyboard's layout changed while the settings are open, with setxkbmap as a person would:
// the shortcut's label in the settings and in the working menu (the tray's and the capture
// panel's) is what the layout now types on the shortcut's key, and its stored label stays.
TEST_F(SettingsWindowTest, ShortcutLabelsFollowTheKeyboardLayout) {
    testing::KeyboardLayoutSwitch keyboard("us");
    QWidget& window = open();
    auto* button = window.findChild<ShortcutButton*>();
    ASSERT_NE(button, nullptr);
    TamsoMenuController menus(*app, {}, {}, {});
    const auto menuItem = [&] { return menus.makeMenu()->actions().first()->text().toStdString(); };

    const HotKeyShortcut defaultShortcut = HotKeyShortcut::defaultShortcut();
    const HotKeyShortcut recordedOnFrench{12, control | option, "A"};  // where a US keyboard has Q
    struct Case {
        const char* layout;
        HotKeyShortcut shortcut;
        std::string shown;
    };
    for (const Case& c : {
             Case{"dvorak", defaultShortcut, "Ctrl+Alt+Super+P"},
             Case{"fr", defaultShortcut, "Ctrl+Alt+Super+R"},
             Case{"us", recordedOnFrench, "Ctrl+Alt+Q"},
             Case{"dvorak", recordedOnFrench, "Ctrl+Alt+'"},
             Case{"fr", recordedOnFrench, "Ctrl+Alt+A"},
         }) {
        preferences->setHotKey(c.shortcut);
        keyboard.to(c.layout);
        EXPECT_TRUE(runEventLoopUntil([&] { return button->text().toStdString() == c.shown; }))
            << c.layout << ": " << button->text().toStdString();
        EXPECT_EQ(button->accessibleDescription().toStdString(), c.shown) << c.layout;
        EXPECT_EQ(menuItem(), "Start Recording   " + c.shown) << c.layout;
    }
    EXPECT_EQ(preferences->hotKey(), recordedOnFrench);
    EXPECT_NE(settings.read("captureHotKey").toByteArray().indexOf(R"("keyLabel":"A")"), -1);

    // Two layouts, and a layout switcher putting the second in use: the label follows it.
    keyboard.to("-layout us,fr");
    ASSERT_TRUE(runEventLoopUntil([&] { return button->text() == "Ctrl+Alt+Q"; })) << button->text().toStdString();
    OtherXClient().lockKeyboardGroup(1);
    EXPECT_TRUE(runEventLoopUntil([&] { return button->text() == "Ctrl+Alt+A"; })) << button->text().toStdString();
    EXPECT_EQ(menuItem(), "Start Recording   Ctrl+Alt+A");
}

TEST_F(SettingsWindowTest, UpdatesSectionFollowsTheUpdateManager) {
    // A distributor's feed on this machine and a well-formed key: checks become possible once the
    // updater starts.
    QTemporaryDir folder;
    auto store = std::make_shared<QSettings>(folder.filePath("updates.ini"), QSettings::IniFormat);
    store->setValue(uplift::UpdaterSettings::feedURLKey, "http://127.0.0.1:9/feed.json");
    store->setValue(uplift::UpdaterSettings::publicKeyKey, QString(QByteArray(32, '\0').toBase64()));
    store->setValue(uplift::UpdaterSettings::automaticChecksKey, false);
    UpdaterManager updates(store, uplift::UpdaterConfiguration{});
    GeneralSettingsPane pane(*app, updates);

    auto* checkNow = [&] {
        for (QPushButton* button : pane.findChildren<QPushButton*>())
            if (button->text() == "Check Now…") return button;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_NE(checkNow, nullptr);
    auto* automatic = pane.findChild<SettingsSwitch*>();
    EXPECT_FALSE(checkNow->isEnabled());
    EXPECT_FALSE(automatic->isChecked());

    updates.startUpdater();
    EXPECT_TRUE(checkNow->isEnabled());

    // The switch writes the framework's own setting, and follows it.
    automatic->click();
    EXPECT_TRUE(updates.automaticallyChecksForUpdates());
    EXPECT_TRUE(store->value(uplift::UpdaterSettings::automaticChecksKey).toBool());
    updates.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(automatic->isChecked());
}

}  // namespace
}  // namespace tamso
