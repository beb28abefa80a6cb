// The export window in its states, over a real recording of a desktop-like scene and real
// exports from the engine.
#include "Gallery.h"

#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/ExportViewParts.h"
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/WindowMorph.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QToolTip>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace tamso::gallery {

namespace {

using testing::TemporaryDirectory;

// A desktop: wallpaper, an editor window whose text grows line by line, a dialog with a button
// that the pointer presses.
void paintDesktop(BGRAImage& frame, int index, double) {
    QImage image(frame.pixels.data(), frame.width, frame.height, static_cast<qsizetype>(frame.bytesPerRow),
                 QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = frame.width, h = frame.height;
    QLinearGradient wallpaper(0, 0, w, h);
    wallpaper.setColorAt(0, QColor(0x2d, 0x4a, 0x7c));
    wallpaper.setColorAt(0.55, QColor(0x6b, 0x4c, 0x8a));
    wallpaper.setColorAt(1, QColor(0xd9, 0x7b, 0x66));
    painter.fillRect(image.rect(), wallpaper);

    // The editor.
    const QRectF editor(w * 0.06, h * 0.09, w * 0.62, h * 0.78);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawRoundedRect(editor.translated(0, 4), 10, 10);
    painter.setBrush(QColor(0xfa, 0xfa, 0xfb));
    painter.drawRoundedRect(editor, 10, 10);
    painter.setBrush(QColor(0xe9, 0xe9, 0xec));
    QPainterPath titleBar;
    titleBar.addRoundedRect(QRectF(editor.topLeft(), QSizeF(editor.width(), 28)), 10, 10);
    titleBar.addRect(QRectF(editor.left(), editor.top() + 14, editor.width(), 14));
    painter.drawPath(titleBar.simplified());
    const QColor lights[] = {QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(lights[i]);
        painter.drawEllipse(QPointF(editor.left() + 16 + i * 18, editor.top() + 14), 5.5, 5.5);
    }
    painter.setBrush(QColor(0xf0, 0xf0, 0xf3));
    painter.drawRect(QRectF(editor.left(), editor.top() + 28, 120, editor.height() - 28 - 10));
    const int lines = std::min(14, 4 + index / 2);
    for (int line = 0; line < 14; ++line) {
        const qreal y = editor.top() + 46 + line * 16;
        painter.setBrush(QColor(0xd4, 0xd6, 0xdc));
        painter.drawRoundedRect(QRectF(editor.left() + 14, y, 60 + (line * 37) % 40, 6), 3, 3);
        if (line >= lines) continue;
        const qreal indent = (line % 4 == 0) ? 0 : (line % 3 == 0 ? 36 : 18);
        const qreal length = 80 + (line * 53) % 170;
        painter.setBrush(line % 4 == 0 ? QColor(0x8e, 0x44, 0xad) : QColor(0x5a, 0x60, 0x6b));
        painter.drawRoundedRect(QRectF(editor.left() + 140 + indent, y, 44, 6), 3, 3);
        painter.setBrush(line % 3 == 0 ? QColor(0x1e, 0x88, 0xe5) : QColor(0x9a, 0xa0, 0xab));
        painter.drawRoundedRect(QRectF(editor.left() + 190 + indent, y, length, 6), 3, 3);
    }

    // The dialog, its button pressed in the second half.
    const QRectF dialog(w * 0.56, h * 0.42, w * 0.36, h * 0.34);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawRoundedRect(dialog.translated(0, 5), 12, 12);
    painter.setBrush(QColor(0xff, 0xff, 0xff));
    painter.drawRoundedRect(dialog, 12, 12);
    painter.setBrush(QColor(0x3a, 0x3d, 0x45));
    painter.drawRoundedRect(QRectF(dialog.left() + 18, dialog.top() + 20, dialog.width() * 0.55, 9), 4, 4);
    painter.setBrush(QColor(0xb5, 0xb9, 0xc2));
    painter.drawRoundedRect(QRectF(dialog.left() + 18, dialog.top() + 40, dialog.width() * 0.75, 6), 3, 3);
    painter.drawRoundedRect(QRectF(dialog.left() + 18, dialog.top() + 54, dialog.width() * 0.6, 6), 3, 3);
    const bool pressed = index >= 14;
    painter.setBrush(pressed ? QColor(0x0b, 0x5c, 0xd6) : QColor(0x15, 0x73, 0xf5));
    painter.drawRoundedRect(QRectF(dialog.right() - 96, dialog.bottom() - 42, 78, 26), 7, 7);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(dialog.right() - 78, dialog.bottom() - 31, 42, 5), 2.5, 2.5);
}

Recording desktopRecording(const TemporaryDirectory& folder) {
    testing::FixtureOptions options;
    options.captureRect = {0, 0, 640, 400};
    options.frameTimes = testing::uniformFrameTimes(24, 12);
    options.paint = paintDesktop;
    options.chroma = MovieWriter::Chroma::yuv420;
    // The pointer travels to the dialog's button and clicks it.
    for (int i = 0; i <= 20; ++i) {
        const double t = i * 0.08;
        const double f = std::min(1.0, t / 1.1);
        options.cursorSamples.push_back({t, {300 + f * (560 - 300), 120 + f * (338 - 120)}});
    }
    options.clicks = {{1.2, {560, 338}, RecordingEvents::Click::Button::left}};
    return testing::makeRecording(folder / "Release Notes.tamso", options);
}

bool waitFor(const std::function<bool()>& done) { return tamso::testing::runEventLoopUntil(done, 120000); }

// The view at the export window's size for this recording (720 × 450 points).
std::unique_ptr<ExportView> makeView(std::shared_ptr<ExportSession> session, AppController* app, QSize size = {720, 450}) {
    auto view = std::make_unique<ExportView>(std::move(session), app, [] {});
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->resize(size);
    return view;
}

void settle() {
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// `widget` over a soft wallpaper, as the see-through window shows on a desktop.
QImage onWallpaper(QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, widget.width(), widget.height());
    wallpaper.setColorAt(0, QColor(0x2d, 0x4a, 0x7c));
    wallpaper.setColorAt(1, QColor(0xd9, 0x7b, 0x66));
    painter.fillRect(QRectF(QPointF(), QSizeF(widget.size())), wallpaper);
    // The window is drawn on its own clear layer, which the compositor lays over the desktop.
    QImage window(image.size(), QImage::Format_ARGB32_Premultiplied);
    window.setDevicePixelRatio(ratio);
    window.fill(Qt::transparent);
    widget.render(&window, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.drawImage(QPointF(), window);
    painter.end();
    return image;
}

// The recording window halfway through its change between the capture panel and the export
// window, each way: the window halfway along its glide, the content that leaves half faded out
// over the content that comes.
void addCrossFadeViews(Gallery& gallery, AppController& app, const Recording& recording) {
    double now = 0;
    TamsoMenuController menu(app, {}, {}, {});
    RecordingSurface surface(app, menu, {}, {}, nullptr, [&] { return now; });
    surface.setAttribute(Qt::WA_TranslucentBackground);
    const QRect panel(QPoint(), surface.capturePanel()->sizeHint());
    const QRect exportWindow(0, 0, 720, 450);
    const auto middle = [&](const QRect& from, const QRect& to, const QString& name) {
        const double halfway = testing::panelMotionHalfway();
        surface.resize(morphFrameAt(MorphFrame::of(from), MorphFrame::of(to), {}, halfway).rounded().size());
        now = halfway;
        if (!surface.crossFade()) throw std::runtime_error("the recording window did not cross-fade");
        surface.crossFade()->step();
        settle();
        gallery.save(name, onWallpaper(surface));
        now = 10;
        surface.crossFade()->step();
        surface.resize(to.size());
        settle();
    };

    surface.resize(panel.size());
    surface.show();
    settle();
    now = 0;
    app.workflow()->openExport(recording.url);
    if (!surface.exportView()) throw std::runtime_error("the workflow did not open the gallery's recording");
    waitFor([&] { return !surface.exportView()->poster().isNull(); });
    middle(panel, exportWindow, "recording-window-crossfade-to-export");

    now = 0;
    app.workflow()->closeExport();
    middle(exportWindow, panel, "recording-window-crossfade-to-panel");
}

// A window of its own (popover, list, tooltip) and where it shows, in global coordinates: the
// offscreen screen is too small to hold the scene, so windows that keep to it are placed here.
struct Layer {
    QWidget* window;
    QPoint at;
};

// The view with its windows drawn over it.
QImage scene(QWidget& view, const std::vector<Layer>& layers) {
    QRect canvas(QPoint(), view.size());
    for (const Layer& layer : layers) canvas = canvas.united(QRect(view.mapFromGlobal(layer.at), layer.window->size()));
    const qreal dpr = view.devicePixelRatioF();
    QImage picture(canvas.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(-canvas.topLeft(), view.grab());
    for (const Layer& layer : layers)
        painter.drawPixmap(view.mapFromGlobal(layer.at) - canvas.topLeft(), layer.window->grab());
    return picture;
}

}  // namespace

void addExportWindowViews(Gallery& gallery) {
    TemporaryDirectory folder;
    const Recording recording = desktopRecording(folder);
    auto app = testing::makeAppController(folder / "settings.ini");

    // A fresh session before anything is generated: the recording's first frame and Generate.
    {
        auto exporter = std::make_shared<testing::ScriptedExporting>(folder / "fresh" / "runs");
        auto session = testing::makeSession(recording, folder / "fresh", exporter);
        auto view = makeView(session, app.get());
        waitFor([&] { return !view->poster().isNull(); });
        gallery.shoot("export-window-original", *view);

        // Waiting for the pause after a settings change.
        session->preferences()->setAutomaticallyGenerate(true);
        settle();
        gallery.shoot("export-window-waiting", *view);
    }

    // Ready, with the toolbar shown; then a new version rendering while the previous one plays;
    // then the narrow window with the bottom badges lifted above the toolbar.
    {
        auto exporter = std::make_shared<testing::ScriptedExporting>(folder / "ready" / "runs");
        auto session = testing::makeSession(recording, folder / "ready", exporter);
        if (!testing::generateAndWait(*session) || !session->shareableExport())
            throw std::runtime_error("the gallery's export did not finish: " + session->phase().text());
        auto view = makeView(session, app.get());
        waitFor([&] { return !view->poster().isNull(); });
        settle();
        gallery.shoot("export-window-ready", *view);

        view->resize(440, 300);
        settle();
        gallery.shoot("export-window-narrow", *view);
        view->resize(720, 450);

        exporter->stallAt = 0.42;
        session->generate();
        waitFor([&] { return session->phase().isRendering() && session->phase().fraction() > 0; });
        settle();
        gallery.shoot("export-window-rendering", *view);
        session->cancelGeneration();
    }

    // A failed render on a fresh session: the message card over the first frame.
    {
        auto exporter = std::make_shared<testing::ScriptedExporting>(folder / "failed" / "runs");
        exporter->failure = "The export could not be written: no space left on the device.";
        auto session = testing::makeSession(recording, folder / "failed", exporter);
        session->generate();
        waitFor([&] { return session->phase().kind() == ExportSession::Phase::Case::failed; });
        auto view = makeView(session, app.get());
        waitFor([&] { return !view->poster().isNull(); });
        settle();
        gallery.shoot("export-window-failed", *view);
    }

    // The quick settings open over the workflow's own export, shown together in one picture; then
    // with the format list open; then, closed again, a toolbar button's tooltip.
    {
        app->workflow()->openExport(recording.url);
        const std::shared_ptr<ExportSession> session = app->workflow()->phase().session();
        if (!session) throw std::runtime_error("the workflow did not open the gallery's recording");
        if (!testing::generateAndWait(*session)) throw std::runtime_error("the gallery's export did not finish");
        auto view = makeView(session, app.get());
        view->move(400, 700);
        view->show();
        waitFor([&] { return !view->poster().isNull(); });
        view->setShowsExportSettings(true);
        settle();
        QuickSettingsPopover* popover = view->quickSettings();
        gallery.save("export-window-quick-settings", scene(*view, {{popover, popover->pos()}}));

        auto* format = popover->pane()->findChild<QComboBox*>();
        if (!format) throw std::runtime_error("the quick settings have no format picker");
        format->showPopup();
        settle();
        gallery.save("export-window-quick-settings-format-list",
                     scene(*view, {{popover, popover->pos()},
                                   {format->view()->window(), format->mapToGlobal(QPoint(0, format->height()))}}));
        format->hidePopup();
        view->setShowsExportSettings(false);
        settle();

        // With the desktop's text larger: the settings scroll inside the same bubble.
        popover->setFont(QFont("DejaVu Sans", 15));
        view->setShowsExportSettings(true);
        settle();
        gallery.save("export-window-quick-settings-large-text", scene(*view, {{popover, popover->pos()}}));
        view->setShowsExportSettings(false);
        popover->setFont(QFont());
        settle();

        PreviewPillButton* save = view->toolbar()->button(ToolbarCommand::save);
        // Asked for as the pointer resting on the button asks for it.
        QHelpEvent rest(QEvent::ToolTip, save->rect().center(), save->mapToGlobal(save->rect().center()));
        QApplication::sendEvent(save, &rest);
        const QPoint tipAt = save->mapToGlobal(QPoint(0, -30));
        settle();
        QWidget* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->inherits("QTipLabel")) tip = widget;
        if (!tip) throw std::runtime_error("the toolbar shows no tooltip");
        gallery.save("export-window-tooltip", scene(*view, {{tip, tipAt}}));
        QToolTip::hideText();
        app->workflow()->closeExport();
    }

    addCrossFadeViews(gallery, *app, recording);
}

}  // namespace tamso::gallery
