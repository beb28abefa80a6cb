/*
 * Turns an export session's phase, the user's preferences and the window's state into plain values
 * the export window shows: the status badge, file size, zoom, dimension and duration texts,
 * whether the preview plays, whether the toolbar stays up, and the toolbar's buttons. Each
 * function reads only its arguments, apart from the default locale `statusBadge` uses for the
 * ready size, so callers recompute a value whenever an input changes.
 */
#include "Tamso/RecordingWindow/ExportViewState.h"

#include <algorithm>
#include <cmath>

namespace tamso {

namespace {

using Case = ExportSession::Phase::Case;

// Joins the format title to the status text in the rendering, ready and scheduled badges.
const QString separator = QStringLiteral(" \u00B7 ");

// `toolbarButtons` uses this to put Cancel generation where Save, Copy and Reveal would stand.
bool isPending(const ExportSession::Phase& phase) {
    return phase.kind() == Case::rendering || phase.kind() == Case::scheduled;
}

}  // namespace

QString formatTitle(ExportFormat format) { return QString::fromUtf8(rawValue(format).data()).toUpper(); }

StatusBadge statusBadge(const ExportSession::Phase& phase, ExportFormat preferredFormat, bool hasDisplayedExport) {
    switch (phase.kind()) {
    case Case::rendering: {
        // Clamping first keeps odd fractions within 0 to 100, and the cast truncates, so 0.456
        // reads "45%" and 0.999 reads "99%".
        const int percent = static_cast<int>(std::clamp(phase.fraction(), 0.0, 1.0) * 100);
        return {formatTitle(preferredFormat) + separator + QStringLiteral("Generating %1%").arg(percent),
                StatusTint::active, true};
    }
    case Case::ready:
        // The ready badge names the export's own format and size, not the preferred format.
        return {formatTitle(phase.readyExport()->format) + separator + fileSizeText(phase.readyExport()->bytes, QLocale()),
                StatusTint::ready};
    case Case::failed:
        return {QStringLiteral("Export failed"), StatusTint::failed};
    case Case::needsRender:
        // The text depends only on whether an earlier export is still on display.
        return {hasDisplayedExport ? QStringLiteral("Previous export") : QStringLiteral("Original"), StatusTint::ready};
    case Case::scheduled:
        return {formatTitle(preferredFormat) + separator + QStringLiteral("Waiting\u2026"), StatusTint::active};
    }
    // Reached only for a kind none of the cases names: empty text, ready tint, no spinner.
    return {};
}

QString fileSizeText(std::int64_t bytes, const QLocale& locale) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    if (bytes == 1) return QStringLiteral("1 byte");
    // Below 1000 the count is shown whole, grouped as the locale groups digits.
    if (bytes < 1000) return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes");
    struct Unit {
        double size;
        const char* name;
        int decimals;
    };
    // Larger units keep more digits, so a size never reads as a rounder number than it is.
    static constexpr Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}, {1e15, "PB", 2}};
    const Unit* unit = &units[0];
    // The units ascend, so the last one the byte count reaches wins: 1,234,567 bytes picks MB.
    for (const Unit& candidate : units)
        if (static_cast<double>(bytes) >= candidate.size) unit = &candidate;
    double value = static_cast<double>(bytes) / unit->size;
    const double step = std::pow(10.0, unit->decimals);
    // Rounds to the unit's decimals: 1,234,567 / 1e6 = 1.234567, times 10, rounded and divided,
    // gives 1.2.
    value = std::round(value * step) / step;
    // 999,999 bytes rounds up to 1,000 KB: show it in the next unit instead.
    if (value >= 1000 && unit + 1 < std::end(units)) {
        ++unit;
        // Recomputed from the raw bytes so the new unit's own decimals apply: 999,999 bytes gives
        // 1.0 MB, shown "1 MB". The bound check keeps PB the last unit.
        value = std::round(static_cast<double>(bytes) / unit->size * std::pow(10.0, unit->decimals)) /
                std::pow(10.0, unit->decimals);
    }
    QString number = locale.toString(value, 'f', unit->decimals);
    // Trailing zeros after the decimal point say nothing ("1.0 MB" reads "1 MB").
    if (unit->decimals > 0) {
        const QString point = locale.decimalPoint();
        while (number.endsWith(locale.zeroDigit()) && number.contains(point)) number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(unit->name);
}

double previewScale(Size pixelSize, QSizeF viewportSize, double displayScale) {
    // A zero or negative export size gives 0 rather than dividing by it.
    if (pixelSize.width <= 0 || pixelSize.height <= 0) return 0;
    // The smaller ratio fits the whole export in the viewport: 1600×900 in 800×600 gives min(0.5,
    // 0.667) = 0.5, times a display scale of 2, so 1.0.
    return std::min(viewportSize.width() / pixelSize.width, viewportSize.height() / pixelSize.height) * displayScale;
}

QString percentText(double scale, const QLocale& locale) {
    // A non-finite scale reads "0%".
    const double percent = std::isfinite(scale) ? std::round(scale * 100) : 0;
    return locale.toString(percent, 'f', 0) + locale.percent();
}

QString dimensionsText(Size pixelSize) {
    // Fractional pixels are dropped, not rounded.
    return QStringLiteral("%1 \u00D7 %2")
        .arg(static_cast<qlonglong>(std::trunc(pixelSize.width)))
        .arg(static_cast<qlonglong>(std::trunc(pixelSize.height)));
}

