// The export settings pane over a real settings file and real Recording packages: every control
// writes the settings at once and follows outside changes; the output dimensions and the File
// size section follow the workflow and its export session.
#include "Tamso/Shell/Settings/ExportSettingsPane.h"
#include "Tamso/Shell/Settings/QualitySlider.h"
#include "Tamso/Shell/Settings/SettingsForm.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoCore/tests/FakeExporting.h"
#include "TamsoCore/tests/TestWorkflowClock.h"
#include "TamsoEncode/tests/support/RecordingFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FakeExporting;
using testing::TemporaryDirectory;

// The pane's control labelled `label` in its form (the label is the control's buddy).
template <typename Control>
Control* control(const QWidget& pane, const QString& label) {
    // Only labels with a buddy count, so a heading that shares the text is passed over; a buddy of
    // another type yields null through qobject_cast.
    for (QLabel* title : pane.findChildren<QLabel*>())
        if (title->text() == label && title->buddy()) return qobject_cast<Control*>(title->buddy());
    return nullptr;
}

// The form row that shows `label`, to see whether it is shown.
const QWidget* rowOf(const QWidget& pane, const QString& label) {
    // Unlike control(), any label matches, buddy or not; its parent widget stands for the row, so
    // a hidden row shows up as that parent being hidden to the pane.
    for (QLabel* title : pane.findChildren<QLabel*>())
        if (title->text() == label) return title->parentWidget();
    return nullptr;
}

