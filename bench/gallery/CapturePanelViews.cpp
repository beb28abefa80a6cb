// The capture panel in every phase it shows, in the normal look and with reduced transparency
// and increased contrast, over a colourful desktop so its glass can be judged.
#include "Gallery.h"

#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/tests/PanelWorkflow.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <functional>

namespace tamso::gallery {
namespace {

using testing::PanelWorkflow;

const CaptureTarget display{CaptureTarget::Kind::display(1), "Built-in Display"};
const CaptureTarget window{CaptureTarget::Kind::window(0x2a00007), "Editor"};
const CaptureTarget area{CaptureTarget::Kind::area(1, Rect(100, 100, 640, 360)), "Area"};

// A desktop behind the panel: a wallpaper of soft colour and the edge of a window.
QImage desktop(QSize size, double ratio) {
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    QLinearGradient wallpaper(bounds.topLeft(), bounds.bottomRight());
    wallpaper.setColorAt(0, QColor(38, 76, 140));
    wallpaper.setColorAt(0.55, QColor(118, 72, 150));
    wallpaper.setColorAt(1, QColor(232, 132, 92));
    painter.fillRect(bounds, wallpaper);
    QRadialGradient glow(QPointF(bounds.width() * 0.78, bounds.height() * 0.2), bounds.width() * 0.35);
    glow.setColorAt(0, QColor(255, 214, 140, 150));
    glow.setColorAt(1, QColor(255, 214, 140, 0));
    painter.fillRect(bounds, glow);
    // A window behind the panel's left half.
    const QRectF behind(-20, bounds.height() * 0.1, bounds.width() * 0.42, bounds.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 250, 252));
    painter.drawRoundedRect(behind, 10, 10);
    painter.setBrush(QColor(60, 60, 66));
    for (int line = 0; line < 6; ++line)
        painter.drawRoundedRect(QRectF(behind.left() + 40, behind.top() + 14 + line * 12,
                                       behind.width() * (line % 2 ? 0.5 : 0.7), 5), 2.5, 2.5);
    return image;
}

// The panel as it shows for `workflow`, drawn over the desktop.
QImage picture(PanelWorkflow& workflow) {
    TamsoMenuController menu(workflow.app(), {}, {}, {});
    CapturePanelView view(workflow.app(), menu, {}, {});
    view.resize(view.sizeHint());
    const double ratio = view.devicePixelRatioF();
    QImage image = desktop(view.size(), ratio);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct State {
    const char* name;
    std::optional<CaptureTarget> target;
    std::function<bool(PanelWorkflow&)> reach;
};

}  // namespace

void addCapturePanelViews(Gallery& gallery) {
    const State states[] = {
        {"idle-no-target", std::nullopt, [](PanelWorkflow&) { return true; }},
        {"idle-display", display, [](PanelWorkflow&) { return true; }},
        {"idle-window", window, [](PanelWorkflow&) { return true; }},
        {"idle-area", area, [](PanelWorkflow&) { return true; }},
        {"picking-window", display, [](PanelWorkflow& w) { return w.pick(CaptureMode::window); }},
        {"arming", display, [](PanelWorkflow& w) { return w.arm(); }},
        {"countdown", display, [](PanelWorkflow& w) { return w.countDown(CaptureCountdown::ten); }},
        {"recording", display, [](PanelWorkflow& w) { return w.record(Duration(65)); }},
        {"finalizing", display, [](PanelWorkflow& w) { return w.finalize(); }},
        {"failed-permission", display,
         [](PanelWorkflow& w) { return w.fail(CaptureFailure::screenRecordingPermission()); }},
        {"failed-no-windows", display, [](PanelWorkflow& w) { return w.failPicking(CaptureFailure::noWindows()); }},
        {"failed-message", display,
         [](PanelWorkflow& w) {
             return w.fail(CaptureFailure::unavailable("The display “Built-in Display” is no longer available."));
         }},
        // The longest capture message: a recording cut short by a full disk, and where it is.
        {"failed-cut-short", display,
         [](PanelWorkflow& w) {
             return w.fail(CaptureFailure::unavailable(
                 "The recording was cut short. Could not write the movie: No space left on device. What was "
                 "recorded until then was saved in “/home/someone/Videos/Tamso/20240501-093000.tamso”."));
         }},
        // A message about a save folder far down a deep tree: its path does not fit the card.
        {"failed-long-path", display,
         [](PanelWorkflow& w) {
             std::string folder = "/media/someone/archive";
             for (int depth = 0; depth < 12; ++depth) folder += "/screen-recordings-of-the-quarterly-review";
             return w.fail(CaptureFailure::unavailable(
                 "The recording was cut short. Could not write the movie: No space left on device. What was "
                 "recorded until then was saved in \u201C" + folder + "/20240501-093000.tamso\u201D."));
         }},
        // A recording on a machine too busy to keep every frame.
        {"recording-dropping-frames", display,
         [](PanelWorkflow& w) {
             w.droppedFrames() = 37;
             return w.record(Duration(65));
         }},
        // A recording a crash left, published at launch.
        {"failed-recovered", display,
         [](PanelWorkflow& w) {
             w.app().announce(CaptureFailure::aboutRecording(
                 "Tamso stopped unexpectedly while recording. The recording was saved as "
                 "“20240501-093000.tamso”.",
                 "/home/someone/Videos/Tamso/20240501-093000.tamso"));
             return w.waitFor(AppWorkflowPhase::Case::failed);
         }},
    };
    const struct {
        const char* name;
        AccessibilitySettings settings;
    } looks[] = {
        {"normal", {}},
        {"reduced-transparency", {.reduceTransparency = true}},
        {"increased-contrast", {.increasedContrast = true}},
    };
    for (const auto& look : looks) {
        DesktopAccessibility::shared().force(look.settings);
        for (const State& state : states) {
            PanelWorkflow workflow(state.target);
            if (!state.reach(workflow)) throw std::runtime_error(std::string("capture panel: cannot reach ") + state.name);
            gallery.save(QStringLiteral("capture-panel-%1-%2").arg(state.name, look.name), picture(workflow));
        }
    }
    DesktopAccessibility::shared().force(std::nullopt);
}

}  // namespace tamso::gallery
