// Export settings over a real settings file: loading, the legacy format key, the setter rules,
// what is written when, and the resolution choices.
#include "TamsoCore/Export/ExportPreferences.h"

#include <QSettings>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamso {
namespace {

using Json = nlohmann::json;
using Resolution = ExportPreferences::Resolution;

// Every field differs from its default (gif, compact, 0.5, actual, true, true, false), so a test
// that reads these back can tell a loaded value from a fallback.
constexpr const char* validSettings =
    R"({"format":"webp","resolution":"retina","quality":0.25,"cursor":"huge","autoZoom":false,)"
    R"("clickRipples":false,"automaticallyGenerate":true})";

// Each test gets its own temporary directory, and every helper opens the same settings.ini in it,
// so values seeded, stored and reread all meet in one file that goes away with the test.
class ExportPreferencesTest : public ::testing::Test {
protected:
    // Opens a new settings object over the test's file, shared because ExportPreferences takes its
    // store as a shared pointer; calling it again after a sync gives a second reader of the same
    // file.
    std::shared_ptr<QSettings> openStore() const {
        return std::make_shared<QSettings>(directory_.filePath("settings.ini"), QSettings::IniFormat);
    }

    // Writes raw values into the store file, as an earlier run would have left them.
    void seed(const char* key, const QVariant& value) const {
        // A separate settings object that is synced and dropped before the preferences open
        // theirs, so the values are already in the file when the preferences read it.
        QSettings settings(directory_.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

    // The "exportSettings" bytes as another reader of the file sees them.
    std::optional<QByteArray> storedSettings() const {
        QSettings settings(directory_.filePath("settings.ini"), QSettings::IniFormat);
        // An absent key gives an invalid QVariant, reported as nullopt so a test can tell "never
        // written" from any stored bytes.
        const QVariant value = settings.value("exportSettings");
        if (!value.isValid()) return std::nullopt;
        return value.toByteArray();
    }

    QTemporaryDir directory_;
};

// Only the capture width matters to the resolution choices; the height is fixed at 600 and the
// origin at zero.
Recording recordingOfWidth(double pointWidth) {
    Recording recording;
    recording.events.captureRect = Rect(0, 0, pointWidth, 600);
    return recording;
}

// Reading the defaults must leave the file untouched: after a sync the store still has no keys at
// all, so nothing is written until a setter makes a change.
TEST_F(ExportPreferencesTest, EmptyStoreGivesTheDefaultsAndWritesNothing) {
    auto store = openStore();
    ExportPreferences preferences(store);
    EXPECT_EQ(preferences.format(), ExportFormat::gif);
    EXPECT_EQ(preferences.resolution(), Resolution::compact);
    EXPECT_EQ(preferences.quality(), 0.5);
    EXPECT_EQ(preferences.cursor(), CursorTreatment::actual);
    EXPECT_TRUE(preferences.autoZoom());
    EXPECT_TRUE(preferences.clickRipples());
    EXPECT_FALSE(preferences.automaticallyGenerate());
    store->sync();
    EXPECT_TRUE(store->allKeys().isEmpty());
}

// The legacy "exportFormat" key holds mp4, yet the format comes out as webp: once "exportSettings"
// is readable, the legacy key plays no part.
TEST_F(ExportPreferencesTest, ValidStoredSettingsAreLoadedAndTheLegacyFormatIgnored) {
    seed("exportSettings", QByteArray(validSettings));
    seed("exportFormat", QString("mp4"));
    ExportPreferences preferences(openStore());
    EXPECT_EQ(preferences.format(), ExportFormat::webp);
    EXPECT_EQ(preferences.resolution(), Resolution::retina);
    EXPECT_EQ(preferences.quality(), 0.25);
    EXPECT_EQ(preferences.cursor(), CursorTreatment::huge);
    EXPECT_FALSE(preferences.autoZoom());
    EXPECT_FALSE(preferences.clickRipples());
    EXPECT_TRUE(preferences.automaticallyGenerate());
}

// Each variant spoils one thing: a missing key, an unknown format, 1 where a bool belongs, quality
// as text, broken JSON, an array, or text instead of bytes. The whole blob is then rejected, not
// just the bad field: resolution and quality fall back to their defaults, and the format comes
// from the legacy key.
TEST_F(ExportPreferencesTest, UnreadableSettingsFallBackToDefaultsWithTheLegacyFormat) {
    Json missingKey = Json::parse(validSettings);
    missingKey.erase("cursor");
    Json unknownFormat = Json::parse(validSettings);
    unknownFormat["format"] = "png";
    Json numericBool = Json::parse(validSettings);
    numericBool["autoZoom"] = 1;
    Json textQuality = Json::parse(validSettings);
    textQuality["quality"] = "0.5";
    const QVariant unreadable[] = {
        QByteArray::fromStdString(missingKey.dump()), QByteArray::fromStdString(unknownFormat.dump()),
        QByteArray::fromStdString(numericBool.dump()), QByteArray::fromStdString(textQuality.dump()),
        QByteArray("{not json"), QByteArray("[]"),
        QString(validSettings),  // text, not bytes
    };
    // A fresh directory for each value keeps one case's file from leaking into the next.
    for (const QVariant& value : unreadable) {
        QTemporaryDir directory;
        QSettings seedStore(directory.filePath("settings.ini"), QSettings::IniFormat);
        seedStore.setValue("exportSettings", value);
        seedStore.setValue("exportFormat", QString("mp4"));
        seedStore.sync();
        auto store = std::make_shared<QSettings>(directory.filePath("settings.ini"), QSettings::IniFormat);
        ExportPreferences preferences(store);
        EXPECT_EQ(preferences.format(), ExportFormat::mp4) << value.toString().toStdString();
        EXPECT_EQ(preferences.resolution(), Resolution::compact);
        EXPECT_EQ(preferences.quality(), 0.5);
        // Loading never rewrites or removes what it could not read; the stored value is compared
        // exactly, whether bytes or text.
        EXPECT_EQ(store->value("exportSettings"), value) << "unreadable data stays until the next change";
    }
}

// The legacy value must match a format name exactly: different case ("MP4"), an unknown name, an
// empty string and a leading space all leave the default gif.
TEST_F(ExportPreferencesTest, LegacyFormatMustNameAFormatExactly) {
    for (const char* legacy : {"MP4", "png", "", " webp"}) {
        QTemporaryDir directory;
        QSettings seedStore(directory.filePath("settings.ini"), QSettings::IniFormat);
        seedStore.setValue("exportFormat", QString(legacy));
        seedStore.sync();
        ExportPreferences preferences(
            std::make_shared<QSettings>(directory.filePath("settings.ini"), QSettings::IniFormat));
        EXPECT_EQ(preferences.format(), ExportFormat::gif) << legacy;
    }
}

// Counts everything an assignment sets off.
struct ChangeCounter {
    // Calls of the hook installed with setDidChange.
    int didChange = 0;
    // Emissions of the Qt changed signal; each effective change is expected to bump both counters
    // once.
    int notifications = 0;
    // The lambdas capture this, so the counter must still exist whenever a later setter runs;
    // setting the hook here replaces any hook set before.
    void attach(ExportPreferences& preferences) {
        preferences.setDidChange([this] { ++didChange; });
        QObject::connect(&preferences, &ExportPreferences::changed, [this] { ++notifications; });
    }
};

TEST_F(ExportPreferencesTest, QualitySetterLimitsAndRepairsItsValue) {
    const struct {
        double assigned;
        double stored;
    } cases[] = {{1.7, 1}, {-0.2, 0}, {INFINITY, 0.5}, {-INFINITY, 0.5}, {NAN, 0.5}, {0.75, 0.75}, {1, 1}};
    for (const auto& c : cases) {
        QTemporaryDir directory;
        auto store = std::make_shared<QSettings>(directory.filePath("settings.ini"), QSettings::IniFormat);
        ExportPreferences preferences(store);
        preferences.setQuality(0.3);
        ChangeCounter counter;
        counter.attach(preferences);
        preferences.setQuality(c.assigned);
        EXPECT_EQ(preferences.quality(), c.stored) << c.assigned;
        EXPECT_EQ(counter.didChange, 1) << c.assigned;
        EXPECT_EQ(counter.notifications, 1) << c.assigned;
        // The stored JSON holds the limited value, not the one assigned: 1.7 is written as 1.
        const Json stored = Json::parse(store->value("exportSettings").toByteArray().toStdString());
        EXPECT_EQ(stored["quality"].get<double>(), c.stored) << c.assigned;
    }
}

// Every setter is given the value it already holds; the spaced JSON would come back compact after
// any re-encoding, so byte-equal storage proves nothing was written.
TEST_F(ExportPreferencesTest, AssigningTheCurrentValueWritesAndCallsNothing) {
    // Spaced-out JSON: any write would re-encode it compactly.
    const QByteArray spaced = R"({ "format" : "gif", "resolution" : "compact", "quality" : 0.5, "cursor" : "actual",
        "autoZoom" : true, "clickRipples" : true, "automaticallyGenerate" : false })";
    seed("exportSettings", spaced);
    ExportPreferences preferences(openStore());
    ChangeCounter counter;
    counter.attach(preferences);
    preferences.setQuality(0.5);
    preferences.setFormat(ExportFormat::gif);
    preferences.setResolution(Resolution::compact);
    preferences.setCursor(CursorTreatment::actual);
    preferences.setAutoZoom(true);
    preferences.setClickRipples(true);
    preferences.setAutomaticallyGenerate(false);
    EXPECT_EQ(counter.didChange, 0);
    EXPECT_EQ(counter.notifications, 0);
    EXPECT_EQ(storedSettings(), spaced);
}

// With no "exportSettings" yet, the format comes from the legacy webp. The first effective change
// writes all seven fields in one JSON object, that legacy format among them, and calls the hook
// and the signal once.
TEST_F(ExportPreferencesTest, AnEffectiveChangeWritesAllSevenKeysOnceAndCallsTheHookOnce) {
    seed("exportFormat", QString("webp"));
    auto store = openStore();
    ExportPreferences preferences(store);
    ChangeCounter counter;
    counter.attach(preferences);
    preferences.setAutomaticallyGenerate(true);
    EXPECT_EQ(counter.didChange, 1);
    EXPECT_EQ(counter.notifications, 1);
    // Synced so that the reader opened by storedSettings and the reloaded preferences see the
    // write in the file.
    store->sync();

    const auto stored = storedSettings();
    ASSERT_TRUE(stored);
    const Json json = Json::parse(stored->toStdString());
    EXPECT_EQ(json, Json::parse(R"({"format":"webp","resolution":"compact","quality":0.5,"cursor":"actual",
                                   "autoZoom":true,"clickRipples":true,"automaticallyGenerate":true})"))
        << "the legacy format is persisted with the first change";

    // A second instance over the same file reads back both the changed field and the carried-over
    // format.
    ExportPreferences reloaded(openStore());
    EXPECT_TRUE(reloaded.automaticallyGenerate());
    EXPECT_EQ(reloaded.format(), ExportFormat::webp);
}

// Each of the five assignments differs from its default, so the hook runs five times; the reload
// checks that each field reached the file.
TEST_F(ExportPreferencesTest, EverySetterStoresItsValue) {
    auto store = openStore();
    ExportPreferences preferences(store);
    ChangeCounter counter;
    counter.attach(preferences);
    preferences.setFormat(ExportFormat::mp4);
    preferences.setResolution(Resolution::oneAndHalf);
    preferences.setCursor(CursorTreatment::large);
    preferences.setAutoZoom(false);
    preferences.setClickRipples(false);
    EXPECT_EQ(counter.didChange, 5);
    store->sync();
    ExportPreferences reloaded(openStore());
    EXPECT_EQ(reloaded.format(), ExportFormat::mp4);
    EXPECT_EQ(reloaded.resolution(), Resolution::oneAndHalf);
    EXPECT_EQ(reloaded.cursor(), CursorTreatment::large);
    EXPECT_FALSE(reloaded.autoZoom());
    EXPECT_FALSE(reloaded.clickRipples());
}

// With a null store, setters still change the in-memory values and call the hook; there is simply
// nowhere to write.
TEST(ExportPreferencesWithoutStoreTest, SettersStillChangeAndCallTheHook) {
    ExportPreferences preferences(nullptr);
    int calls = 0;
    preferences.setDidChange([&] { ++calls; });
    preferences.setFormat(ExportFormat::webp);
    preferences.setQuality(0.9);
    EXPECT_EQ(preferences.format(), ExportFormat::webp);
    EXPECT_EQ(preferences.quality(), 0.9);
    EXPECT_EQ(calls, 2);
}

// After the test drops its own reference, the closure holds the only owner of the int, so the
// pointer expires exactly when setDidChange lets go of the old hook.
TEST(ExportPreferencesWithoutStoreTest, ANewHookReplacesAndReleasesTheOldOne) {
    ExportPreferences preferences(nullptr);
    auto firstSession = std::make_shared<int>(0);
    preferences.setDidChange([session = firstSession] { ++*session; });
    std::weak_ptr<int> watch = firstSession;
    firstSession.reset();
    int secondCalls = 0;
    preferences.setDidChange([&] { ++secondCalls; });
    EXPECT_TRUE(watch.expired());
    preferences.setAutoZoom(false);
    EXPECT_EQ(secondCalls, 1);

    // A hook may install its successor while it runs.
    int successorCalls = 0;
    // The outer hook replaces itself while running. setAutoZoom(true) is a change from false and
    // runs the outer hook, which installs the successor; setAutoZoom(false) then runs only the
    // successor, giving one call.
    preferences.setDidChange([&] { preferences.setDidChange([&] { ++successorCalls; }); });
    preferences.setAutoZoom(true);
    preferences.setAutoZoom(false);
    EXPECT_EQ(successorCalls, 1);
}

// A stored quality of 3 is loaded as is, but the intent limits it to 1. Retina doubles the
// 1000-point capture width to 2000 pixels.
TEST_F(ExportPreferencesTest, StoredQualityIsKeptAsIsAndLimitedInTheIntent) {
    Json settings = Json::parse(validSettings);
    settings["quality"] = 3;
    seed("exportSettings", QByteArray::fromStdString(settings.dump()));
    ExportPreferences preferences(openStore());
    EXPECT_EQ(preferences.quality(), 3);
    const ExportIntent intent = preferences.intent(recordingOfWidth(1000));
    EXPECT_EQ(intent, ExportIntent(ExportFormat::webp, 1, false, CursorTreatment::huge, ExportResolution::width(2000),
                                   false));
}

TEST(ExportResolutionChoiceTest, CasesTitlesAndRawValues) {
    const struct {
        Resolution choice;
        const char* raw;
        const char* title;
    } cases[] = {{Resolution::compact, "compact", "800 pixels wide"}, {Resolution::half, "half", "0.5×"},
                 {Resolution::standard, "standard", "Standard 1×"},   {Resolution::oneAndHalf, "oneAndHalf", "1.5×"},
                 {Resolution::retina, "retina", "Retina 2×"},         {Resolution::original, "original", "Original"}};
    // Asserted first so the loop below can index both arrays up to six without running past
    // allCases.
    ASSERT_EQ(Resolution::allCases.size(), 6u);
    for (std::size_t index = 0; index < 6; ++index) {
        EXPECT_EQ(Resolution::allCases[index], cases[index].choice);
        EXPECT_EQ(cases[index].choice.rawValue(), cases[index].raw);
        EXPECT_EQ(cases[index].choice.title(), cases[index].title);
        // The round trip goes through the raw name; "Compact" shows the lookup is case-sensitive
        // and gives nullopt for a miss.
        EXPECT_EQ(Resolution::fromRawValue(cases[index].raw), cases[index].choice);
    }
    EXPECT_EQ(Resolution::fromRawValue("Compact"), std::nullopt);
}

// Worked widths: half of 999 is 499.5 and gives 499; standard 1440.7 gives 1440; 1.5 × 1001 is
// 1501.5 and gives 1501; retina 1512 gives 3024. Compact gives 800 whatever the capture, even up
// from 400. Widths far too large (1e300, or 9.3e18, past the largest signed 64-bit integer) give
// original instead of a pixel width.
TEST(ExportResolutionChoiceTest, OutputForARecording) {
    const struct {
        Resolution choice;
        double pointWidth;
        ExportResolution output;
    } cases[] = {
        {Resolution::half, 999, ExportResolution::width(499)},
        {Resolution::compact, 400, ExportResolution::width(800)},
        {Resolution::standard, 1440.7, ExportResolution::width(1440)},
        {Resolution::oneAndHalf, 1001, ExportResolution::width(1501)},
        {Resolution::retina, 1512, ExportResolution::width(3024)},
        {Resolution::original, 1512, ExportResolution::original()},
        {Resolution::retina, 1e300, ExportResolution::original()},
        {Resolution::standard, 9.3e18, ExportResolution::original()},
    };
    // The message names the choice and width, since several cases share a choice.
    for (const auto& c : cases)
        EXPECT_EQ(c.choice.output(recordingOfWidth(c.pointWidth)), c.output) << c.choice.rawValue() << " " << c.pointWidth;
}

}  // namespace
}  // namespace tamso
