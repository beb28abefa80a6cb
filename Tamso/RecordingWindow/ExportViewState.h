#pragma once

#include "TamsoCore/Session/ExportSession.h"
#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QKeySequence>
#include <QLocale>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the export window shows, worked out from plain values so that every text, tint and rule
// can be checked without a window: the badges, whether the preview plays, when the toolbar is on
// screen and which buttons it has.
namespace tamso {

// The background of the status badge.
enum class StatusTint { ready, active, failed };

struct StatusBadge {
    QString text;
    StatusTint tint = StatusTint::ready;
    bool showsSpinner = false;  // a small spinning indicator before the text while rendering

    friend bool operator==(const StatusBadge&, const StatusBadge&) = default;
};

// The status badge for `phase`: the format in upper case (the preferences' `format` while work is
// pending, the export's own when ready), "·" and what is happening.
StatusBadge statusBadge(const ExportSession::Phase& phase, ExportFormat preferredFormat, bool hasDisplayedExport);

// "GIF", "MP4", "WEBP".
QString formatTitle(ExportFormat format);

// A byte count as a file size in decimal units, in `locale`: "Zero KB", "1 byte", "999 bytes",
// "12 KB", "1.2 MB", "1.23 GB".
QString fileSizeText(std::int64_t bytes, const QLocale& locale);

// How many device pixels the preview shows per export pixel: the viewport's fit of the export's
// pixel size, times the screen's pixels per point.
double previewScale(Size pixelSize, QSizeF viewportSize, double displayScale);
// `scale` as a whole percentage in `locale` (0.5 reads "50%").
QString percentText(double scale, const QLocale& locale);

// "800 × 450" and, for assistive technology, "800 by 450 pixels".
QString dimensionsText(Size pixelSize);
QString dimensionsAccessibleText(Size pixelSize);

// The recording's length with one decimal in `locale` and "s" ("4.3s"), and "4.3 seconds".
QString durationText(double seconds, const QLocale& locale);
QString durationAccessibleText(double seconds, const QLocale& locale);

// How far the bottom badge row is lifted above the toolbar in a narrow window.
double bottomBadgeLift(double viewportWidth);

// Whether the preview plays: the user's own choice when there is one; never by default under
// reduce motion; a displayed MP4 by default; other exports as the desktop plays animated images.
bool isPlaying(std::optional<bool> requestedPlayback, bool reduceMotion, std::optional<ExportFormat> displayedFormat,
               bool playAnimatedImages);

// What keeps the export toolbar (and the badges) on screen.
struct ToolbarHolds {
    bool toolbarVisible = true;
    bool hasShareableExport = false;
    bool toolbarHovered = false;
    bool showsExportSettings = false;
    bool toolbarHasKeyboardFocus = false;
    bool voiceOver = false;
};

// On screen unless the auto-hide hid it and nothing holds it: a shareable export is there, the
// pointer is not on the toolbar, the quick settings are closed, no button has keyboard focus and
// no screen reader runs.
bool isToolbarShown(const ToolbarHolds& holds);
// Whether the auto-hide timer, when it fires, hides the toolbar.
bool autoHideApplies(const ToolbarHolds& holds);

// The toolbar's buttons and what each one does.
enum class ToolbarCommand { close, divider, playPause, cancelGeneration, save, copy, reveal, exportSettings };

struct ToolbarButton {
    ToolbarCommand command = ToolbarCommand::divider;
    QString title;   // also the accessible name and the focus identity
    QString symbol;  // a symbol name
    QString help;    // tooltip and accessible description
    QKeySequence shortcut;
    bool enabled = true;
    bool selected = false;

    friend bool operator==(const ToolbarButton&, const ToolbarButton&) = default;
};

struct ToolbarInputs {
    ExportSession::Phase phase = ExportSession::Phase::needsRender();
    bool hasDisplayedExport = false;
    bool hasShareableExport = false;
    bool isPlaying = false;
    bool didCopy = false;
    bool showsExportSettings = false;
};

// The toolbar in order, dividers included. While the session renders (or waits to) Cancel
// generation stands where Save, Copy and Reveal stand otherwise; those three are enabled only
// with a shareable export. No button has a shortcut while the quick settings are open.
std::vector<ToolbarButton> toolbarButtons(const ToolbarInputs& inputs);

}  // namespace tamso
