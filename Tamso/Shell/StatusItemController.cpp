#include "Tamso/Shell/StatusItemController.h"

#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/Platform/SystemTray.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/StatusItemImage.h"
#include "Tamso/Shell/TamsoMenuController.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

#include <map>

namespace tamso {
namespace {

using Case = AppWorkflowPhase::Case;

// Makes `shown` look like `item`: its text, state and value as a host shows them.
void copyItem(const QAction& item, QAction& shown) {
    shown.setSeparator(item.isSeparator());
    shown.setText(item.text());
    shown.setFont(item.font());
    shown.setToolTip(item.toolTip());
    shown.setEnabled(item.isEnabled());
    shown.setCheckable(item.isCheckable());
    shown.setChecked(item.isChecked());
    shown.setShortcut(item.shortcut());
}

}  // namespace

StatusItemController::StatusItemController(AppController& app, TamsoMenuController& menuController, QObject* parent)
    : QObject(parent), app_(app), menuController_(menuController) {
    tick_.setInterval(1000);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &StatusItemController::refresh);
    lookAtTray_.setInterval(250);
    connect(&lookAtTray_, &QTimer::timeout, this, &StatusItemController::lookAtTray);
    // A tray host announces itself by owning the screen's tray selection.
    if ((trayHost_ = systemTrayHostWatch()))
        connect(trayHost_.get(), &SelectionOwnerWatch::ownerChanged, this, &StatusItemController::trayHostChanged,
                Qt::QueuedConnection);
    trayHostChanged();
    // Every change of phase (each countdown step too) leads to one refresh once it is done.
    connect(app_.workflow().get(), &AppWorkflow::phaseChanged, this, &StatusItemController::refresh,
            Qt::QueuedConnection);
    // The published menu follows at once, so that a host shows it right from the start.
    connect(&menuController_, &TamsoMenuController::itemsChanged, this, &StatusItemController::updatePublishedMenu,
            Qt::QueuedConnection);
}

StatusItemController::~StatusItemController() = default;

void StatusItemController::trayHostChanged() {
    // An item embedded in a host that has gone is never shown again: a new host gets a new item.
    statusItem_.reset();
    publishedMenu_.reset();
    publishedItems_.reset();
    shown_.reset();
    // A desktop may also host items over D-Bus, which Qt finds by itself.
    const bool hostRuns = (trayHost_ && trayHost_->owner() != 0) || QSystemTrayIcon::isSystemTrayAvailable();
    if (hostRuns) {
        // A host that shows the menu itself reads it as the item appears, and asks the item to
        // bring it up to date each time it opens it. A system tray leaves the right click to the
        // item, which pops this menu up, brought up to date in the same way.
        publishedMenu_ = std::make_unique<QMenu>();
        connect(publishedMenu_.get(), &QMenu::aboutToShow, this, &StatusItemController::updatePublishedMenu);
        updatePublishedMenu();
        statusItem_ = std::make_unique<QSystemTrayIcon>();
        statusItem_->setContextMenu(publishedMenu_.get());
        connect(statusItem_.get(), &QSystemTrayIcon::activated, this, &StatusItemController::activated);
    }
    refresh();
    if (!statusItem_) return;
    statusItem_->show();
    trayLooks_ = {};
    lookAtTray_.start();
}

bool StatusItemController::isEmbedded() const {
    // A host that draws the item itself tells nothing of where: the item has no geometry there.
    return statusItem_ && !statusItem_->geometry().isEmpty();
}

std::optional<QColor> StatusItemController::trayForeground() const {
    // The colours a system tray publishes are meant for the items it embeds, and its panel is only
    // seen around an embedded item; elsewhere nothing tells the panel's colour.
    if (!isEmbedded()) return std::nullopt;
    const std::optional<QColor> published = trayHost_ ? systemTrayIconColour(trayHost_->owner()) : std::nullopt;
    if (const std::optional<QColor> background = screenColourAround(statusItem_->geometry()))
        return statusItemForeground(*background, published);
    return published;
}

void StatusItemController::lookAtTray() {
    // Once the host has embedded and painted the item its background is known; looked at a few
    // times, for a host that paints its background after embedding. A host that never embeds
    // the item is given up on after ten seconds.
    if (!statusItem_ || ++trayLooks_.attempts > 40) {
        lookAtTray_.stop();
        return;
    }
    if (!isEmbedded()) return;
    const std::optional<QColor> foreground = trayForeground();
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

void StatusItemController::updatePublishedMenu() {
    if (!publishedMenu_) return;
    auto items = std::shared_ptr<QMenu>(menuController_.makeMenu());
    const QList<QAction*> source = items->actions();
    QList<QAction*> shown = publishedMenu_->actions();
    if (shown.size() != source.size()) {
        publishedMenu_->clear();
        // Items that exclude each other (the countdowns, the folders) do so here too, and show so.
        std::map<const QActionGroup*, QActionGroup*> groups;
        for (qsizetype index = 0; index < source.size(); ++index) {
            QAction* item = publishedMenu_->addAction(QString());
            if (const QActionGroup* group = source[index]->actionGroup()) {
                auto [place, added] = groups.try_emplace(group, nullptr);
                if (added) place->second = new QActionGroup(item);  // goes with its first item
                item->setActionGroup(place->second);
            }
            connect(item, &QAction::triggered, this, [this, index] { choosePublished(index); });
        }
        shown = publishedMenu_->actions();
    }
    // A setter that changes nothing tells the host nothing.
    for (qsizetype index = 0; index < source.size(); ++index) copyItem(*source[index], *shown[index]);
    publishedItems_ = std::move(items);
}

void StatusItemController::choosePublished(qsizetype index) {
    // The item may run a while (a folder dialog) while the published menu is brought up to date:
    // its menu lives until it returns.
    const std::shared_ptr<QMenu> items = publishedItems_;
    if (items && index < items->actions().size()) items->actions()[index]->trigger();
    // What the choice changed, and the check mark the host toggled on its own.
    updatePublishedMenu();
}

void StatusItemController::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) {
        // A system tray's right click has already popped up the published menu; a host that asks
        // the item for its menu is shown a new one.
        if (!publishedMenu_ || !publishedMenu_->isVisible()) handleClick(true, clickModifiers());
        return;
    }
    // The second of two quick clicks arrives as a double click; it is a click all the same.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        handleClick(false, clickModifiers());
}

Qt::KeyboardModifiers StatusItemController::clickModifiers() const {
    // A click on the embedded item is the input event being delivered, and the application holds
    // its modifiers now. A host that draws the item reports the click over D-Bus without them, and
    // the application's own are stale (it has seen no input since its last event), so they are
    // read from the X server as the report arrives, while the click's keys are still held.
    return isEmbedded() ? QGuiApplication::keyboardModifiers() : QGuiApplication::queryKeyboardModifiers();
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
    // A menu of its own for this click, gone once closed. It does not wait for the choice: a host
    // that reported the click over D-Bus is answered at once.
    QMenu* menu = menuController_.makeMenu().release();
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(QCursor::pos());
}

}  // namespace tamso
