// The target selection: each mode's overlay over a made-up desktop (the picture an overlay shows
// where no compositing manager blends it with the real one), and the controls panel in each mode.
#include "Gallery.h"

#include "Tamso/Capture/Selection/OverlayGeometry.h"
#include "Tamso/Capture/Selection/OverlayView.h"
#include "Tamso/Capture/Selection/TargetSelectionControls.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tamso::gallery {
namespace {

// The built-in display's frame sets the size of the made-up desktop picture and is the display
// every overlay is shown on; the external display only joins it in the controls' list of displays.
const SelectionDisplay display{1, "Built-in Display", Rect(0, 0, 1280, 800)};
const SelectionDisplay external{2, "External Display", Rect(1280, 0, 2560, 1440)};

// The windows on the made-up desktop, front-most first, with what they show.
struct DesktopWindow {
    // Id, frame, name and a second rect, here equal to the frame; paintWindow draws the window at
    // its frame.
    SelectableWindow window;
    // Fill of the window's body below the title bar.
    QColor body;
    // Picks the dark title bar and the terminal-style content in paintWindow.
    bool dark;
};
// An unscaled desktop: the windows' points are their pixels.
const std::vector<DesktopWindow> desktopWindows{
    {{301, Rect(540, 200, 600, 430), "Editor \u2014 Report.md", Rect(540, 200, 600, 430)}, QColor(250, 250, 249), false},
    {{302, Rect(150, 470, 440, 240), "Terminal \u2014 ~/tamso", Rect(150, 470, 440, 240)}, QColor(30, 32, 38), true},
    {{303, Rect(90, 100, 560, 390), "Files \u2014 Pictures", Rect(90, 100, 560, 390)}, QColor(246, 246, 248), false},
};

// Copies out only the selectable part of each desktop window, keeping the front-most-first order,
// for the overlay view and the window-mode model.
std::vector<SelectableWindow> selectableWindows() {
    std::vector<SelectableWindow> windows;
    for (const DesktopWindow& w : desktopWindows) windows.push_back(w.window);
    return windows;
}

// Rect's minimum corner and size become a QRectF; Rect(540, 200, 600, 430) gives a 600 × 430
// rectangle at (540, 200).
QRectF qrect(const Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

void paintWindow(QPainter& p, const DesktopWindow& w) {
    const QRectF frame = qrect(w.window.frame);
    // A soft shadow, then the window with its title bar.
    for (int i = 6; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(frame.adjusted(-i, -i + 4, i, i + 4), 10 + i, 10 + i);
        p.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath body;
    body.addRoundedRect(frame, 9, 9);
    p.fillPath(body, w.body);
    // The clip to the rounded body keeps the title bar, buttons and content inside the corners;
    // restore drops it so the next window is drawn unclipped.
    p.save();
    p.setClipPath(body);
    const QRectF titleBar(frame.left(), frame.top(), frame.width(), 34);
    p.fillRect(titleBar, w.dark ? QColor(48, 50, 58) : QColor(232, 232, 236));
    p.setPen(w.dark ? QColor(210, 212, 220) : QColor(60, 60, 67));
    QFont title("DejaVu Sans");
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    const QString name = QString::fromStdString(w.window.name);
    // Only the part after the first " — " is drawn, so "Editor — Report.md" shows "Report.md".
    p.drawText(titleBar, Qt::AlignCenter, name.section(QString::fromUtf8(" \u2014 "), 1));
    const QColor buttons[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(buttons[i]);
        // Circles of radius 6 centred 17 down the 34-pixel title bar, 20 apart leftward from 20 in
        // from the right edge, so the first colour is the rightmost.
        p.drawEllipse(QPointF(frame.right() - 20 - 20 * i, frame.top() + 17), 6, 6);
    }
    const QRectF content = frame.adjusted(0, 34, 0, 0);
    if (w.dark) {
        QFont mono("DejaVu Sans Mono");
        mono.setPixelSize(12);
        p.setFont(mono);
        const char* lines[] = {"$ cmake --build build", "[212/212] Linking CXX executable tamso", "$ ./build/tamso",
                               "recording to ~/Videos/Tamso", "$ _"};
        for (int i = 0; i < 5; ++i) {
            // Even lines (the commands) are green, odd lines grey; baselines sit 20 apart starting
            // 24 below the title bar.
            p.setPen(i % 2 == 0 ? QColor(130, 220, 140) : QColor(190, 194, 204));
            p.drawText(QPointF(content.left() + 14, content.top() + 24 + 20 * i), QString::fromLatin1(lines[i]));
        }
    } else if (w.window.id == 303) {
        p.fillRect(QRectF(content.left(), content.top(), 140, content.height()), QColor(236, 236, 241));
        for (int i = 0; i < 6; ++i)
            p.fillRect(QRectF(content.left() + 18, content.top() + 20 + 26 * i, 90, 9), QColor(196, 198, 206));
        const QColor tiles[] = {QColor(255, 178, 102), QColor(110, 170, 255), QColor(140, 210, 150),
                                QColor(236, 130, 170), QColor(180, 150, 240), QColor(250, 210, 90)};
        for (int i = 0; i < 6; ++i) {
            // Tile i goes to column i % 3, 128 apart, and row i / 3, 150 apart; tile 4 lands at
            // 293 across and 172 down from the content's corner.
            const QRectF tile(content.left() + 165 + (i % 3) * 128, content.top() + 22 + (i / 3) * 150, 106, 96);
            QPainterPath path;
            path.addRoundedRect(tile, 8, 8);
            p.fillPath(path, tiles[i]);
            p.fillRect(QRectF(tile.left() + 12, tile.bottom() + 14, 80, 8), QColor(180, 182, 190));
        }
    } else {
        p.fillRect(QRectF(content.left() + 40, content.top() + 34, 260, 16), QColor(60, 60, 70));
        for (int i = 0; i < 12; ++i) {
            const double width = (i % 4 == 3) ? 300 : 500 - (i * 37) % 90;
            p.fillRect(QRectF(content.left() + 40, content.top() + 76 + 24 * i, width, 8), QColor(200, 202, 210));
        }
    }
    p.restore();
}

// A desktop: a wallpaper, a top bar and three windows, drawn at twice the density.
QImage desktopPicture() {
    // The size is the built-in display in points, 1280 × 800; the image holds twice that in pixels
    // with a device pixel ratio of 2, so the painter works in points while edges land at double
    // density.
    const QSize size(int(display.frame.width()), int(display.frame.height()));
    QImage image(size * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(32, 58, 120));
    wallpaper.setColorAt(0.55, QColor(40, 130, 150));
    wallpaper.setColorAt(1, QColor(120, 70, 150));
    p.fillRect(QRect(QPoint(), size), wallpaper);
    // Two radial glows whose alpha falls to zero at their radius tint the wallpaper near the top
    // right and the bottom left.
    for (const auto& [center, radius, color] :
         {std::tuple{QPointF(1040, 150), 380.0, QColor(255, 190, 120, 90)},
          std::tuple{QPointF(200, 760), 420.0, QColor(120, 220, 255, 70)}}) {
        QRadialGradient glow(center, radius);
        glow.setColorAt(0, color);
        glow.setColorAt(1, QColor(color.red(), color.green(), color.blue(), 0));
        p.fillRect(QRect(QPoint(), size), glow);
    }
    // A translucent 28-point top bar, with a clock in the middle and a label at the left.
    p.fillRect(QRectF(0, 0, size.width(), 28), QColor(18, 20, 26, 210));
    QFont bar("DejaVu Sans");
    bar.setPixelSize(12);
    p.setFont(bar);
    p.setPen(QColor(236, 238, 244));
    p.drawText(QRectF(0, 0, size.width(), 28), Qt::AlignCenter, QStringLiteral("Wed 16 Dec  15:24"));
    p.drawText(QRectF(14, 0, 200, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Activities"));
    // The list is front-most first, so it is painted from the back so the front window ends up on
    // top.
    for (auto it = desktopWindows.rbegin(); it != desktopWindows.rend(); ++it) paintWindow(p, *it);
    return image;
}

// The overlay is for the built-in display with the desktop windows as targets; its result callback
// ignores what is chosen, and setUp runs after the background is set and before the shot.
void shootOverlay(Gallery& gallery, const QString& name, CaptureMode mode, const std::function<void(OverlayView&)>& setUp) {
    OverlayView view(display, mode, selectableWindows(), std::nullopt, [](const std::optional<CaptureTarget>&) {});
    view.setBackground(desktopPicture());
    setUp(view);
    gallery.shoot(name, view);
}

void shootControls(Gallery& gallery, const QString& name, CaptureMode mode,
                   const std::function<void(TargetSelectionModel&)>& setUp = {}) {
    // Both displays are offered; the windows only in window mode, an empty list otherwise. No
    // initial target is given.
    TargetSelectionModel model(mode, {display, external}, mode == CaptureMode::window ? selectableWindows() : std::vector<SelectableWindow>{},
                               std::nullopt);
    // setUp defaults to an empty function, so it is only called when given.
    if (setUp) setUp(model);
    TargetSelectionControls controls(model, [](const CaptureTarget&) {}, [] {}, [](const std::optional<CaptureTarget>&) {});
    controls.setWindowTitle(TargetSelectionControls::title(mode));
    gallery.shoot(name, controls);
}

}  // namespace

void addSelectionViews(Gallery& gallery) {
    shootOverlay(gallery, "selection-overlay-display", CaptureMode::display,
                 [](OverlayView& view) { view.isPointerInside = true; });
    shootOverlay(gallery, "selection-overlay-window", CaptureMode::window, [](OverlayView& view) {
        view.isPointerInside = true;
        // Hovers the front-most window, the editor.
        view.hoveredWindow = desktopWindows.front().window;
    });
    shootOverlay(gallery, "selection-overlay-area", CaptureMode::area, [](OverlayView& view) {
        // The area is given in global points and converted into the view's own coordinates against
        // the display bounds.
        view.area = overlay::globalToView(Rect(320, 170, 640, 400), view.displayBounds());
    });
    // An area down to the bottom edge: its caption moves inside it.
    shootOverlay(gallery, "selection-overlay-area-bottom-edge", CaptureMode::area, [](OverlayView& view) {
        // Its bottom, 520 + 280 = 800, meets the display's bottom edge; the width is fractional.
        view.area = overlay::globalToView(Rect(140, 520, 520.5, 280), view.displayBounds());
    });

    shootControls(gallery, "selection-controls-display", CaptureMode::display);
    shootControls(gallery, "selection-controls-window", CaptureMode::window,
                  [](TargetSelectionModel& model) { model.setSelectedID(302); });
    shootControls(gallery, "selection-controls-area", CaptureMode::area);
    // A 15-point-wide area at x 900, the state the picture's name calls invalid.
    shootControls(gallery, "selection-controls-area-invalid", CaptureMode::area, [](TargetSelectionModel& model) {
        model.setX(900);
        model.setWidth(15);
    });
}

}  // namespace tamso::gallery
