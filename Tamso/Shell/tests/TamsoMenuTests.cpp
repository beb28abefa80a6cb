// The working menu, built over a real hub and preferences stored in a settings file.
#include "Tamso/Shell/TamsoMenuController.h"

#include "EventLoop.h"
#include "TrayTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::runEventLoopUntil;
using Phase = AppWorkflowPhase;

// The menu as lines of text: "---" for a separator, "[Section]" for a header (a bold item that
// cannot be chosen), "(x) " before a checked item and "(disabled) " before one that cannot be
// chosen.
QStringList describe(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
            continue;
        }
        // A header is told apart from a plain disabled item only by being both disabled and bold;
        // a disabled item that is not bold, such as Check for Updates…, falls through and gets
        // "(disabled) " instead.
        if (!action->isEnabled() && action->font().bold()) {
            lines << QStringLiteral("[%1]").arg(action->text());
            continue;
        }
        QString line = action->text();
        if (action->isChecked()) line.prepend(QStringLiteral("(x) "));
        // "(x) " is prepended first and "(disabled) " after it, so an item both checked and
        // disabled reads "(disabled) (x) text".
        if (!action->isEnabled()) line.prepend(QStringLiteral("(disabled) "));
        lines << line;
    }
    return lines;
}

// The first action whose text matches exactly, shortcut text included, so "Start Recording" does
// not match the titled item with its hot key; nullptr when none does.
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// The last component of the home directory, e.g. "alice" for /home/alice, since the save choices
// show each folder as parent/name.
QString home() { return QString::fromStdString(fs::path(QDir::homePath().toStdString()).filename().string()); }
// The Movies location's last component, run through the controller's own standardized() so it
// matches the name the menu derives; it is used alone and as the parent of the default Tamso
// folder.
QString videosName() {
    return QString::fromStdString(
        TamsoMenuController::standardized(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString())
            .filename()
            .string());
}

TEST(TamsoMenu, PrimaryItemFollowsTheRecordingAndIsDisabledWhileArmingAndFinalizing) {
    testing::TrayFixture fixture;
    // No hot key, so the primary titles compared below carry no shortcut after them.
    fixture.preferences->setHotKey(std::nullopt);
    Continuation<void> preparing;
    Continuation<void> finishing;
    // The preparer waits on these gates, holding the workflow in arming and in finalizing until
    // each is resumed, so the disabled titles can be seen.
    fixture.preparer->prepareGate = preparing;
    fixture.preparer->finishGate = finishing;
    // A new menu on each call, as its items are made from the phase at that moment; only the first
    // action is read.
    const auto primary = [&] {
        auto menu = fixture.menu->makeMenu();
        QAction* first = menu->actions().first();
        return std::pair(first->text(), first->isEnabled());
    };
    const auto phase = [&] { return fixture.workflow().phase().kind(); };

    fixture.workflow().record();
    ASSERT_EQ(phase(), Phase::Case::arming);
    EXPECT_EQ(primary(), std::pair(QStringLiteral("Starting…"), false));
    {
        // A disabled item does nothing when chosen anyway.
        auto menu = fixture.menu->makeMenu();
        menu->actions().first()->trigger();
        EXPECT_EQ(phase(), Phase::Case::arming);
    }
    preparing.resume();
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::countdown; }));
    EXPECT_EQ(primary(), std::pair(QStringLiteral("Cancel Recording"), true));
    // The fixture starts with the three-second countdown, so the workflow passes through
    // countdown, where the item cancels, and the longer wait covers it.
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::recording; }, 10000));
    EXPECT_EQ(primary(), std::pair(QStringLiteral("Stop Recording"), true));

    // Triggering Stop moves the workflow to finalizing, where the finish gate holds it.
    fixture.menu->makeMenu()->actions().first()->trigger();
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::finalizing; }));
    EXPECT_EQ(primary(), std::pair(QStringLiteral("Finishing Recording…"), false));
    finishing.resume();
    // The scripted capture ends in failed, after which the primary item offers to start again.
    ASSERT_TRUE(runEventLoopUntil([&] { return phase() == Phase::Case::failed; }));
    EXPECT_EQ(primary(), std::pair(QStringLiteral("Start Recording"), true));
}