// Returns the first push button under the pane whose text matches exactly, shown or not, so
// callers test its visibility themselves.
QPushButton* button(const QWidget& pane, const QString& text) {
    for (QPushButton* candidate : pane.findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// isVisibleTo(&pane) asks whether the label would be shown if the pane were, so the checks work on
// a pane that is never put on screen.
bool showsText(const QWidget& pane, const QString& text) {
    for (QLabel* label : pane.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&pane)) return true;
    // False when no label matches or every matching one is hidden.
    return false;
}

// Each test gets fresh settings and share folders, preferences over a new settings file, a test
// clock and a fake exporter; only the recording package is shared by the whole suite.
class ExportSettingsPaneTest : public ::testing::Test {
protected:
    // Builds the Wide recording once for all tests; its 1000 × 600 capture is what the output
    // dimension test reads back.
    static void SetUpTestSuite() {
        packages_ = new TemporaryDirectory;
        testing::FixtureOptions options;
        options.captureRect = Rect(0, 0, 1000, 600);
        options.frameTimes = testing::uniformFrameTimes(2, 10);
        testing::makeRecording(*packages_ / "Wide.tamso", options);
    }
    static void TearDownTestSuite() {
        // Deleting the directory removes the package built in SetUpTestSuite; the pointer is reset
        // so it does not dangle.
        delete packages_;
        packages_ = nullptr;
    }

    // Only the export session factory matters here: it builds each session over the fixture's
    // exporter, share folder, preferences and clock and keeps it in `session` for the test to
    // drive.
    ExportSettingsPaneTest() {
        workflow = AppWorkflow::make(
            nullptr, nullptr, [] { return CaptureCountdown(CaptureCountdown::off); }, nullptr,
            [] { return fs::temp_directory_path(); }, std::nullopt, clock,
            [this](Recording recording) {
                // Reads `exporter` when the workflow opens an export, not when the fixture is
                // built, so a test that replaces the exporter before opening gets the new one.
                session = ExportSession::make(std::move(recording), exporter, fs::path(share.path().toStdString()),
                                              preferences, clock);
                return session;
            },
            nullptr, nullptr);
    }

    // Every call opens its own QSettings over the same file, so the preferences and the test's
    // readers share data only through that file.
    std::shared_ptr<QSettings> openStore() const {
        return std::make_shared<QSettings>(settingsFolder.filePath("settings.ini"), QSettings::IniFormat);
    }

    // The seven settings as another reader of the file finds them.
    nlohmann::json storedSettings() const {
        // A separate reader sees a value only once the preferences' store has put it in the file,
        // which is what writing "at once" means in the tests.
        QSettings reader(settingsFolder.filePath("settings.ini"), QSettings::IniFormat);
        const QByteArray data = reader.value("exportSettings").toByteArray();
        // The settings are one JSON text under exportSettings; a missing key gives a null json,
        // whose size is 0.
        return data.isEmpty() ? nlohmann::json() : nlohmann::json::parse(data.toStdString());
    }

    void openWideRecording() {
        workflow->openExport(*packages_ / "Wide.tamso");
        // A failing ASSERT in a void helper returns only from the helper; the calling test goes on
        // with the failure recorded.
        ASSERT_EQ(workflow->phase().kind(), AppWorkflow::Phase::Case::exporting);
    }

    // Lets the session finish a render whose file has `bytes` bytes.
    void finishExport(std::int64_t bytes) {
        // Drives the fake engine by hand: generate() asks first for an estimate, then for the
        // export, and each request waits until the test resumes it with a result.
        session->generate();
        ASSERT_TRUE(tamso::testing::runEventLoopUntil([&] { return exporter->estimates.size() == 1; }));
        // Answers the estimate with `bytes` and the same output description the export below
        // carries.
        exporter->estimates[0].result.resume(ExportEstimate{bytes, {{1000, 600}, 20, 0.2}});
        ASSERT_TRUE(tamso::testing::runEventLoopUntil([&] { return exporter->exports.size() == 1; }));
        // The export is reported in the format the preferences hold, so the File size section sees
        // the format the case set.
        const ExportFormat format = preferences->format();
        exporter->exports[0].result.resume(Export{"/nonexistent/Tamso-Wide.gif", format, bytes, {{1000, 600}, 20, 0.2}});
        // The render counts as finished once the session offers a shareable export.
        ASSERT_TRUE(tamso::testing::runEventLoopUntil([&] { return session->shareableExport().has_value(); }));
    }

    // inline static lets the pointer be defined in the class; every test of the suite shares it.
    inline static TemporaryDirectory* packages_ = nullptr;
    QTemporaryDir settingsFolder;
    QTemporaryDir share;
    // Members are built in declaration order: settingsFolder comes first, so openStore() finds its
    // folder already made.
    std::shared_ptr<ExportPreferences> preferences = std::make_shared<ExportPreferences>(openStore());
    std::shared_ptr<tamso::testing::TestWorkflowClock> clock = std::make_shared<tamso::testing::TestWorkflowClock>();
    std::shared_ptr<FakeExporting> exporter = std::make_shared<FakeExporting>();
    std::shared_ptr<ExportSession> session;
    // Assigned in the constructor body, after every member above exists, since its session factory
    // captures `this` and reads exporter, share, preferences and clock.
    std::shared_ptr<AppWorkflow> workflow;
};

// Each case changes one control and checks the key it wrote straight after; the final size check
// shows all seven keys were written and nothing else.
TEST_F(ExportSettingsPaneTest, EveryControlWritesTheSettingsFileAtOnce) {
    ExportSettingsPane pane(preferences, workflow);
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* key;
        nlohmann::json stored;
    };
    // The combo box indexes are positions in each list, matched to the stored values beside them;
    // End moves the quality slider to its maximum, 1.0.
    const std::vector<Case> cases = {
        {"generate", [&] { pane.findChild<QCheckBox*>()->click(); }, "automaticallyGenerate", true},
        {"format", [&] { control<QComboBox>(pane, "Format")->setCurrentIndex(1); }, "format", "mp4"},
        {"resolution", [&] { control<QComboBox>(pane, "Resolution")->setCurrentIndex(5); }, "resolution", "original"},
        {"quality", [&] { QTest::keyClick(pane.findChild<QualitySlider*>(), Qt::Key_End); }, "quality", 1.0},
        {"cursor", [&] { control<QComboBox>(pane, "Cursor")->setCurrentIndex(2); }, "cursor", "huge"},
        {"auto-zoom", [&] { control<SettingsSwitch>(pane, "Auto-zoom")->click(); }, "autoZoom", false},
        {"ripples", [&] { control<SettingsSwitch>(pane, "Click ripples")->click(); }, "clickRipples", false},
    };
    for (const Case& change : cases) {
        change.act();
        // value() with a null default makes a missing key compare unequal to every expected value
        // instead of throwing.
        EXPECT_EQ(storedSettings().value(change.key, nlohmann::json()), change.stored) << change.what;
    }
    EXPECT_EQ(storedSettings().size(), 7u);
}

