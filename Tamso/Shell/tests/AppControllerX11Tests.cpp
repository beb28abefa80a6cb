// The application hub with a real settings file, a real X server and the hot key pressed with
// xdotool: simple preparer and selector objects stand in for the capture machinery.
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Shell/AppController.h"
#include "ShellTestSupport.h"
#include "X11Client.h"

#include <QAbstractNativeEventFilter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using namespace CarbonModifier;
using testing::OtherXClient;
using testing::drainMainThread;
using testing::runEventLoopUntil;
using testing::SettingsFile;
using testing::shell;
using Phase = AppWorkflowPhase;

// The only target FixedSelector ever returns; the hub's selector is built with it, and the
// persistence test expects it back.
const CaptureTarget editorWindow{CaptureTarget::Kind::window(77), "Editor"};

// Records what it is asked to prepare; its captures fail to start.
class RecordingPreparer final : public CapturePreparing {
public:
    // One prepare request, kept so tests can check which target and destination the hub passed.
    struct Call {
        CaptureTarget target;
        fs::path destination;
    };
    std::vector<Call> calls;

    // Records the request and returns at once; the capture it prepares throws unavailable when
    // started. The co_return only makes the lambda a coroutine of the task type, since the throw
    // always comes first.
    QCoro::Task<PreparedCapture> prepare(CaptureTarget target, fs::path destination) override {
        calls.push_back({target, destination});
        co_return PreparedCapture([]() -> QCoro::Task<std::shared_ptr<ActiveCapture>> {
            throw CaptureFailure::unavailable("No capture in this test.");
            co_return std::shared_ptr<ActiveCapture>{};
        });
    }
};

// Picks `choice` at once.
class FixedSelector final : public CaptureTargetSelecting {
public:
    explicit FixedSelector(CaptureTarget choice) : choice_(std::move(choice)) {}

    QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode, std::optional<CaptureTarget>,
                                                           std::stop_token) override {
        co_return choice_;
    }

private:
    CaptureTarget choice_;
};

// Counts the presses of a key on the root window as they reach the application, before the hot
// key's own filter (filters installed later run first).
class KeyPressCounter : public QAbstractNativeEventFilter {
public:
    // A QCoreApplication must already exist; the destructor removes the filter, so the application
    // never calls a destroyed object.
    KeyPressCounter() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~KeyPressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The top bit of response_type marks an event sent by another client, so masking it off
        // counts synthetic key presses too.
        if (type == "xcb_generic_event_t" && (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            ++count;
        // Returning false passes every event on to the hot key's own filter.
        return false;
    }
    int count = 0;
};

// Builds a controller over a settings file with the recording preparer and the fixed selector.
// Members initialise in declaration order, so preferences and preparer already exist when the
// controller's initialiser uses them.
struct Hub {
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<RecordingPreparer> preparer = std::make_shared<RecordingPreparer>();
    std::unique_ptr<AppController> controller;

    explicit Hub(const SettingsFile& file)
        : preferences(std::make_shared<AppPreferences>(file.open())),
          controller(std::make_unique<AppController>(preferences, preparer,
                                                     std::make_shared<FixedSelector>(editorWindow))) {}