TEST(TamsoMenu, IdleMenuListsEverySectionWithTheCurrentChoicesChecked) {
    testing::TrayFixture fixture;
    const auto menu = fixture.menu->makeMenu();
    // The fixture's save folder shows as the fixture folder's own name over Recordings, the same
    // parent/name form as the other choices.
    const QString recordings = fixture.folder.path().filename().string().c_str() + QStringLiteral("/Recordings");
    EXPECT_EQ(describe(*menu), (QStringList{
                                   QStringLiteral("Start Recording   Ctrl+Alt+Super+R"),
                                   QStringLiteral("---"),
                                   QStringLiteral("[Timer]"),
                                   QStringLiteral("None"),
                                   QStringLiteral("(x) 3 seconds"),
                                   QStringLiteral("5 seconds"),
                                   QStringLiteral("10 seconds"),
                                   QStringLiteral("---"),
                                   QStringLiteral("[Save to]"),
                                   videosName() + QStringLiteral("/Tamso"),
                                   home() + QStringLiteral("/Desktop"),
                                   home() + u'/' + videosName(),
                                   QStringLiteral("(x) ") + recordings,
                                   QStringLiteral("Other Location…"),
                                   QStringLiteral("---"),
                                   QStringLiteral("Show Panel"),
                                   QStringLiteral("Settings…"),
                                   QStringLiteral("(disabled) Check for Updates…"),
                                   QStringLiteral("---"),
                                   QStringLiteral("Quit Tamso"),
                               }));

    // Without a hot key the primary item has its plain title.
    fixture.preferences->setHotKey(std::nullopt);
    EXPECT_EQ(fixture.menu->makeMenu()->actions().first()->text(), QStringLiteral("Start Recording"));
}

TEST(TamsoMenu, SaveToShowsTheThreeChoicesAndAnotherFolderAsAFourth) {
    testing::TrayFixture fixture;
    // The default folder written with a redundant sub/.. still counts as the first choice once
    // standardised, so no fourth item is added.
    fixture.preferences->setSaveDirectory(AppWorkflow::defaultSaveDirectory() / "sub" / "..");
    auto items = fixture.menu->saveDirectoryItems(fixture.menu.get());
    ASSERT_EQ(items.size(), 3u) << "the default folder, standardised, is one of the choices";
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());

    // Trailing slash and leading root are dropped from the shown name: /srv/clips/ gives
    // srv/clips, the last two components.
    fixture.preferences->setSaveDirectory("/srv/clips/");
    items = fixture.menu->saveDirectoryItems(fixture.menu.get());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3]->text(), QStringLiteral("srv/clips"));
    EXPECT_TRUE(items[3]->isChecked());

    struct Case {
        const char* folder;
        const char* text;
    };
    // Each folder is standardised before it is named: ./ and ../ are resolved and a trailing slash
    // dropped, then the last two components are joined; a folder at the root gives its one name
    // and the root itself gives "/".
    const Case cases[] = {
        {"/Recordings", "Recordings"},
        {"/home/alice/Desktop", "alice/Desktop"},
        {"/home/alice/Desktop/", "alice/Desktop"},
        {"/home/alice/./Clips/../Desktop", "alice/Desktop"},
        {"/", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TamsoMenuController::saveFolderDisplayName(c.folder), QString::fromUtf8(c.text)) << c.folder;
    EXPECT_EQ(TamsoMenuController::saveFolderDisplayName(AppWorkflow::defaultSaveDirectory()),
              videosName() + QStringLiteral("/Tamso"));

    // A folder name with an ampersand shows it, not a keyboard mnemonic.
    fixture.preferences->setSaveDirectory("/srv/Tom & Jerry");
    items = fixture.menu->saveDirectoryItems(fixture.menu.get());
    // iconText strips mnemonic ampersands from the text, so it keeps the '&' only when the text
    // escapes it.
    EXPECT_EQ(items[3]->iconText(), QStringLiteral("srv/Tom & Jerry"));
}

TEST(TamsoMenu, ChoosingItemsWritesThePreferences) {
    testing::TrayFixture fixture;
    auto menu = fixture.menu->makeMenu();
    // Choosing 10 seconds sets the preference and writes it to the settings file as the number 10
    // under captureCountdown.
    item(*menu, QStringLiteral("10 seconds"))->trigger();
    EXPECT_EQ(fixture.preferences->countdown(), CaptureCountdown::ten);
    EXPECT_EQ(QSettings(fixture.settingsPath(), QSettings::NativeFormat).value("captureCountdown").toInt(), 10);

    const QString desktop = home() + QStringLiteral("/Desktop");
    // The Desktop item is the second of saveDirectoryChoices, stored in the settings file as its
    // path string.
    item(*menu, desktop)->trigger();
    EXPECT_EQ(fixture.preferences->saveDirectory(), AppPreferences::saveDirectoryChoices()[1]);
    EXPECT_EQ(QSettings(fixture.settingsPath(), QSettings::NativeFormat).value("captureSaveDirectory").toString(),
              QString::fromStdString(AppPreferences::saveDirectoryChoices()[1].string()));

    // Items whose data is missing or of another kind do nothing.
    QAction stray(QStringLiteral("stray"));
    // The string "5" is refused although it names a countdown, and the int 7 matches no countdown
    // and is no folder; none of them changes the 10 seconds or Desktop chosen above.
    stray.setData(QStringLiteral("5"));
    fixture.menu->chooseCountdown(stray);
    stray.setData(7);
    fixture.menu->chooseCountdown(stray);
    fixture.menu->chooseSaveDirectory(stray);
    EXPECT_EQ(fixture.preferences->countdown(), CaptureCountdown::ten);
    EXPECT_EQ(fixture.preferences->saveDirectory(), AppPreferences::saveDirectoryChoices()[1]);

    // The window items only call their callbacks.
    menu = fixture.menu->makeMenu();
    item(*menu, QStringLiteral("Show Panel"))->trigger();
    item(*menu, QStringLiteral("Settings…"))->trigger();
    EXPECT_EQ(fixture.panelShown, 1);
    EXPECT_EQ(fixture.settingsShown, 1);
    // The phase stays idle: these items only call back and touch no workflow.
    EXPECT_EQ(fixture.workflow().phase(), Phase::idle());
}

