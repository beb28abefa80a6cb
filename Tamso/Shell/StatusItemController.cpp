#include "Tamso/Shell/StatusItemController.h"

#include "Tamso/Platform/XConnection.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/SelectionOwnerWatch.h"
#include "Tamso/Shell/StatusItemImage.h"
#include "Tamso/Shell/TamsoMenuController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

using Case = AppWorkflowPhase::Case;

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The colour a tray host asks its icons to draw in: the first of the four colours of
// _NET_SYSTEM_TRAY_COLORS (normal, error, warning, success; 16 bits a channel).
std::optional<QColor> publishedTrayColour(std::uint32_t host) {
    xcb_connection_t* c = x11Connection();
    if (!c || host == 0) return std::nullopt;
    static constexpr char name[] = "_NET_SYSTEM_TRAY_COLORS";
    auto atom = x11::adopt(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    auto reply = x11::adopt(
        xcb_get_property_reply(c, xcb_get_property(c, 0, host, atom->atom, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 3 * 4) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                              static_cast<quint16>(values[2]));
}

// What the tray shows around the item at `geometry` (global logical pixels): the mean of the
// image's corner pixels, where no symbol reaches.
std::optional<QColor> trayBackgroundAround(const QRect& geometry) {
    xcb_connection_t* c = x11Connection();
    if (!c || geometry.isEmpty()) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    // Only what is on the screen can be read.
    const QRect pixels =
        QRect(geometry.topLeft() * qApp->devicePixelRatio(), geometry.size() * qApp->devicePixelRatio())
            .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (pixels.isEmpty()) return std::nullopt;
    auto image = x11::adopt(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(pixels.x()),
                         static_cast<std::int16_t>(pixels.y()), static_cast<std::uint16_t>(pixels.width()),
                         static_cast<std::uint16_t>(pixels.height()), ~0u),
        nullptr));
    if (!image || image->depth < 24) return std::nullopt;
    const int length = xcb_get_image_data_length(image.get());
    if (length < pixels.width() * pixels.height() * 4) return std::nullopt;
    const int rowBytes = length / pixels.height();
    const std::uint8_t* data = xcb_get_image_data(image.get());
    int red = 0, green = 0, blue = 0;
    for (const QPoint corner : {QPoint(0, 0), QPoint(pixels.width() - 1, 0), QPoint(0, pixels.height() - 1),
                                QPoint(pixels.width() - 1, pixels.height() - 1)}) {
        const std::uint8_t* pixel = data + corner.y() * rowBytes + corner.x() * 4;  // B, G, R, X
        blue += pixel[0];
        green += pixel[1];
        red += pixel[2];
    }
    return QColor(red / 4, green / 4, blue / 4);
}

}  // namespace

StatusItemController::StatusItemController(AppController& app, TamsoMenuController& menuController, QObject* parent)
    : QObject(parent), app_(app), menuController_(menuController) {
    tick_.setInterval(1000);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &StatusItemController::refresh);
    lookAtTray_.setInterval(250);
    connect(&lookAtTray_, &QTimer::timeout, this, &StatusItemController::lookAtTray);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A tray host announces itself by owning the screen's tray selection.
        trayHost_ = std::make_unique<SelectionOwnerWatch>("_NET_SYSTEM_TRAY_S");
        connect(trayHost_.get(), &SelectionOwnerWatch::ownerChanged, this, &StatusItemController::trayHostChanged,
                Qt::QueuedConnection);
    }
    trayHostChanged();
    // Every change of phase (each countdown step too) leads to one refresh once it is done.
    connect(app_.workflow().get(), &AppWorkflow::phaseChanged, this, &StatusItemController::refresh,
            Qt::QueuedConnection);
}

StatusItemController::~StatusItemController() = default;

void StatusItemController::trayHostChanged() {
    // An item embedded in a host that has gone is never shown again: a new host gets a new item.
    statusItem_.reset();
    shown_.reset();
    // A desktop may also host items over D-Bus, which Qt finds by itself.
    const bool hostRuns = (trayHost_ && trayHost_->owner() != 0) || QSystemTrayIcon::isSystemTrayAvailable();
    if (hostRuns) {
        statusItem_ = std::make_unique<QSystemTrayIcon>();
        connect(statusItem_.get(), &QSystemTrayIcon::activated, this, &StatusItemController::activated);
    }
    refresh();
    if (!statusItem_) return;
    statusItem_->show();
    trayLooks_ = {};
    lookAtTray_.start();
}

