#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace tamso {

// How the tray item looks: a symbol, the text beside it (countdown, running time) and whether
// it shows the recording state.
struct StatusItemLook {
    QString symbol;  // "record.circle", "viewfinder", "timer", "stop.circle.fill", "hourglass",
                     // "square.and.arrow.up.circle"
    QString title;
    bool isRecording = false;
};

// Trays give each item a square slot and shrink a wider icon to fit it, so the image is square:
// `side` logical pixels at `devicePixelRatio`. The symbol fills it: the icon theme's icon for its
// name when the theme has one, else a drawn one, as a silhouette; red while recording. A
// countdown's number replaces the symbol, as large as the slot allows; the running time goes under
// the symbol only where the slot leaves it legible.
// `foreground` is the colour that reads on the tray, drawn with a faint contrasting edge. Without
// one (the tray's colour is unknown) the symbol is light inside a solid dark outline, which reads
// on a panel of any colour: the light on dark panels, the outline on light ones.
QImage renderStatusItemImage(const StatusItemLook& look, int side, qreal devicePixelRatio,
                             const std::optional<QColor>& foreground);

// How a square slot of `side` is shared: the symbol's square at the top, the text's band at the
// bottom; either may be 0.
struct StatusItemLayout {
    int symbolSide = 0;
    int textHeight = 0;
    friend bool operator==(const StatusItemLayout&, const StatusItemLayout&) = default;
};
StatusItemLayout statusItemLayout(const StatusItemLook& look, int side);

// The icon the tray item shows: the image at the usual tray sizes.
QIcon statusItemIcon(const StatusItemLook& look, const std::optional<QColor>& foreground);

// The colour that reads on a tray of `background`: the colour the tray publishes for its icons
// when it reads there (a contrast of 3:1 at least), else near-black on light trays and near-white
// on dark. A tray may publish its theme's text colour while its panel is drawn dark.
QColor statusItemForeground(const QColor& background, const std::optional<QColor>& published = std::nullopt);

// The red of the recording symbol.
QColor statusItemRecordingRed();

}  // namespace tamso