// Two panes over the same preferences stand for the settings tab and a popover; a change through
// one, or straight to the preferences, must reach both.
TEST_F(ExportSettingsPaneTest, ControlsFollowOutsideChangesAndTwoPanesAgree) {
    ExportSettingsPane tab(preferences, workflow);
    ExportSettingsPane popover(preferences, workflow);

    // The popover's slider moves; the tab's follows, continuously.
    auto* popoverSlider = popover.findChild<QualitySlider*>();
    // Slider values are thousandths of the quality: 875 stores 0.875, and the other pane's slider
    // reads back 875.
    for (int value : {120, 640, 875}) {
        popoverSlider->setValue(value);
        EXPECT_DOUBLE_EQ(preferences->quality(), value / 1000.0);
        EXPECT_EQ(tab.findChild<QualitySlider*>()->value(), value);
    }

    // These setters go around every pane, as a change made elsewhere in the app would.
    preferences->setFormat(ExportFormat::webp);
    preferences->setResolution(ExportResolutionChoice::retina);
    preferences->setCursor(CursorTreatment::large);
    preferences->setAutoZoom(false);
    preferences->setAutomaticallyGenerate(true);
    for (const ExportSettingsPane* pane : {&tab, &popover}) {
        EXPECT_EQ(control<QComboBox>(*pane, "Format")->currentText(), "WebP");
        EXPECT_EQ(control<QComboBox>(*pane, "Resolution")->currentText(), "Retina 2×");
        EXPECT_EQ(control<QComboBox>(*pane, "Cursor")->currentText(), "Large");
        EXPECT_FALSE(control<SettingsSwitch>(*pane, "Auto-zoom")->isChecked());
        // Click ripples is not set here, so both panes show its default, which the first test
        // shows is on.
        EXPECT_TRUE(control<SettingsSwitch>(*pane, "Click ripples")->isChecked());
        EXPECT_TRUE(pane->findChild<QCheckBox*>()->isChecked());
    }
}

// The accessible value is the quality as a whole percentage: 0.734 reads 73%, 0.005 rounds up to
// 1%, and 1 reads 100%.
TEST_F(ExportSettingsPaneTest, QualitySliderReadsAsAWholePercentage) {
    ExportSettingsPane pane(preferences, workflow);
    // A fixed US English locale keeps the percent text the same on every machine; the slider is
    // set to it as well.
    pane.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* slider = pane.findChild<QualitySlider*>();
    slider->setLocale(pane.locale());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Quality");
    preferences->setQuality(0.734);
    EXPECT_EQ(accessible->text(QAccessible::Value), "73%");
    EXPECT_EQ(qualityPercentText(0.005, QLocale::c()), "1%");
    EXPECT_EQ(qualityPercentText(1, QLocale::c()), "100%");
}

// Original resolution makes the row show the recording's own size until another resolution choice
// scales it.
TEST_F(ExportSettingsPaneTest, OutputDimensionsShowOnlyWhileExporting) {
    ExportSettingsPane pane(preferences, workflow);
    preferences->setResolution(ExportResolutionChoice::original);
    EXPECT_FALSE(rowOf(pane, "Output dimensions")->isVisibleTo(&pane));

    openWideRecording();
    EXPECT_TRUE(rowOf(pane, "Output dimensions")->isVisibleTo(&pane));
    EXPECT_TRUE(showsText(pane, "1000 × 600"));
    control<QComboBox>(pane, "Resolution")->setCurrentIndex(1);  // 0.5×
    EXPECT_TRUE(showsText(pane, "500 × 300"));

    workflow->closeExport();
    // With the export closed there is no recording to measure, so the row hides again.
    EXPECT_FALSE(rowOf(pane, "Output dimensions")->isVisibleTo(&pane));
}

// The section appears only above 10,000,000 bytes: exactly at the limit it stays hidden, one byte
// over shows it, and the fit offer appears for GIF and MP4 but not WebP.
TEST_F(ExportSettingsPaneTest, FileSizeSectionAppearsOnlyOverTheInlineLimit) {
    struct Case {
        std::int64_t bytes;
        ExportFormat format;
        bool showsSection;
        bool offersFit;
    };
    for (const Case& example : {Case{10'000'000, ExportFormat::gif, false, false},
                                Case{10'000'001, ExportFormat::gif, true, true},
                                Case{10'000'001, ExportFormat::mp4, true, true},
                                Case{10'000'001, ExportFormat::webp, true, false}}) {
        SCOPED_TRACE(example.bytes);
        SCOPED_TRACE(std::string(rawValue(example.format)));
        // A fresh fake per case, so estimates[0] and exports[0] in finishExport are this case's
        // requests; the session factory picks it up when the export opens.
        exporter = std::make_shared<FakeExporting>();
        preferences->setFormat(example.format);
        // Built after the format is set, so each case's pane starts from that format.
        ExportSettingsPane pane(preferences, workflow);
        openWideRecording();
        session->start();
        // Before any render finishes there is no size to compare, so the warning stays hidden.
        EXPECT_FALSE(showsText(pane, "Over GitHub’s 10 MB inline limit"));
        finishExport(example.bytes);
        EXPECT_EQ(showsText(pane, "Over GitHub’s 10 MB inline limit"), example.showsSection);
        QPushButton* fit = button(pane, "Make it fit");
        EXPECT_EQ(fit->isVisibleTo(&pane), example.offersFit);
        if (example.offersFit) {
            fit->click();
            ASSERT_TRUE(tamso::testing::runEventLoopUntil([&] { return exporter->fits.size() == 1; }));
            // The fit request carries the same limit, 10,000,000 bytes.
            EXPECT_EQ(exporter->fits[0].limit, 10'000'000);
        }
        workflow->closeExport();  // the export window closes: no shareable export any more
        EXPECT_FALSE(showsText(pane, "Over GitHub’s 10 MB inline limit"));
        exporter->abandonPending();  // the unanswered fit ends before this engine is replaced
    }
}