QColor StatusItemController::trayForeground() const {
    if (trayHost_)
        if (const std::optional<QColor> published = publishedTrayColour(trayHost_->owner())) return *published;
    if (statusItem_)
        if (const std::optional<QColor> background = trayBackgroundAround(statusItem_->geometry()))
            return statusItemForeground(*background);
    return QGuiApplication::palette().color(QPalette::WindowText);
}

void StatusItemController::lookAtTray() {
    // Once the host has embedded and painted the item its background is known; looked at a few
    // times, for a host that paints its background after embedding. A host that never embeds
    // the item is given up on after ten seconds.
    if (!statusItem_ || ++trayLooks_.attempts > 40) {
        lookAtTray_.stop();
        return;
    }
    if (statusItem_->geometry().isEmpty()) return;
    const QColor foreground = trayForeground();
    if (foreground != foreground_ && shown_) {
        foreground_ = foreground;
        statusItem_->setIcon(statusItemIcon({shown_->symbol, shown_->title, shown_->isRecording}, foreground_));
    }
    if (++trayLooks_.seen >= 3) lookAtTray_.stop();
}

StatusItemController::Appearance StatusItemController::appearance(const AppWorkflowPhase& phase,
                                                                  std::optional<Duration> elapsed) {
    switch (phase.kind()) {
    case Case::picking: return {QStringLiteral("viewfinder"), QString(), false};
    case Case::countdown: return {QStringLiteral("timer"), QString::number(phase.remaining()), false};
    case Case::recording: return {QStringLiteral("stop.circle.fill"), elapsedText(elapsed), true};
    case Case::finalizing: return {QStringLiteral("hourglass"), QString(), false};
    case Case::exporting: return {QStringLiteral("square.and.arrow.up.circle"), QString(), false};
    case Case::failed:
    case Case::idle:
    case Case::arming: return {QStringLiteral("record.circle"), QString(), false};
    }
    return {};
}

StatusItemController::Appearance StatusItemController::appearance(const AppWorkflowPhase& phase) const {
    return appearance(phase, phase.kind() == Case::recording ? app_.workflow()->elapsed() : std::nullopt);
}

QString StatusItemController::actionText(const AppWorkflowPhase& phase) {
    switch (phase.kind()) {
    case Case::picking: return QStringLiteral("Cancel selection");
    case Case::countdown: return QStringLiteral("Cancel recording");
    case Case::recording: return QStringLiteral("Stop recording");
    case Case::finalizing: return QStringLiteral("Saving recording");
    case Case::exporting: return QStringLiteral("Show export");
    case Case::failed:
    case Case::idle: return QStringLiteral("Start recording");
    case Case::arming: return QStringLiteral("Starting recording");
    }
    return {};
}

QString StatusItemController::elapsedText(std::optional<Duration> elapsed) {
    const double seconds = elapsed ? elapsed->count() : 0.0;
    const long long whole = std::isfinite(seconds) ? std::max(0LL, static_cast<long long>(seconds)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString StatusItemController::toolTip(const Appearance& appearance, const QString& actionText) {
    const QString text = QStringLiteral("Tamso — %1; right-click for options").arg(actionText.toLower());
    return appearance.title.isEmpty() ? text : appearance.title + QStringLiteral(" · ") + text;
}

void StatusItemController::refresh() {
    if (!statusItem_) return;
    const AppWorkflowPhase& phase = app_.workflow()->phase();
    const Appearance next = appearance(phase);
    if (!next.isRecording) tick_.stop();
    else if (!tick_.isActive()) tick_.start();
    if (shown_ == next) return;
    shown_ = next;
    foreground_ = trayForeground();
    statusItem_->setIcon(statusItemIcon({next.symbol, next.title, next.isRecording}, foreground_));
    statusItem_->setToolTip(toolTip(next, actionText(phase)));
}

void StatusItemController::activated(QSystemTrayIcon::ActivationReason reason) {
    // The modifiers of the click itself (the input event being delivered), not of the keyboard now.
    // The second of two quick clicks arrives as a double click; it is a click all the same.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (reason == QSystemTrayIcon::Context) handleClick(true, modifiers);
    else if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) handleClick(false, modifiers);
}

void StatusItemController::handleClick(bool rightButton, Qt::KeyboardModifiers modifiers) {
    if (rightButton || modifiers.testFlag(Qt::ControlModifier)) {
        showMenu();
        return;
    }
    if (app_.workflow()->phase().kind() == Case::exporting) menuController_.openExport();
    else app_.workflow()->primaryAction();
}

void StatusItemController::showMenu() {
    // A menu of its own for this click, closed and gone before the next one.
    const std::unique_ptr<QMenu> menu = menuController_.makeMenu();
    menu->exec(QCursor::pos());
}

}  // namespace tamso
