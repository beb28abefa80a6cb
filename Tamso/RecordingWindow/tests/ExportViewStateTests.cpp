// The export window's texts, tints and rules, from plain values.
#include "Tamso/RecordingWindow/ExportViewState.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

using Phase = ExportSession::Phase;

// Builds an export without rendering anything: a made-up path whose extension comes from
// `fileExtension(format)`, a fixed 800 × 450 size, and only the format and byte count varying, so
// the badge and toolbar texts depend on nothing else.
Export exportOf(ExportFormat format, std::int64_t bytes) {
    Export made;
    made.url = "/tmp/Tamso-x." + std::string(fileExtension(format));
    made.format = format;
    made.bytes = bytes;
    made.specification.pixelSize = {800, 450};
    return made;
}

TEST(ExportViewStateTest, StatusBadgeTextAndTintFollowThePhase) {
    // The badge's size text follows the default locale, so English is set first; then 2,345,678
    // bytes reads "2.3 MB" and not "2,3 MB".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // While waiting or rendering, the badge names the preferred format; once ready, it names the
    // export's own format, so an MP4 export under a preferred GIF reads "MP4 · Zero KB". A failure
    // shows only "Export failed", whatever its message. Before any render, `displayed` chooses
    // between "Original" and "Previous export". Rendering at 0.999 shows 99%, not 100%.
    struct Case {
        Phase phase;
        ExportFormat preferred;
        bool displayed;
        StatusBadge expected;
    } cases[] = {
        {Phase::scheduled(), ExportFormat::gif, false, {"GIF \u00B7 Waiting\u2026", StatusTint::active}},
        {Phase::rendering(0.999, std::nullopt), ExportFormat::webp, false,
         {"WEBP \u00B7 Generating 99%", StatusTint::active, true}},
        {Phase::rendering(0, 1234), ExportFormat::mp4, true, {"MP4 \u00B7 Generating 0%", StatusTint::active, true}},
        {Phase::ready(exportOf(ExportFormat::mp4, 0)), ExportFormat::gif, true, {"MP4 \u00B7 Zero KB", StatusTint::ready}},
        {Phase::ready(exportOf(ExportFormat::gif, 2'345'678)), ExportFormat::gif, true,
         {"GIF \u00B7 2.3 MB", StatusTint::ready}},
        {Phase::failed("The recording has no frames.\nSecond line"), ExportFormat::gif, true,
         {"Export failed", StatusTint::failed}},
        {Phase::needsRender(), ExportFormat::gif, false, {"Original", StatusTint::ready}},
        {Phase::needsRender(), ExportFormat::gif, true, {"Previous export", StatusTint::ready}},
    };
    for (const Case& c : cases) EXPECT_EQ(statusBadge(c.phase, c.preferred, c.displayed), c.expected) << c.expected.text.toStdString();
    // Puts back the C locale so later tests in the same run do not inherit English defaults.
    QLocale::setDefault(QLocale::c());
}

