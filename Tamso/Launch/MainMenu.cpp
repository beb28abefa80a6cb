/*
 * Builds the application's three menus once and spreads their commands to every top-level window:
 * an application-wide event filter attaches each window on Polish or Show, and a property marks it
 * so this happens only once. A window's own shortcuts win over a command with the same keys, and
 * only decorated windows with a layout also get a menu bar. Edit commands go to the focused
 * widget, either through a same-named slot or through synthetic key events. The Window menu
 * rebuilds its list of open windows each time it opens, and Show All undoes what Hide Tamso and
 * Hide Others recorded.
 */
#include "Tamso/Launch/MainMenu.h"

#include "Tamso/Platform/WindowManagerHints.h"
#include "Tamso/Shell/Termination.h"
#include "Tamso/Shell/UpdaterManager.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace tamso {

namespace {

// Marks the commands the main menu gives a window, so they are given once.
constexpr const char* attachedProperty = "tamsoMainMenu";
// Marks the Window menu's list of open windows.
constexpr const char* windowEntryProperty = "tamsoWindowEntry";

// With the default empty sequence, the action gets no shortcut.
QAction* addCommand(QMenu& menu, const QString& title, const QKeySequence& shortcut = {}) {
    QAction* action = menu.addAction(title);
    action->setShortcut(shortcut);
    return action;
}

// The widget with the keyboard focus performs `slot` when it has one (text fields do), else it
// receives the command's standard keys as if they were typed: the export view copies its export
// on Ctrl+C, for instance.
void sendToFocusWidget(const char* slot, const QKeySequence& keys) {
    QWidget* widget = QApplication::focusWidget();
    // With no focused widget, the command does nothing.
    if (!widget) return;
    // indexOfMethod needs the full signature: the slot "copy" is looked up as "copy()".
    const QByteArray signature = QByteArray(slot) + "()";
    if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(widget, slot);
        return;
    }
    if (keys.isEmpty()) return;
    // Only the first combination is sent: Ctrl+Shift+Z becomes key Z with Ctrl and Shift held.
    const QKeyCombination combination = keys[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    // sendEvent delivers synchronously, so the widget handles the press and the release before the
    // command returns.
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

QWidget* activeWindow() { return QApplication::activeWindow(); }

// Whether Minimize may minimise `window`: not a floating panel, and not a window whose title bar
// leaves out the minimise button (the settings window).
bool isMiniaturizable(const QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags();
    // A stay-on-top window is treated as a floating panel and is never minimised.
    if (flags & Qt::WindowStaysOnTopHint) return false;
    // Without CustomizeWindowHint the platform's usual buttons apply; with it, only an explicit
    // minimise hint allows minimising, so Window|CustomizeWindowHint|WindowCloseButtonHint answers
    // false.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMinimizeButtonHint);
}

// A window where a menu bar belongs: a decorated, ordinary top-level window that lays out its
// content (not a dialog, panel, popup or overlay).
bool wantsMenuBar(const QWidget& window) {
    // The layout must not already hold a menu bar, since attach places the bar through the layout.
    return window.windowType() == Qt::Window && !(window.windowFlags() & Qt::FramelessWindowHint) &&
           window.layout() && !window.layout()->menuBar();
}

}  // namespace

MainMenu::MainMenu(UpdaterManager& updater, std::function<void()> showSettings, QObject* parent)
    : QObject(parent), updater_(updater), showSettings_(std::move(showSettings)) {
    // The order is fixed because windowsMenu() reads index 2.
    menus_ = {makeApplicationMenu(), makeEditMenu(), makeWindowMenu()};
    // Windows already visible have passed their Polish and Show, so they are attached here; later
    // windows come through the event filter.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) attach(*window);
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu() {
    if (qApp) qApp->removeEventFilter(this);
    // The menus have no parent, so MainMenu owns and deletes them.
    for (QMenu* menu : menus_) delete menu;
}

QMenu* MainMenu::makeApplicationMenu() {
    auto* menu = new QMenu(QStringLiteral("Tamso"));
    connect(addCommand(*menu, QStringLiteral("About Tamso")), &QAction::triggered, this, &MainMenu::showAboutPanel);
    QAction* checkForUpdates = addCommand(*menu, QStringLiteral("Check for Updates…"));
    checkForUpdates->setEnabled(updater_.canCheckForUpdates());
    // The connection's context is the action, so it ends when the action is destroyed.
    connect(&updater_, &UpdaterManager::canCheckForUpdatesChanged, checkForUpdates,
            [this, checkForUpdates] { checkForUpdates->setEnabled(updater_.canCheckForUpdates()); });
    connect(checkForUpdates, &QAction::triggered, &updater_, &UpdaterManager::checkForUpdatesFromMenu);
    menu->addSeparator();
    QAction* settings = addCommand(*menu, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // NoRole keeps Qt from assigning the item a role from its text, which could move it out of
    // this menu.
    settings->setMenuRole(QAction::NoRole);
    connect(settings, &QAction::triggered, this, [this] {
        if (showSettings_) showSettings_();
    });
    menu->addSeparator();
    connect(addCommand(*menu, QStringLiteral("Hide Tamso"), QKeySequence(Qt::CTRL | Qt::Key_H)), &QAction::triggered,
            this, &MainMenu::hideApplication);
    connect(addCommand(*menu, QStringLiteral("Hide Others"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H)),
            &QAction::triggered, this, &MainMenu::hideOtherApplications);
    connect(addCommand(*menu, QStringLiteral("Show All")), &QAction::triggered, this,
            &MainMenu::unhideAllApplications);
    menu->addSeparator();
    QAction* quit = addCommand(*menu, QStringLiteral("Quit Tamso"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::NoRole);
    connect(quit, &QAction::triggered, this, [] { terminateApplication(); });
    return menu;
}

QMenu* MainMenu::makeEditMenu() {
    auto* menu = new QMenu(QStringLiteral("Edit"));
    // Each command tries the slot named here first, then the keys; the slot names are literals, so
    // capturing the pointer is sound.
    const auto add = [&](const QString& title, const char* slot, QKeySequence keys) {
        connect(addCommand(*menu, title, keys), &QAction::triggered, this, [slot, keys] { sendToFocusWidget(slot, keys); });
    };
    add(QStringLiteral("Undo"), "undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    add(QStringLiteral("Redo"), "redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    menu->addSeparator();
    add(QStringLiteral("Cut"), "cut", QKeySequence(Qt::CTRL | Qt::Key_X));
    add(QStringLiteral("Copy"), "copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    add(QStringLiteral("Paste"), "paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    add(QStringLiteral("Select All"), "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
    return menu;
}

QMenu* MainMenu::makeWindowMenu() {
    auto* menu = new QMenu(QStringLiteral("Window"));
    connect(addCommand(*menu, QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M)), &QAction::triggered,
            this, [] {
                QWidget* window = activeWindow();
                if (window && isMiniaturizable(*window)) window->showMinimized();
            });
    connect(addCommand(*menu, QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W)), &QAction::triggered, this,
            [] {
                if (QWidget* window = activeWindow()) window->close();
            });
    // Rebuilt on every opening, the list shows the windows open at that moment.
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::listWindows);
    return menu;
}

void MainMenu::listWindows() {
    QMenu& menu = *windowsMenu();
    for (QAction* entry : menu.actions())
        if (entry->property(windowEntryProperty).toBool()) {
            menu.removeAction(entry);
            entry->deleteLater();
        }
    bool first = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden, untitled, popup and tooltip windows are left out; the separator is added only
        // before the first listed window, so an empty list adds nothing.
        if (!window->isVisible() || window->windowTitle().isEmpty() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        if (first) menu.addSeparator()->setProperty(windowEntryProperty, true);
        first = false;
        QAction* entry = menu.addAction(window->windowTitle());
        entry->setProperty(windowEntryProperty, true);
        entry->setCheckable(true);
        entry->setChecked(window == activeWindow());
        // The QPointer makes an entry do nothing once its window has been destroyed.
        connect(entry, &QAction::triggered, this, [target = QPointer<QWidget>(window)] {
            if (!target) return;
            // A minimised window is restored first, because raising it alone would not bring it
            // back.
            if (target->isMinimized()) target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

QAction* MainMenu::action(const QString& title) const {
    // The first exact text match in menu order wins, so titles must include their ellipsis, as in
    // "Settings…".
    for (QMenu* menu : menus_)
        for (QAction* action : menu->actions())
            if (action->text() == title) return action;
    return nullptr;
}

QMenuBar* MainMenu::makeMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    // Every bar shares the same QMenu objects rather than copies.
    for (QMenu* menu : menus_) bar->addMenu(menu);
    return bar;
}

void MainMenu::attach(QWidget& window) {
    // Polish and Show both arrive here, so the property stops the commands from being added twice.
    if (window.property(attachedProperty).toBool()) return;
    window.setProperty(attachedProperty, true);
    QList<QKeySequence> ownKeys;
    // A command whose shortcut matches one of the window's own actions is skipped: a window with
    // its own Ctrl+W keeps that action and does not get Close.
    for (QAction* own : window.actions()) ownKeys += own->shortcuts();
    for (QMenu* menu : menus_)
        for (QAction* command : menu->actions())
            if (!command->isSeparator() && !command->property(windowEntryProperty).toBool() &&
                !ownKeys.contains(command->shortcut()))
                window.addAction(command);
    if (wantsMenuBar(window)) window.layout()->setMenuBar(makeMenuBar(&window));
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
    // A window gets the menu when it is polished, before its first layout and size, or at the
    // latest when it is shown.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::Show) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Popups, tooltips and the menus themselves get neither commands nor a bar.
        if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
            !qobject_cast<QMenu*>(widget))
            attach(*widget);
    }
    // The event is never consumed; every window still receives it.
    return QObject::eventFilter(watched, event);
}

void MainMenu::showAboutPanel() {
    // The static QPointer keeps a single panel; WA_DeleteOnClose destroys it on close, the pointer
    // becomes null, and the next call builds a new one.
    static QPointer<QMessageBox> panel;
    if (!panel) {
        panel = new QMessageBox();
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setWindowTitle(QStringLiteral("About Tamso"));
        panel->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        panel->setText(QStringLiteral("<b>Tamso</b>"));
        panel->setInformativeText(
            QStringLiteral("Version %1\n\nRecords a display, a window or an area and turns it into an animated GIF, "
                           "an MP4 or an animated WebP.\n\nLicensed under the GNU General Public License, "
                           "version 3 or later (GPL-3.0-or-later).")
                .arg(UpdaterManager::currentVersion()));
        panel->setStandardButtons(QMessageBox::Ok);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void MainMenu::hideApplication() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip) {
            // QPointer entries let Show All skip windows destroyed in the meantime.
            hiddenWindows_.append(window);
            window->hide();
        }
}

void MainMenu::hideOtherApplications() {
    const std::vector<WId> minimized = minimizeOtherApplications();
    // The ids accumulate over repeated Hide Others until Show All restores them.
    minimizedClients_.insert(minimizedClients_.end(), minimized.begin(), minimized.end());
}

void MainMenu::unhideAllApplications() {
    // std::exchange empties both records before they are used, so a second Show All finds nothing
    // to restore.
    for (const QPointer<QWidget>& window : std::exchange(hiddenWindows_, {}))
        if (window) window->show();
    restoreWindows(std::exchange(minimizedClients_, {}));
}

}  // namespace tamso
