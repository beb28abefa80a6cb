#include "Tamso/Shell/StatusItemController.h"

#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/SelectionOwnerWatch.h"
#include "Tamso/Shell/StatusItemImage.h"
#include "Tamso/Shell/TamsoMenuController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

using Case = AppWorkflowPhase::Case;

}  // namespace

StatusItemController::StatusItemController(AppController& app, TamsoMenuController& menuController, QObject* parent)
    : QObject(parent), app_(app), menuController_(menuController) {
    tick_.setInterval(1000);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &StatusItemController::refresh);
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
    const bool hostRuns = trayHost_ ? trayHost_->owner() != 0 : QSystemTrayIcon::isSystemTrayAvailable();
    if (hostRuns) {
        statusItem_ = std::make_unique<QSystemTrayIcon>();
        connect(statusItem_.get(), &QSystemTrayIcon::activated, this, &StatusItemController::activated);
    }
    refresh();
    if (statusItem_) statusItem_->show();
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
    const QColor foreground = QGuiApplication::palette().color(QPalette::WindowText);
    statusItem_->setIcon(statusItemIcon({next.symbol, next.title, next.isRecording}, foreground));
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
