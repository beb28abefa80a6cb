// The update manager against a feed served on loopback: activation claims around the
// framework's windows and the can-check flag the menus show.
#include "Tamso/Shell/UpdaterManager.h"

#include "Tamso/Shell/ActivationClaims.h"
#include "Uplift/UpdaterSettings.h"

#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "SigningKey.h"
#include "TrayTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;
using uplift::UpdateWindow;
using uplift::UpdaterSettings;

// Each test gets a TrayFixture with a settings file of its own, a loopback HTTP server and a
// signing key; `activations` counts how often the shared ApplicationActivation emits activated.
class UpdaterManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.settings->setValue(UpdaterSettings::automaticChecksKey, false);
        connect();
    }

    void connect() {
        // `counter` is the connection's context, so the connection goes when that member is
        // destroyed and the shared object never calls a lambda whose `this` is gone.
        QObject::connect(&ApplicationActivation::shared(), &ApplicationActivation::activated, &counter,
                         [this] { ++activations; });
    }

    // Serves `payload` and a feed naming `version`, with a file URL relative to the feed and a
    // signature from `key` over version, file name and payload. Against the fixture's current
    // version "1.0", serveFeed("1.0") ends at upToDate and serveFeed("2.5") at updateFound.
    void serveFeed(const QString& version) {
        const QByteArray payload = "release";
        server.setResponse(QStringLiteral("/files/Tamso.tar.gz"), payload);
        server.setResponse(QStringLiteral("/feed.json"),
                           QStringLiteral(R"({"version":"%1","url":"files/Tamso.tar.gz","signature":"%2"})")
                               .arg(version, QString::fromLatin1(
                                   key.signRelease(version, QStringLiteral("Tamso.tar.gz"), payload).toBase64()))
                               .toUtf8());
        useFeed(QStringLiteral("/feed.json"));
    }
    // Points the updater's settings at `path` on the server and at the key that signs what
    // serveFeed serves.
    void useFeed(const QString& path) {
        fixture.settings->setValue(UpdaterSettings::feedURLKey, server.url(path).toString());
        fixture.settings->setValue(UpdaterSettings::publicKeyKey, key.publicKeyBase64());
    }

    UpdaterManager& manager() { return *fixture.updates; }
    UpdateWindow* window() { return manager().controller()->userDriver().window(); }
    // True once the update window exists and shows `stage`; false when runEventLoopUntil stops
    // waiting first.
    bool reaches(UpdateWindow::Stage stage) {
        return runEventLoopUntil([&] { return window() && window()->stage() == stage; });
    }
    bool flowEnds() { return runEventLoopUntil([&] { return !manager().controller()->updater().sessionInProgress(); }); }
    // Clicks the first button in the update window whose text is `text`. These fatal assertions
    // return from press only; the test goes on, marked failed.
    void press(const QString& text) {
        ASSERT_TRUE(window());
        for (QPushButton* button : window()->findChildren<QPushButton*>())
            if (button->text() == text) return button->click();
        FAIL() << "no button " << text.toStdString();
    }
    // Builds a fresh menu each call, so the item's enabled state is the one the controller gives
    // now; a missing item is a non-fatal failure read as false.
    bool menuCanCheck() {
        const auto menu = fixture.menu->makeMenu();
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Check for Updates…")) return action->isEnabled();
        ADD_FAILURE() << "no Check for Updates item";
        return false;
    }

    testing::TrayFixture fixture;
    uplift::testing::LoopbackHttpServer server;
    uplift::testing::SigningKey key;
    QObject counter;
    int activations = 0;
};

TEST_F(UpdaterManagerTest, TwoUserChecksTakeOneClaimAndTheEndOfTheFlowReleasesIt) {
    // A stalled feed keeps the session in the checking stage, so the second check and the claim
    // can be examined while the flow is still running.
    server.setStalling(QStringLiteral("/feed.json"));
    useFeed(QStringLiteral("/feed.json"));
    manager().startUpdater();
    ASSERT_TRUE(manager().canCheckForUpdates());
    EXPECT_TRUE(menuCanCheck());

    manager().checkForUpdatesFromMenu();
    manager().checkForUpdatesFromMenu();
    EXPECT_TRUE(manager().holdsActivationClaim());
    EXPECT_TRUE(ActivationClaims::shared().holds(&manager()));
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::regular);
    EXPECT_EQ(activations, 1) << "the second check claims nothing";
    EXPECT_FALSE(manager().canCheckForUpdates());
    EXPECT_FALSE(menuCanCheck());

    ASSERT_TRUE(reaches(UpdateWindow::Stage::checking));
    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(flowEnds());
    EXPECT_FALSE(manager().holdsActivationClaim());
    EXPECT_TRUE(ActivationClaims::shared().empty());
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::accessory);
    EXPECT_TRUE(manager().canCheckForUpdates());
}

