// The launch's publication of a capture a crash left, and what the capture panel then says: the
// application delegate itself, in this process, on the test display.
#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/RecordingWindow/CapturePanelControls.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Launch/AppDelegate.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "support/RecordingFixture.h"

#include "EventLoop.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::runEventLoopUntil;

// What a capture killed a second in leaves in `folder`: its hidden staging folder with a movie
// of complete fragments and the journal of its clicks and pointer.
void leaveKilledCapture(const fs::path& package) {
    std::shared_ptr<StagedCapture> staged = StagedCapture::make(package);
    {
        MovieWriter writer(staged->movieURL(), testing::captureMovieSettings(64, 48, 0.5));
        std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x80);
        for (int index = 0; index < 30; ++index) writer.append(pixels.data(), 64 * 4, index * 20);
        writer.finish();
    }
    CaptureJournal journal(staged->stagingURL(), Rect(0, 0, 64, 48), 1);
    journal.append(100, 101, {}, {{100.5, {3, 4}}}, 0);
}

TEST(RecoveryAnnouncementX11, ACaptureACrashLeftIsAnnouncedWithReveal) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const fs::path saves = fs::path(root.path().toStdString()) / "saves";
    fs::create_directories(saves);
    // The application's settings, in a file of this test's.
    QApplication::setApplicationName(QStringLiteral("Tamso"));
    QApplication::setOrganizationName(QStringLiteral("Tamso"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("config")));
    {
        AppPreferences preferences(std::make_shared<QSettings>());
        preferences.setSaveDirectory(saves);
        preferences.setHotKey(std::nullopt);
    }
    leaveKilledCapture(saves / "20240501-093000.tamso");

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    AppWorkflow& workflow = *delegate.app()->workflow();
    ASSERT_TRUE(runEventLoopUntil([&] { return workflow.phase().kind() == AppWorkflowPhase::Case::failed; }, 60000))
        << "nothing was announced";

    const CaptureFailure& news = *workflow.phase().failure();
    EXPECT_EQ(news.message(), "Tamso stopped unexpectedly while recording. The recording was saved as "
                              "\u201C20240501-093000.tamso\u201D.");
    EXPECT_EQ(news.recordingURL(), saves / "20240501-093000.tamso");
    EXPECT_TRUE(fs::is_regular_file(saves / "20240501-093000.tamso" / "events.json"));
    // The capture panel offers to show it: its buttons, from left to right.
    std::vector<PanelButton*> shown;
    ASSERT_TRUE(runEventLoopUntil([&] {
        shown.clear();
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* button = qobject_cast<PanelButton*>(widget); button && button->isVisible()) shown.push_back(button);
        return !shown.empty();
    }));
    std::sort(shown.begin(), shown.end(),
              [](const PanelButton* a, const PanelButton* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
    std::vector<QString> titles;
    for (const PanelButton* button : shown) titles.push_back(button->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Reveal", "Try Again", "Dismiss"}));
}

}  // namespace
}  // namespace tamso