    AppWorkflow& workflow() const { return *controller->workflow(); }
};

TEST(AppControllerX11Tests, HotKeyRefusalsAreRecordedAndOnlyChangesAreAnnounced) {
    SKIP_WITHOUT_DISPLAY();
    SettingsFile file;
    // This stored shortcut is refused at construction with missingModifierMessage, and the hub
    // keeps the message rather than failing to build.
    file.put("captureHotKey", QByteArray(R"({"keyCode":15,"carbonModifiers":512,"keyLabel":"R"})"));
    Hub hub(file);
    AppController& controller = *hub.controller;
    EXPECT_EQ(controller.hotKeyRegistrationError(), GlobalHotKeyManager::missingModifierMessage);
    EXPECT_EQ(hub.workflow().phase(), Phase::idle());

    QSignalSpy changes(&controller, &AppController::hotKeyRegistrationErrorChanged);
    // Replacing the refused shortcut with the default registers it and clears the error, the first
    // announced change.
    hub.preferences->setHotKey(HotKeyShortcut::defaultShortcut());
    EXPECT_EQ(controller.hotKeyRegistrationError(), std::nullopt);
    EXPECT_EQ(controller.hotKeyManager().registeredShortcut(), HotKeyShortcut::defaultShortcut());
    hub.preferences->setHotKey(HotKeyShortcut::defaultShortcut());  // registered again, nothing to tell
    EXPECT_EQ(controller.hotKeyManager().registeredShortcut(), HotKeyShortcut::defaultShortcut());
    // The second identical assignment registered again but announced nothing, since the error
    // stayed absent.
    EXPECT_EQ(changes.count(), 1);

    const HotKeyShortcut reserved{23, command | shift, "5"};
    hub.preferences->setHotKey(reserved);
    // Two assignments of the same reserved shortcut announce the error only once, bringing the
    // count to two.
    hub.preferences->setHotKey(reserved);
    EXPECT_EQ(controller.hotKeyRegistrationError(), GlobalHotKeyManager::reservedMessage);
    EXPECT_EQ(changes.count(), 2);

    // Clearing the shortcut unregisters it and clears the error, the third change.
    hub.preferences->setHotKey(std::nullopt);
    EXPECT_EQ(controller.hotKeyRegistrationError(), std::nullopt);
    EXPECT_EQ(controller.hotKeyManager().registeredShortcut(), std::nullopt);
    EXPECT_EQ(changes.count(), 3);
}

TEST(AppControllerX11Tests, HotKeyHeldElsewhereLeavesTheHubBuiltWithTheMessage) {
    SKIP_WITHOUT_DISPLAY();
    OtherXClient other;
    // Another X client takes the key first; the fresh hub, using the default shortcut of an empty
    // settings file, finds it held and still builds, keeping the message.
    ASSERT_TRUE(other.grab('r', OtherXClient::controlOptionCommand));
    SettingsFile file;
    Hub hub(file);
    EXPECT_EQ(hub.controller->hotKeyRegistrationError(), GlobalHotKeyManager::inUseMessage);
}

TEST(AppControllerX11Tests, AKeyboardChangeThatPutsTheHotKeyOnAHeldKeyReportsItAndOneThatFreesItGivesItBack) {
    SKIP_WITHOUT_DISPLAY();
    // Another program holds Ctrl+Alt on the key code where a keyboard of other key codes has Home.
    testing::KeyboardLayoutSwitch keyboard("-keycodes xfree86 -layout us");
    OtherXClient other;
    // The grab is taken before the hub is built and before the shortcut is chosen below.
    ASSERT_TRUE(other.grab(0xff50 /* Home */, (1u << 2) | (1u << 3)));

    SettingsFile file;
    Hub hub(file);
    AppController& controller = *hub.controller;
    const HotKeyShortcut home{115, control | option, "Home"};
    // Refused when it is chosen, and again after a keyboard change, each refusal says so; each
    // change that frees it grabs it and clears the message.
    hub.preferences->setHotKey(home);
    EXPECT_EQ(controller.hotKeyRegistrationError(), GlobalHotKeyManager::inUseMessage);
    // The spy starts after the first refusal, so that refusal is not among the counted changes.
    QSignalSpy changes(&controller, &AppController::hotKeyRegistrationErrorChanged);
    // Each round frees the key with one layout and loses it again with the other: two announced
    // changes per round, four in all.
    for (int round = 1; round <= 2; ++round) {
        keyboard.to("-keycodes evdev -layout us");
        // Keyboard changes arrive through the event loop, so the test waits for the
        // re-registration rather than checking at once.
        EXPECT_TRUE(runEventLoopUntil([&] { return controller.hotKeyRegistrationError() == std::nullopt; })) << round;
        EXPECT_EQ(controller.hotKeyManager().registeredShortcut(), home);

        keyboard.to("-keycodes xfree86 -layout us");
        EXPECT_TRUE(runEventLoopUntil([&] { return controller.hotKeyRegistrationError() == GlobalHotKeyManager::inUseMessage; }))
            << round;
        EXPECT_EQ(controller.hotKeyManager().registeredShortcut(), std::nullopt);
    }
    EXPECT_EQ(changes.count(), 4);
}

TEST(AppControllerX11Tests, HotKeyRecordsWithTheCurrentPreferencesExceptWhileExporting) {
    SKIP_WITHOUT_DISPLAY();
    SettingsFile file;
    testing::TemporaryDirectory folder;
    Hub hub(file);
    ASSERT_EQ(hub.controller->hotKeyRegistrationError(), std::nullopt);
    // Installed before any press, so it also counts the press sent while exporting.
    KeyPressCounter presses;
    // Read when needed, not when the hub was built.
    hub.preferences->setCountdown(CaptureCountdown::five);
    hub.preferences->setSaveDirectory(folder.path());

    shell("xdotool key ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return hub.workflow().phase() == Phase::countdown(5); }));
    ASSERT_EQ(hub.preparer->calls.size(), 1u);
    // No target was ever chosen, so the hub fell back to defaultCaptureTarget and passed it to the
    // preparer.
    const CaptureTarget underPointer = defaultCaptureTarget();
    EXPECT_EQ(hub.preparer->calls[0].target, underPointer);
    EXPECT_EQ(hub.preparer->calls[0].destination.parent_path(), folder.path());
    // The defaulted target became the last target, in the store too.
    EXPECT_EQ(hub.preferences->lastTarget(), underPointer);
    EXPECT_EQ(hub.preferences->defaults()->value("captureLastTarget").toByteArray().toStdString(),
              underPointer.encoded());
    // Returns the workflow to idle before opening the export window.
    hub.workflow().cancelCountdown();
    ASSERT_EQ(hub.workflow().phase(), Phase::idle());

    // With the export window up the hot key does nothing.
    testing::FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(2, 10);
    testing::makeRecording(folder / "Opened.tamso", options);
    hub.workflow().openExport(folder / "Opened.tamso");
    ASSERT_EQ(hub.workflow().phase().kind(), Phase::Case::exporting);
    const Phase exporting = hub.workflow().phase();
    // The press is awaited through the counter because an ignored hot key leaves nothing else to
    // observe; draining then runs any work the press queued before the phase is checked.
    const int before = presses.count;
    shell("xdotool key ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return presses.count > before; }));
    drainMainThread();
    EXPECT_EQ(hub.workflow().phase(), exporting);
    EXPECT_EQ(hub.preparer->calls.size(), 1u);
    hub.workflow().closeExport();
}

TEST(AppControllerX11Tests, ChosenTargetIsTheInitialTargetOfTheNextLaunch) {
    SKIP_WITHOUT_DISPLAY();
    SettingsFile file;
    {
        // The first hub is destroyed at the end of this block, before the next one is built over
        // the same file.
        Hub hub(file);
        EXPECT_EQ(hub.workflow().target(), std::nullopt);
        hub.workflow().chooseTarget(CaptureMode::window);
        ASSERT_TRUE(runEventLoopUntil([&] { return hub.workflow().target() == editorWindow; }));
        EXPECT_EQ(hub.preferences->lastTarget(), editorWindow);
    }
    Hub next(file);
    // The next hub's workflow starts from the target stored by the first.
    EXPECT_EQ(next.workflow().target(), editorWindow);
    EXPECT_EQ(next.controller->hotKeyRegistrationError(), std::nullopt) << "the first hub kept its grab";
}

}  // namespace
}  // namespace tamso
