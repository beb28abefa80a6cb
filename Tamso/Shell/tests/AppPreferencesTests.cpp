// The application's capture settings over a real settings file: what a fresh installation and
// damaged values read as, what construction writes, and how every assignment is stored and
// announced.
#include "Tamso/Shell/AppPreferences.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include "ShellTestSupport.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::SettingsFile;

// Written as the last target and expected back, both decoded and in its encoded form.
const CaptureTarget editorWindow{CaptureTarget::Kind::window(77), "Editor"};

// Stores text as a byte array; several tests show byte arrays and strings under the same key being
// read differently.
QByteArray data(const std::string& text) { return QByteArray::fromStdString(text); }

TEST(AppPreferencesTests, FreshInstallationReadsDefaultsAndWritesNothing) {
    SettingsFile file;
    {
        AppPreferences preferences(file.open());
        EXPECT_EQ(preferences.countdown(), CaptureCountdown::three);
        EXPECT_EQ(preferences.hotKey(), HotKeyShortcut::defaultShortcut());
        EXPECT_EQ(preferences.saveDirectory(), AppWorkflow::defaultSaveDirectory());
        EXPECT_EQ(preferences.lastTarget(), std::nullopt);
        EXPECT_EQ(preferences.exports()->format(), ExportFormat::gif);
    }
    // Reading defaults writes no key: the file is still empty after the preferences are destroyed.
    EXPECT_TRUE(file.keys().isEmpty()) << file.keys().join(", ").toStdString();
}

TEST(AppPreferencesTests, StoredCountdownsOutsideTheChoicesReadAsThreeSeconds) {
    struct Case {
        QVariant stored;
        CaptureCountdown expected;
    };
    // Only 0, 5 and 10 map to their own choices; 7, -3 and the text "ten" all read as three
    // seconds.
    for (const Case& c : {Case{7, CaptureCountdown::three}, Case{0, CaptureCountdown::off},
                          Case{5, CaptureCountdown::five}, Case{10, CaptureCountdown::ten},
                          Case{-3, CaptureCountdown::three}, Case{"ten", CaptureCountdown::three}}) {
        SettingsFile file;
        file.put("captureCountdown", c.stored);
        EXPECT_EQ(AppPreferences(file.open()).countdown(), c.expected) << c.stored.toString().toStdString();
        // Construction leaves even an unusable countdown exactly as stored.
        EXPECT_EQ(file.read("captureCountdown").toString(), c.stored.toString()) << "construction rewrote it";
    }
}

TEST(AppPreferencesTests, UnreadableHotKeysReadAsTheDefaultShortcut) {
    // A JSON null, an object without keyLabel, truncated JSON and well-formed JSON stored as text
    // rather than bytes all fall back to the default.
    for (const QVariant& stored : {
             QVariant(data("null")),
             QVariant(data(R"({"keyCode":15,"carbonModifiers":6400})")),
             QVariant(data("{")),
             QVariant(QString(R"({"keyCode":1,"carbonModifiers":4096,"keyLabel":"S"})")),  // text, not data
         }) {
        SettingsFile file;
        file.put("captureHotKey", stored);
        EXPECT_EQ(AppPreferences(file.open()).hotKey(), HotKeyShortcut::defaultShortcut())
            << stored.toString().toStdString();
    }
    SettingsFile file;
    // The same fields in another order still read, so field order in the stored JSON does not
    // matter.
    file.put("captureHotKey", data(R"({"keyLabel":"S","keyCode":1,"carbonModifiers":4096})"));
    EXPECT_EQ(AppPreferences(file.open()).hotKey(), (HotKeyShortcut{1, CarbonModifier::control, "S"}));
}

TEST(AppPreferencesTests, ClearedHotKeyIsStoredAsNullAndReadsAsTheDefaultAtNextLaunch) {
    SettingsFile file;
    {
        AppPreferences preferences(file.open());
        std::vector<std::optional<HotKeyShortcut>> told;
        preferences.setHotKeyDidChange([&](const std::optional<HotKeyShortcut>& shortcut) { told.push_back(shortcut); });
        QSignalSpy changed(&preferences, &AppPreferences::hotKeyChanged);
        // Clearing notifies both the signal and the hook, each once, with no shortcut.
        preferences.setHotKey(std::nullopt);
        EXPECT_EQ(preferences.hotKey(), std::nullopt);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(told, (std::vector<std::optional<HotKeyShortcut>>{std::nullopt}));
    }
    // Read after the preferences are gone: the cleared value was stored as a JSON null.
    EXPECT_EQ(file.read("captureHotKey").toByteArray(), "null");
    // A stored null reads as the default at the next launch, so clearing the shortcut lasts only
    // for the session that cleared it.
    EXPECT_EQ(AppPreferences(file.open()).hotKey(), HotKeyShortcut::defaultShortcut());
}