// The address of a local int is only an identity for a second claim; the policy stays regular
// until that claim too is released.
TEST_F(UpdaterManagerTest, TheEndOfTheFlowReleasesOnlyTheManagersClaim) {
    serveFeed(QStringLiteral("1.0"));
    manager().startUpdater();
    const int settingsWindow = 0;
    claimActivation(&settingsWindow);
    manager().checkForUpdatesFromMenu();
    ASSERT_TRUE(reaches(UpdateWindow::Stage::upToDate));
    press(QStringLiteral("OK"));
    ASSERT_TRUE(flowEnds());
    EXPECT_FALSE(ActivationClaims::shared().holds(&manager()));
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::regular);
    releaseActivation(&settingsWindow);
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::accessory);
}

TEST_F(UpdaterManagerTest, AScheduledCheckClaimsOnlyWhenItShowsAnUpdate) {
    serveFeed(QStringLiteral("1.0"));
    manager().startUpdater();
    // With the feed at the current version "1.0", the background check ends without claiming
    // activation.
    manager().controller()->updater().checkForUpdatesInBackground();
    ASSERT_TRUE(flowEnds());
    EXPECT_EQ(activations, 0);
    EXPECT_FALSE(manager().holdsActivationClaim());

    serveFeed(QStringLiteral("2.5"));
    manager().controller()->updater().checkForUpdatesInBackground();
    // "2.5" is newer, so the scheduled check shows the update window and only now takes the claim.
    ASSERT_TRUE(reaches(UpdateWindow::Stage::updateFound));
    EXPECT_TRUE(manager().holdsActivationClaim());
    EXPECT_EQ(activations, 1);
    press(QStringLiteral("Later"));
    ASSERT_TRUE(flowEnds());
    EXPECT_FALSE(manager().holdsActivationClaim());
    EXPECT_EQ(ApplicationActivation::shared().policy(), ActivationPolicy::accessory);
}

TEST_F(UpdaterManagerTest, AFailedCheckReleasesTheClaimAndCanCheckAgain) {
    // A body that is not a feed drives the check to the error stage; OK then ends the flow.
    server.setResponse(QStringLiteral("/broken.json"), "<html>not a feed</html>");
    useFeed(QStringLiteral("/broken.json"));
    manager().startUpdater();
    manager().checkForUpdatesFromMenu();
    ASSERT_TRUE(reaches(UpdateWindow::Stage::error));
    press(QStringLiteral("OK"));
    ASSERT_TRUE(flowEnds());
    EXPECT_FALSE(manager().holdsActivationClaim());
    EXPECT_TRUE(manager().canCheckForUpdates());
    EXPECT_TRUE(menuCanCheck());
}

// No feed URL is set here, so startUpdater leaves can-check false and canCheckForUpdatesChanged
// never fires.
TEST_F(UpdaterManagerTest, WithoutAFeedNothingCanBeChecked) {
    int assignments = 0;
    QObject::connect(&manager(), &UpdaterManager::canCheckForUpdatesChanged, &counter, [&] { ++assignments; });
    EXPECT_FALSE(manager().canCheckForUpdates()) << "false until the framework reports";
    manager().startUpdater();
    EXPECT_FALSE(manager().canCheckForUpdates());
    EXPECT_FALSE(menuCanCheck());
    EXPECT_EQ(assignments, 0);

    // The settings pane's switch goes through the manager to the framework's setting.
    manager().setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(manager().automaticallyChecksForUpdates());
    EXPECT_TRUE(fixture.settings->value(UpdaterSettings::automaticChecksKey).toBool());
}

}  // namespace
}  // namespace tamso