QString dimensionsAccessibleText(Size pixelSize) {
    return QStringLiteral("%1 by %2 pixels")
        .arg(static_cast<qlonglong>(std::trunc(pixelSize.width)))
        .arg(static_cast<qlonglong>(std::trunc(pixelSize.height)));
}

QString durationText(double seconds, const QLocale& locale) { return locale.toString(seconds, 'f', 1) + QLatin1Char('s'); }

QString durationAccessibleText(double seconds, const QLocale& locale) {
    return locale.toString(seconds, 'f', 1) + QStringLiteral(" seconds");
}

// Windows narrower than 480 lift the badges 64; wider ones not at all.
double bottomBadgeLift(double viewportWidth) { return viewportWidth < 480 ? 64 : 0; }

bool isPlaying(std::optional<bool> requestedPlayback, bool reduceMotion, std::optional<ExportFormat> displayedFormat,
               bool playAnimatedImages) {
    // The user's explicit choice is checked first, so it overrides reduce motion.
    if (requestedPlayback) return *requestedPlayback;
    if (reduceMotion) return false;
    // With no displayed format the comparison is false and the desktop setting decides.
    if (displayedFormat == ExportFormat::mp4) return true;
    return playAnimatedImages;
}

bool isToolbarShown(const ToolbarHolds& holds) {
    // Any single hold keeps the toolbar shown, so a cleared `toolbarVisible` hides it only when
    // every other hold is off.
    return holds.toolbarVisible || !holds.hasShareableExport || holds.toolbarHovered || holds.showsExportSettings ||
           holds.toolbarHasKeyboardFocus || holds.voiceOver;
}

bool autoHideApplies(const ToolbarHolds& holds) {
    // Unlike `isToolbarShown`, this ignores `toolbarVisible`: it tells whether the timer may hide
    // the toolbar, not whether it is hidden now.
    return holds.hasShareableExport && !holds.toolbarHovered && !holds.showsExportSettings &&
           !holds.toolbarHasKeyboardFocus && !holds.voiceOver;
}

std::vector<ToolbarButton> toolbarButtons(const ToolbarInputs& inputs) {
    // Clears every shortcut while the quick settings are open.
    const auto shortcut = [&](QKeySequence sequence) {
        return inputs.showsExportSettings ? QKeySequence() : sequence;
    };
    const bool shareable = inputs.hasShareableExport;
    std::vector<ToolbarButton> buttons;
    buttons.push_back({ToolbarCommand::close, QStringLiteral("Close preview"), QStringLiteral("xmark"),
                       QStringLiteral("Close preview (Ctrl+W)"), shortcut(QKeySequence(Qt::CTRL | Qt::Key_W))});
    // A default button is a divider.
    buttons.push_back({});
    // Play/Pause appears only with a displayed export, its title and symbol following `isPlaying`.
    if (inputs.hasDisplayedExport) {
        if (inputs.isPlaying)
            buttons.push_back({ToolbarCommand::playPause, QStringLiteral("Pause preview"), QStringLiteral("pause.fill"),
                               QStringLiteral("Pause preview (Space)"), shortcut(QKeySequence(Qt::Key_Space))});
        else
            buttons.push_back({ToolbarCommand::playPause, QStringLiteral("Play preview"), QStringLiteral("play.fill"),
                               QStringLiteral("Play preview (Space)"), shortcut(QKeySequence(Qt::Key_Space))});
    }
    if (isPending(inputs.phase)) {
        buttons.push_back({ToolbarCommand::cancelGeneration, QStringLiteral("Cancel generation"),
                           QStringLiteral("stop.fill"), QStringLiteral("Stop generating this version (Esc)"),
                           shortcut(QKeySequence(Qt::Key_Escape))});
    } else {
        buttons.push_back({ToolbarCommand::save, QStringLiteral("Save export\u2026"),
                           QStringLiteral("square.and.arrow.down"),
                           shareable ? QStringLiteral("Save export\u2026 (Ctrl+S)")
                                     : QStringLiteral("Generate an export to save it"),
                           shortcut(QKeySequence(Qt::CTRL | Qt::Key_S)), shareable});
        QString copyHelp = QStringLiteral("Generate an export to copy it");
        // Without a shareable export the help explains why Copy is disabled; with one it confirms
        // a copy or names the shortcut.
        if (shareable) copyHelp = inputs.didCopy ? QStringLiteral("Copied to clipboard") : QStringLiteral("Copy export (Ctrl+C)");
        buttons.push_back({ToolbarCommand::copy, inputs.didCopy ? QStringLiteral("Copied") : QStringLiteral("Copy export"),
                           inputs.didCopy ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), copyHelp,
                           QKeySequence(), shareable});
        buttons.push_back({ToolbarCommand::reveal, QStringLiteral("Reveal export"), QStringLiteral("folder"),
                           shareable ? QStringLiteral("Show exported file in the file manager")
                                     : QStringLiteral("Generate an export to reveal it"),
                           QKeySequence(), shareable});
    }
    buttons.push_back({});
    // Always enabled, and selected while the quick settings are open.
    buttons.push_back({ToolbarCommand::exportSettings, QStringLiteral("Export settings"),
                       QStringLiteral("slider.horizontal.3"), QStringLiteral("Quick export settings"), QKeySequence(),
                       true, inputs.showsExportSettings});
    return buttons;
}

}  // namespace tamso