// Every assignment, the nested export format included, is read back by a second instance over the
// same file.
TEST(AppPreferencesTests, AssignmentsAreStoredAtOnceAndReadBackAtNextLaunch) {
    SettingsFile file;
    const HotKeyShortcut shortcut{49, CarbonModifier::command | CarbonModifier::option, "Space"};
    const fs::path folder = "/tmp/Somewhere Else";
    {
        AppPreferences preferences(file.open());
        preferences.setCountdown(CaptureCountdown::ten);
        preferences.setHotKey(shortcut);
        preferences.setSaveDirectory(folder);
        preferences.setLastTarget(editorWindow);
        preferences.exports()->setFormat(ExportFormat::mp4);
        // Visible in the store before anything is saved to disk.
        EXPECT_EQ(preferences.defaults()->value("captureCountdown").toInt(), 10);
        EXPECT_EQ(preferences.defaults()->value("captureSaveDirectory").toString(), "/tmp/Somewhere Else");
    }
    // Compared as parsed JSON, so spacing and key order in the stored text don't matter.
    EXPECT_EQ(nlohmann::json::parse(file.read("captureHotKey").toByteArray().toStdString()), shortcut.toJSON());
    EXPECT_EQ(file.read("captureLastTarget").toByteArray().toStdString(), editorWindow.encoded());
    AppPreferences next(file.open());
    EXPECT_EQ(next.countdown(), CaptureCountdown::ten);
    EXPECT_EQ(next.hotKey(), shortcut);
    EXPECT_EQ(next.saveDirectory(), folder);
    EXPECT_EQ(next.lastTarget(), editorWindow);
    EXPECT_EQ(next.exports()->format(), ExportFormat::mp4);
}

// Assigns values equal to the defaults on a fresh file: every key gets written, unlike in the
// fresh-installation test, yet no signal fires.
TEST(AppPreferencesTests, AssigningTheCurrentValueWritesAgainWithoutNotifying) {
    SettingsFile file;
    AppPreferences preferences(file.open());
    int hookCalls = 0;
    preferences.setHotKeyDidChange([&](const std::optional<HotKeyShortcut>&) { ++hookCalls; });
    QSignalSpy countdown(&preferences, &AppPreferences::countdownChanged);
    QSignalSpy hotKey(&preferences, &AppPreferences::hotKeyChanged);
    QSignalSpy saveDirectory(&preferences, &AppPreferences::saveDirectoryChanged);
    QSignalSpy lastTarget(&preferences, &AppPreferences::lastTargetChanged);

    preferences.setCountdown(CaptureCountdown::three);
    preferences.setHotKey(HotKeyShortcut::defaultShortcut());
    preferences.setSaveDirectory(AppWorkflow::defaultSaveDirectory());
    preferences.setLastTarget(std::nullopt);

    EXPECT_EQ(countdown.count() + hotKey.count() + saveDirectory.count() + lastTarget.count(), 0);
    // The hot key hook still runs once, though the shortcut did not change.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(preferences.defaults()->value("captureCountdown").toInt(), 3);
    EXPECT_EQ(nlohmann::json::parse(preferences.defaults()->value("captureHotKey").toByteArray().toStdString()),
              HotKeyShortcut::defaultShortcut().toJSON());
    EXPECT_EQ(preferences.defaults()->value("captureSaveDirectory").toString().toStdString(),
              AppWorkflow::defaultSaveDirectory().string());
    // A cleared last target is stored as a JSON null.
    EXPECT_EQ(preferences.defaults()->value("captureLastTarget").toByteArray(), "null");

    preferences.setLastTarget(editorWindow);
    preferences.setLastTarget(editorWindow);
    // Only the first of two equal assignments announces.
    EXPECT_EQ(lastTarget.count(), 1);
}

TEST(AppPreferencesTests, StoredLastTargetIsRewrittenAtConstruction) {
    {
        SettingsFile file;
        file.put("captureLastTarget", data("not a target"));
        EXPECT_EQ(AppPreferences(file.open()).lastTarget(), std::nullopt);
        // Undecodable bytes read as no target and are replaced by a null at construction.
        EXPECT_EQ(file.read("captureLastTarget").toByteArray(), "null");
    }
    {
        // A readable target comes back re-encoded.
        SettingsFile file;
        // Differently laid-out JSON for the same target; construction rewrites it to exactly
        // editorWindow.encoded().
        file.put("captureLastTarget", data(R"({"name": "Editor", "kind": {"window": {"_0": 77}}})"));
        EXPECT_EQ(AppPreferences(file.open()).lastTarget(), editorWindow);
        EXPECT_EQ(file.read("captureLastTarget").toByteArray().toStdString(), editorWindow.encoded());
    }
    {
        // Text is not data: it reads as no target and is left alone.
        SettingsFile file;
        file.put("captureLastTarget", QString("text"));
        EXPECT_EQ(AppPreferences(file.open()).lastTarget(), std::nullopt);
        // Only byte-array values are decoded and rewritten; a string is kept as it was.
        EXPECT_EQ(file.read("captureLastTarget"), QVariant(QString("text")));
    }
}

TEST(AppPreferencesTests, EmptySaveFolderReadsAsTheDefaultFolder) {
    SettingsFile file;
    file.put("captureSaveDirectory", QString(""));
    // An empty folder string reads as the default folder, not as the current directory.
    EXPECT_EQ(AppPreferences(file.open()).saveDirectory(), AppWorkflow::defaultSaveDirectory());
    file.put("captureSaveDirectory", QString("/srv/recordings"));
    // An absolute path is used as stored.
    EXPECT_EQ(AppPreferences(file.open()).saveDirectory(), fs::path("/srv/recordings"));
    // Relative paths and "~" are the home folder's, whatever folder the application started in.
    const fs::path home = QDir::homePath().toStdString();
    file.put("captureSaveDirectory", QString("~/Videos/Clips"));
    EXPECT_EQ(AppPreferences(file.open()).saveDirectory(), home / "Videos/Clips");
    file.put("captureSaveDirectory", QString("Clips"));
    EXPECT_EQ(AppPreferences(file.open()).saveDirectory(), home / "Clips");
}

}  // namespace
}  // namespace tamso
