#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace tamso {

// How the tray item looks: a symbol, the text beside it (countdown, running time) and whether
// it shows the recording state.
struct StatusItemLook {
    QString symbol;  // "record.circle", "viewfinder", "timer", "stop.circle.fill", "hourglass",
                     // "square.and.arrow.up.circle"
    QString title;
    bool isRecording = false;
};

// The tray image `height` logical pixels high at `devicePixelRatio`: the symbol in a square,
// then the title beside it. The symbol takes the icon theme's icon for its name when the theme
// has one, else a drawn one, as a silhouette in `foreground` (the panel's text colour) with a
// faint contrasting edge so it reads on light and dark panels alike; while recording the symbol
// is red. Wider than high only when there is a title.
QImage renderStatusItemImage(const StatusItemLook& look, int height, qreal devicePixelRatio, const QColor& foreground);

// The icon the tray item shows: the image at the usual tray sizes.
QIcon statusItemIcon(const StatusItemLook& look, const QColor& foreground);

// The red of the recording symbol.
QColor statusItemRecordingRed();

}  // namespace tamso