// Grainy frames, different in every frame: a GIF of them barely compresses.
void paintNoise(BGRAImage& image, int index, double) {
    // Seeded from the frame index, so frames differ from one another while every run paints the
    // same noise.
    std::mt19937 random(static_cast<unsigned>(index) + 1);
    for (std::uint8_t& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
}

// Renders with the real engine: the noisy frames at full quality must exceed the limit, then Make
// it fit must lower the quality to one the next render keeps within it.
TEST(ExportSettingsPaneEngineTest, MakeItFitSetsTheQualityFoundAndTheNextExportFits) {
    TemporaryDirectory folder;
    testing::FixtureOptions options;
    options.captureRect = Rect(0, 0, 640, 480);
    options.frameTimes = testing::uniformFrameTimes(60, 25);
    options.paint = paintNoise;
    testing::makeRecording(folder / "Grain.tamso", options);

    QTemporaryDir settingsFolder;
    auto preferences = std::make_shared<ExportPreferences>(
        std::make_shared<QSettings>(settingsFolder.filePath("settings.ini"), QSettings::IniFormat));
    // Original resolution and full quality give the largest file, which must be over the limit
    // before a fit is asked for.
    preferences->setResolution(ExportResolutionChoice::original);
    preferences->setQuality(1);
    auto clock = std::make_shared<SystemWorkflowClock>();
    std::shared_ptr<ExportSession> session;
    auto workflow = AppWorkflow::make(
        nullptr, nullptr, [] { return CaptureCountdown(CaptureCountdown::off); }, nullptr,
        [&] { return folder.path(); }, std::nullopt, clock,
        [&](Recording recording) {
            // No exporter given: the session renders with the real engine.
            session = ExportSession::make(std::move(recording), nullptr, folder / "share", preferences, clock);
            return session;
        },
        nullptr, nullptr);
    ExportSettingsPane pane(preferences, workflow);
    workflow->openExport(folder / "Grain.tamso");
    ASSERT_TRUE(session);
    session->start();

    // Allows up to 300000 ms per render; on failure phase().text() explains it, and the byte count
    // falls back to that of an empty Export.
    const auto render = [&] {
        session->generate();
        EXPECT_TRUE(tamso::testing::runEventLoopUntil([&] { return !session->phase().isRendering(); }, 300000));
        EXPECT_EQ(session->phase().kind(), ExportSession::Phase::Case::ready) << session->phase().text();
        return session->shareableExport().value_or(Export{}).bytes;
    };
    const std::int64_t fullQuality = render();
    ASSERT_GT(fullQuality, ExportSettingsPane::inlineByteLimit);
    ASSERT_TRUE(showsText(pane, "Over GitHub’s 10 MB inline limit"));

    button(pane, "Make it fit")->click();
    // The fit search is over once the preferences' quality drops below 1; up to 60000 ms is
    // allowed.
    ASSERT_TRUE(tamso::testing::runEventLoopUntil([&] { return preferences->quality() < 1; }, 60000));
    const double found = preferences->quality();
    // A found quality such as 0.73 gives 73 exactly, so its distance from its own rounding stays
    // within 1e-9.
    EXPECT_NEAR(found * 100, std::round(found * 100), 1e-9) << "the engine answers in steps of 0.01";
    EXPECT_NEAR(pane.findChild<QualitySlider*>()->quality(), found, 0.001);
    // The changed quality abandons the finished export: the warning goes with it.
    EXPECT_FALSE(showsText(pane, "Over GitHub’s 10 MB inline limit"));

    // A second render at the found quality must come in at or under the limit, with the warning
    // still hidden.
    const std::int64_t fitted = render();
    EXPECT_LE(fitted, ExportSettingsPane::inlineByteLimit);
    EXPECT_FALSE(showsText(pane, "Over GitHub’s 10 MB inline limit"));
}

}  // namespace
}  // namespace tamso