TEST(ExportViewStateTest, NumbersFollowTheLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Sizes use decimal units and switch unit before a rounded value would reach 1000. So 999,999
    // bytes reads "1 MB", not "1000 KB". 1,250,000 reads "1.3 MB", and 1,234,567,890 keeps two
    // decimals as "1.23 GB". One byte is singular and zero reads "Zero KB".
    struct Size {
        std::int64_t bytes;
        const char* english;
    } sizes[] = {{0, "Zero KB"},           {1, "1 byte"},         {999, "999 bytes"},       {1'000, "1 KB"},
                 {12'345, "12 KB"},        {999'999, "1 MB"},     {1'000'000, "1 MB"},      {1'250'000, "1.3 MB"},
                 {10'000'001, "10 MB"},    {1'234'567'890, "1.23 GB"}};
    for (const Size& size : sizes) EXPECT_EQ(fileSizeText(size.bytes, english).toStdString(), size.english);
    EXPECT_EQ(fileSizeText(1'250'000, german), "1,3 MB");

    // One decimal, rounded, so 4.26 becomes 4.3, with the locale's decimal separator.
    EXPECT_EQ(durationText(4.26, english), "4.3s");
    EXPECT_EQ(durationText(4.26, german), "4,3s");
    EXPECT_EQ(durationAccessibleText(4.26, english), "4.3 seconds");
    EXPECT_EQ(percentText(0.5, english), "50%");
    // The fraction is dropped, not rounded: 800.9 shows as 800.
    EXPECT_EQ(dimensionsText({800.9, 450}), "800 \u00D7 450");
    EXPECT_EQ(dimensionsAccessibleText({800, 450}), "800 by 450 pixels");
}

TEST(ExportViewStateTest, PreviewScaleRelatesTheViewportToExportPixels) {
    EXPECT_DOUBLE_EQ(previewScale({800, 450}, {400, 300}, 2), 1.0);  // min(0.5, 0.667) × 2
    EXPECT_EQ(percentText(previewScale({800, 450}, {400, 300}, 2), QLocale::c()), "100%");
    // Height limits here: min(1000 / 1000, 200 / 500) = 0.4, times a device pixel ratio of 1.
    EXPECT_DOUBLE_EQ(previewScale({1000, 500}, {1000, 200}, 1), 0.4);
}

TEST(ExportViewStateTest, PlaybackRules) {
    const std::optional<ExportFormat> gif = ExportFormat::gif, mp4 = ExportFormat::mp4, none;
    struct Case {
        std::optional<bool> requested;
        bool reduceMotion;
        std::optional<ExportFormat> displayed;
        bool playAnimatedImages;
        bool expected;
    } cases[] = {
        {std::nullopt, false, gif, true, true},    // animated images play by default
        {std::nullopt, false, gif, false, false},  // unless the desktop asks not to
        {std::nullopt, false, mp4, false, true},   // a video plays regardless
        {std::nullopt, true, mp4, true, false},    // nothing plays by default under reduce motion
        {std::nullopt, true, gif, true, false},
        {true, true, gif, false, true},            // the user's choice wins
        {false, false, mp4, true, false},
        {std::nullopt, false, none, true, true},
    };
    // The last case shows that with nothing displayed and no request, the result is playing.
    for (const Case& c : cases)
        EXPECT_EQ(isPlaying(c.requested, c.reduceMotion, c.displayed, c.playAnimatedImages), c.expected);
}

TEST(ExportViewStateTest, ToolbarStaysWhileAnythingHoldsIt) {
    // The one state where auto-hide applies: the toolbar is not visible and there is something to
    // share.
    ToolbarHolds hidden{.toolbarVisible = false, .hasShareableExport = true};
    EXPECT_FALSE(isToolbarShown(hidden));
    EXPECT_TRUE(autoHideApplies(hidden));
    // Each hold is set alone on a copy through a member pointer. Any single one keeps the toolbar
    // shown and stops auto-hide.
    for (bool ToolbarHolds::*hold : {&ToolbarHolds::toolbarHovered, &ToolbarHolds::showsExportSettings,
                                     &ToolbarHolds::toolbarHasKeyboardFocus, &ToolbarHolds::voiceOver}) {
        ToolbarHolds held = hidden;
        held.*hold = true;
        EXPECT_TRUE(isToolbarShown(held));
        EXPECT_FALSE(autoHideApplies(held));
    }
    // Having nothing to share also keeps the toolbar up.
    ToolbarHolds nothingToShare = hidden;
    nothingToShare.hasShareableExport = false;
    EXPECT_TRUE(isToolbarShown(nothingToShare));
    EXPECT_FALSE(autoHideApplies(nothingToShare));
}

// Flattens a toolbar into one comparable list: a divider becomes "|" and a disabled button gets "
// (off)" after its title.
QStringList titles(const std::vector<ToolbarButton>& buttons) {
    QStringList list;
    for (const ToolbarButton& button : buttons)
        list << (button.command == ToolbarCommand::divider ? QStringLiteral("|")
                                                           : button.title + (button.enabled ? "" : " (off)"));
    return list;
}

TEST(ExportViewStateTest, ToolbarButtonsByPhase) {
    // Nothing generated yet: Save, Copy and Reveal dimmed with their "Generate an export" help.
    auto fresh = toolbarButtons({.phase = Phase::needsRender()});
    EXPECT_EQ(titles(fresh), (QStringList{"Close preview", "|", "Save export\u2026 (off)", "Copy export (off)",
                                          "Reveal export (off)", "|", "Export settings"}));
    // Indexes 2 to 4 are Save, Copy and Reveal, after Close and the first divider.
    EXPECT_EQ(fresh[2].help, "Generate an export to save it");
    EXPECT_EQ(fresh[3].help, "Generate an export to copy it");
    EXPECT_EQ(fresh[4].help, "Generate an export to reveal it");

    // Rendering after an export: play/pause for the previous one and Cancel generation.
    auto rendering = toolbarButtons({.phase = Phase::rendering(0.3, std::nullopt), .hasDisplayedExport = true,
                                     .isPlaying = true});
    // During rendering, Save, Copy and Reveal are gone. Index 2 is the play toggle, reading "Pause
    // preview" because `isPlaying` is true, and Cancel follows it.
    EXPECT_EQ(titles(rendering),
              (QStringList{"Close preview", "|", "Pause preview", "Cancel generation", "|", "Export settings"}));
    EXPECT_EQ(rendering[2].help, "Pause preview (Space)");
    EXPECT_EQ(rendering[3].shortcut, QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(rendering[3].help, "Stop generating this version (Esc)");
    // Without a displayed export there is no play toggle, so Cancel moves up to index 2.
    EXPECT_EQ(titles(toolbarButtons({.phase = Phase::scheduled()}))[2], "Cancel generation");

    // Ready: everything enabled; the copy button turns into "Copied".
    const Export made = exportOf(ExportFormat::gif, 10);
    ToolbarInputs ready{.phase = Phase::ready(made), .hasDisplayedExport = true, .hasShareableExport = true};
    auto buttons = toolbarButtons(ready);
    // `isPlaying` is left false, so the toggle offers "Play preview" with the `play.fill` symbol.
    EXPECT_EQ(titles(buttons), (QStringList{"Close preview", "|", "Play preview", "Save export\u2026", "Copy export",
                                            "Reveal export", "|", "Export settings"}));
    EXPECT_EQ(buttons[2].symbol, "play.fill");
    EXPECT_EQ(buttons[3].help, "Save export\u2026 (Ctrl+S)");
    EXPECT_EQ(buttons[4].help, "Copy export (Ctrl+C)");
    EXPECT_EQ(buttons[5].help, "Show exported file in the file manager");
    EXPECT_EQ(buttons[0].shortcut, QKeySequence(Qt::CTRL | Qt::Key_W));
    ready.didCopy = true;
    // Setting `didCopy` changes only the copy button's title, symbol and help.
    buttons = toolbarButtons(ready);
    EXPECT_EQ(buttons[4].title, "Copied");
    EXPECT_EQ(buttons[4].symbol, "checkmark");
    EXPECT_EQ(buttons[4].help, "Copied to clipboard");

    // The quick settings open: selected, and no button keeps a shortcut.
    ready.showsExportSettings = true;
    // With the quick settings open, the last button (Export settings) is selected, and every
    // shortcut is cleared, including the Ctrl+W on Close checked above.
    buttons = toolbarButtons(ready);
    EXPECT_TRUE(buttons.back().selected);
    for (const ToolbarButton& button : buttons) EXPECT_TRUE(button.shortcut.isEmpty()) << button.title.toStdString();
}

}  // namespace
}  // namespace tamso