TEST(TamsoMenu, PrimaryItemActsOnTheWorkflowAndShowsTheExportWhileExporting) {
    testing::TrayFixture fixture;
    fixture.workflow().chooseTarget(CaptureMode::window);
    // Choosing a window target leaves the workflow picking, where the primary item cancels the
    // selection.
    ASSERT_TRUE(runEventLoopUntil([&] { return fixture.workflow().phase().kind() == Phase::Case::picking; }));
    auto menu = fixture.menu->makeMenu();
    EXPECT_TRUE(menu->actions().first()->text().startsWith(QStringLiteral("Cancel Selection   ")));
    menu->actions().first()->trigger();
    ASSERT_TRUE(runEventLoopUntil([&] { return fixture.workflow().phase() == Phase::idle(); }));

    testing::makeRecording(fixture.folder / "Demo.tamso");
    fixture.workflow().openExport(fixture.folder / "Demo.tamso");
    ASSERT_TRUE(runEventLoopUntil([&] { return fixture.workflow().phase().kind() == Phase::Case::exporting; }));
    // The whole phase is kept, not only its kind, to show that Show Export leaves it as it was.
    const Phase exporting = fixture.workflow().phase();
    menu = fixture.menu->makeMenu();
    // The fixture keeps its hot key here, so the title carries the shortcut after three spaces.
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Show Export   Ctrl+Alt+Super+R"));
    menu->actions().first()->trigger();
    EXPECT_EQ(fixture.exportShown, 1);
    EXPECT_EQ(fixture.workflow().phase(), exporting);
    fixture.workflow().closeExport();
}

TEST(TamsoMenu, OtherLocationAsksForAFolderAndCancellingChangesNothing) {
    testing::TrayFixture fixture;
    const fs::path chosen = fixture.folder / "Elsewhere";
    fs::create_directories(chosen);
    const fs::path before = fixture.preferences->saveDirectory();

    // Answers the folder dialog once it is up: `accept` picks `chosen`, else cancels.
    const auto answer = [&](bool accept) {
        // Queued with a zero timer so it runs from inside the dialog's own loop once
        // chooseOtherSaveDirectory blocks; accept is copied since answer returns before the timer
        // fires, while chosen is read by reference and outlives it.
        QTimer::singleShot(0, [&, accept] {
            // Waits until the file dialog is the active modal widget, as the timer can fire before
            // the dialog is shown.
            ASSERT_TRUE(runEventLoopUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose where Tamso saves recordings."));
            EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
            // Rejecting hands back no folder, so the preference must stay `before`.
            if (!accept) return dialog->reject();
            // The parent folder is entered before the folder itself is selected, as a person
            // choosing it would do.
            dialog->setDirectory(QString::fromStdString(chosen.parent_path().string()));
            dialog->selectFile(QString::fromStdString(chosen.string()));
            // accept is reached through the meta-object system, as QFileDialog declares its
            // override protected.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    answer(false);
    fixture.menu->chooseOtherSaveDirectory();
    EXPECT_EQ(fixture.preferences->saveDirectory(), before);

    answer(true);
    fixture.menu->chooseOtherSaveDirectory();
    // The chosen folder is stored unchanged, both as the preference and as its path string in the
    // settings file.
    EXPECT_EQ(fixture.preferences->saveDirectory(), chosen);
    EXPECT_EQ(QSettings(fixture.settingsPath(), QSettings::NativeFormat).value("captureSaveDirectory").toString(),
              QString::fromStdString(chosen.string()));
}

}  // namespace
}  // namespace tamso
