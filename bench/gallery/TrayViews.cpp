// The tray side: the working menu in the main phases, the tray item in every phase (enlarged,
// on a dark and a light panel) and the update windows in each of their stages.
#include "Gallery.h"

#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/StatusItemController.h"
#include "Tamso/Shell/StatusItemImage.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "TamsoCore/Clock/ContinuousClock.h"
#include "Uplift/UpdateWindow.h"
#include "Uplift/UpdaterSettings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <iterator>
#include <optional>

namespace tamso::gallery {
namespace {

// Captures that start at once and finish into a recording that exists only in memory: enough
// to walk the workflow into recording and exporting for the pictures.
class GalleryCapture final : public CapturePreparing {
public:
    // Each capture starts at once, stamped with the current time; finishing yields a 4-second,
    // 1280 × 800 Recording that only points at the destination, with no file written, and the
    // third coroutine ends at once with no effect.
    QCoro::Task<PreparedCapture> prepare(CaptureTarget, std::filesystem::path destination) override {
        co_return PreparedCapture([destination]() -> QCoro::Task<std::shared_ptr<ActiveCapture>> {
            co_return std::make_shared<ActiveCapture>(
                ContinuousClock::now(),
                [destination]() -> QCoro::Task<Recording> {
                    Recording recording;
                    recording.url = destination;
                    recording.duration = 4;
                    recording.sourceSize = Size(1280, 800);
                    recording.events.captureRect = Rect(0, 0, 1280, 800);
                    co_return recording;
                },
                []() -> QCoro::Task<> { co_return; });
        });
    }
};

// Selection always ends with no target, whatever mode, previous target or stop token it is given.
class NoSelection final : public CaptureTargetSelecting {
public:
    QCoro::Task<std::optional<CaptureTarget>> selectTarget(CaptureMode, std::optional<CaptureTarget>,
                                                           std::stop_token) override {
        co_return std::nullopt;
    }
};

// Pumps events until done() holds, giving up after 10 seconds and then returning false so callers
// skip that picture; WaitForMoreEvents lets each turn block up to 10 ms instead of spinning while
// nothing is queued.
bool settle(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void shootMenu(Gallery& gallery, const QString& name, TamsoMenuController& controller) {
    // Drawn without popping up: a popup is clipped to the (small) offscreen screen.
    const std::unique_ptr<QMenu> menu = controller.makeMenu();
    // Polishing first lets the style's metrics count in sizeHint; grab renders the menu without
    // showing it.
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    gallery.save(name, menu->grab().toImage());
}

void addMenus(Gallery& gallery, const QTemporaryDir& folder) {
    // The countdown and a last target are written into the settings before AppPreferences is made
    // on them.
    auto settings = std::make_shared<QSettings>(folder.filePath(QStringLiteral("tamso.conf")), QSettings::NativeFormat);
    settings->setValue("captureCountdown", 0);
    settings->setValue("captureLastTarget", QByteArray(R"({"kind":{"display":{"_0":1}},"name":"Display"})"));
    auto preferences = std::make_shared<AppPreferences>(settings);
    AppController app(preferences, std::make_shared<GalleryCapture>(), std::make_shared<NoSelection>());
    uplift::UpdaterConfiguration configuration;
    configuration.settings = settings.get();
    settings->setValue(uplift::UpdaterSettings::feedURLKey, QStringLiteral("https://updates.example.org/tamso.json"));
    settings->setValue(uplift::UpdaterSettings::publicKeyKey, QString::fromLatin1(QByteArray(32, 'k').toBase64()));
    settings->setValue(uplift::UpdaterSettings::automaticChecksKey, false);
    // The updater reads its feed, key and check setting from the same settings, with automatic
    // checks off; it is started before the menu controller is given it.
    UpdaterManager updates(settings, configuration);
    updates.startUpdater();
    TamsoMenuController controller(app, [] {}, [] {}, [] {}, &updates);

    shootMenu(gallery, QStringLiteral("menu-idle"), controller);
    AppWorkflow& workflow = *app.workflow();
    // record() works asynchronously, so the phase is awaited; if it never arrives the picture is
    // skipped, but stop() and closeExport() still run so the workflow is wound down.
    workflow.record();
    if (settle([&] { return workflow.phase().kind() == AppWorkflowPhase::Case::recording; }))
        shootMenu(gallery, QStringLiteral("menu-recording"), controller);
    workflow.stop();
    if (settle([&] { return workflow.phase().kind() == AppWorkflowPhase::Case::exporting; }))
        shootMenu(gallery, QStringLiteral("menu-exporting"), controller);
    workflow.closeExport();
}

// The item as trays show it, in their square slots of 16, 22, 24 and 40 pixels, four times
// enlarged: on a dark and on a light panel in the colour chosen for each, then as it is drawn for a
// tray whose colour is unknown, on a dark, a light and a coloured panel.
QImage trayPicture(const StatusItemLook& look) {
    // Each row's strip is as tall as the largest slot, 40 × 4 = 160, plus 24 above and below, so
    // 208; its width is 24 plus each slot's side × 4 + 24, so 24 + 88 + 112 + 120 + 184 = 528.
    constexpr qreal scale = 4;
    constexpr int sides[] = {16, 22, 24, 40};
    struct Row {
        QColor panel;
        std::optional<QColor> foreground;
    };
    // The first two rows pass the foreground statusItemForeground picks for their panel; the last
    // three pass none, as for a tray of unknown colour.
    const Row rows[] = {
        {QColor(0x2a, 0x2a, 0x2a), statusItemForeground(QColor(0x2a, 0x2a, 0x2a))},
        {QColor(0xee, 0xee, 0xf0), statusItemForeground(QColor(0xee, 0xee, 0xf0))},
        {QColor(0x35, 0x35, 0x35), std::nullopt},
        {QColor(0xf6, 0xf5, 0xf4), std::nullopt},
        {QColor(0x33, 0x66, 0xaa), std::nullopt},
    };
    const int pad = 24;
    int stripWidth = pad;
    for (const int side : sides) stripWidth += int(side * scale) + pad;
    const int stripHeight = int(40 * scale) + 2 * pad;
    // The image is never cleared, but every row's fill covers it fully before icons are drawn.
    QImage picture(stripWidth, int(std::size(rows)) * stripHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    for (int row = 0; row < int(std::size(rows)); ++row) {
        painter.fillRect(QRect(0, row * stripHeight, stripWidth, stripHeight), rows[row].panel);
        int x = pad;
        for (const int side : sides) {
            QImage image = renderStatusItemImage(look, side, scale, rows[row].foreground);
            // With a ratio of 1 the image is drawn at its pixel size, scale times the slot, rather
            // than shrunk back to the slot.
            image.setDevicePixelRatio(1);
            // Centres each slot vertically in the 160-pixel band; a 16-pixel slot is offset (40 −
            // 16) × 4 / 2 = 48.
            painter.drawImage(QPoint(x, row * stripHeight + pad + int((40 - side) * scale / 2)), image);
            x += int(side * scale) + pad;
        }
    }
    return picture;
}

void addTrayIcons(Gallery& gallery) {
    using Phase = AppWorkflowPhase;
    const std::pair<const char*, Phase> phases[] = {
        {"idle", Phase::idle()},
        {"picking", Phase::picking(CaptureMode::area)},
        {"countdown", Phase::countdown(3)},
        {"recording", Phase::recording({})},
        {"finalizing", Phase::finalizing()},
        {"exporting", Phase::exporting(nullptr)},
    };
    for (const auto& [name, phase] : phases) {
        // The appearance gives the symbol, title and recording flag for each phase, all with the
        // same elapsed Duration(75).
        const auto appearance = StatusItemController::appearance(phase, Duration(75));
        gallery.save(QStringLiteral("tray-icon-") + QLatin1String(name),
                     trayPicture({appearance.symbol, appearance.title, appearance.isRecording}));
    }
    // A long elapsed title, built directly rather than from a phase, shows how the item takes a
    // wider label.
    gallery.save(QStringLiteral("tray-icon-recording-long"), trayPicture({"stop.circle.fill", "62:05", true}));
}

void addUpdateWindows(Gallery& gallery) {
    const QString app = QStringLiteral("Tamso");
    const QString current = QStringLiteral("0.1.0");
    uplift::UpdateItem item;
    item.version = QStringLiteral("0.2.0");
    item.notes = QStringLiteral(
        "• Exports render up to twice as fast on multi-core machines.\n"
        "• The capture panel remembers its place on each display.\n"
        "• Animated WebP exports are smaller at the same quality.\n"
        "• Fixes a crash when a window closed during a countdown.");
    item.size = 18'400'000;

    // Each stage gets a fresh window, so nothing from one stage carries into the next picture.
    const auto shot = [&](const char* name, const std::function<void(uplift::UpdateWindow&)>& stage) {
        uplift::UpdateWindow window(app, current);
        stage(window);
        gallery.shoot(QStringLiteral("update-") + QLatin1String(name), window);
    };
    shot("checking", [](auto& w) { w.showChecking(); });
    shot("up-to-date", [](auto& w) { w.showUpToDate(); });
    shot("available", [&](auto& w) { w.showUpdateFound(item); });
    // 7.25 of 18.4 MB, the same total as item.size, so the bar is about 39 % full.
    shot("downloading", [](auto& w) { w.showDownloading(7'250'000, 18'400'000); });
    shot("verifying", [](auto& w) { w.showVerifying(); });
    shot("downloaded", [](auto& w) { w.showDownloaded(QStringLiteral("/home/alice/Downloads/Tamso-0.2.0.tar.gz")); });
    shot("error-unreachable", [](auto& w) {
        w.showError(uplift::UpdateError(uplift::UpdateError::Kind::feedUnreachable,
                                        QStringLiteral("Connection refused")));
    });
    shot("error-signature", [](auto& w) { w.showError(uplift::UpdateError(uplift::UpdateError::Kind::badSignature)); });
    shot("error-too-large", [](auto& w) {
        w.showError(uplift::UpdateError(uplift::UpdateError::Kind::tooLarge,
                                        QStringLiteral("The feed gave its size as 18400000 bytes.")));
    });
}

}  // namespace

// All three share one temporary folder; QTemporaryDir removes it, with the settings file, once
// every picture is saved.
void addTrayViews(Gallery& gallery) {
    QTemporaryDir folder;
    addMenus(gallery, folder);
    addTrayIcons(gallery);
    addUpdateWindows(gallery);
}

}  // namespace tamso::gallery
