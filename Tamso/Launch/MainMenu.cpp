#include "Tamso/Launch/MainMenu.h"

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

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace tamso {

namespace {

// Marks the commands the main menu gives a window, so they are given once.
constexpr const char* attachedProperty = "tamsoMainMenu";
// Marks the Window menu's list of open windows.
constexpr const char* windowEntryProperty = "tamsoWindowEntry";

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
    if (!widget) return;
    const QByteArray signature = QByteArray(slot) + "()";
    if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(widget, slot);
        return;
    }
    if (keys.isEmpty()) return;
    const QKeyCombination combination = keys[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

QWidget* activeWindow() { return QApplication::activeWindow(); }

// Whether Minimize may minimise `window`: not a floating panel, and not a window whose title bar
// leaves out the minimise button (the settings window).
bool isMiniaturizable(const QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags();
    if (flags & Qt::WindowStaysOnTopHint) return false;
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMinimizeButtonHint);
}

// A window where a menu bar belongs: a decorated, ordinary top-level window that lays out its
// content (not a dialog, panel, popup or overlay).
bool wantsMenuBar(const QWidget& window) {
    return window.windowType() == Qt::Window && !(window.windowFlags() & Qt::FramelessWindowHint) &&
           window.layout() && !window.layout()->menuBar();
}

// ---- the other applications' windows, through the window manager's lists ----

xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The managed windows of other processes that a user would call application windows (no docks,
// desktops or panels), which are not minimised yet.
std::vector<xcb_window_t> otherApplicationWindows(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialog = atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    const auto ownPid = static_cast<std::uint32_t>(getpid());

    std::vector<xcb_window_t> windows;
    for (const std::uint32_t window : cardinals(c, root, clientList, XCB_ATOM_WINDOW)) {
        const auto pids = cardinals(c, window, pid, XCB_ATOM_CARDINAL);
        if (!pids.empty() && pids.front() == ownPid) continue;
        const auto types = cardinals(c, window, windowType, XCB_ATOM_ATOM);
        if (!types.empty() && std::ranges::none_of(types, [&](std::uint32_t t) { return t == normal || t == dialog; }))
            continue;
        const auto state = cardinals(c, window, wmState, wmState);
        constexpr std::uint32_t iconicState = 3;
        if (!state.empty() && state.front() == iconicState) continue;
        windows.push_back(window);
    }
    return windows;
}

}  // namespace

MainMenu::MainMenu(UpdaterManager& updater, std::function<void()> showSettings, QObject* parent)
    : QObject(parent), updater_(updater), showSettings_(std::move(showSettings)) {
    menus_ = {makeApplicationMenu(), makeEditMenu(), makeWindowMenu()};
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) attach(*window);
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu() {
    if (qApp) qApp->removeEventFilter(this);
    for (QMenu* menu : menus_) delete menu;
}

QMenu* MainMenu::makeApplicationMenu() {
    auto* menu = new QMenu(QStringLiteral("Tamso"));
    connect(addCommand(*menu, QStringLiteral("About Tamso")), &QAction::triggered, this, &MainMenu::showAboutPanel);
    QAction* checkForUpdates = addCommand(*menu, QStringLiteral("Check for Updates…"));
    checkForUpdates->setEnabled(updater_.canCheckForUpdates());
    connect(&updater_, &UpdaterManager::canCheckForUpdatesChanged, checkForUpdates,
            [this, checkForUpdates] { checkForUpdates->setEnabled(updater_.canCheckForUpdates()); });
    connect(checkForUpdates, &QAction::triggered, &updater_, &UpdaterManager::checkForUpdatesFromMenu);
    menu->addSeparator();
    QAction* settings = addCommand(*menu, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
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
        if (!window->isVisible() || window->windowTitle().isEmpty() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        if (first) menu.addSeparator()->setProperty(windowEntryProperty, true);
        first = false;
        QAction* entry = menu.addAction(window->windowTitle());
        entry->setProperty(windowEntryProperty, true);
        entry->setCheckable(true);
        entry->setChecked(window == activeWindow());
        connect(entry, &QAction::triggered, this, [target = QPointer<QWidget>(window)] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

QAction* MainMenu::action(const QString& title) const {
    for (QMenu* menu : menus_)
        for (QAction* action : menu->actions())
            if (action->text() == title) return action;
    return nullptr;
}

QMenuBar* MainMenu::makeMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    for (QMenu* menu : menus_) bar->addMenu(menu);
    return bar;
}

void MainMenu::attach(QWidget& window) {
    if (window.property(attachedProperty).toBool()) return;
    window.setProperty(attachedProperty, true);
    QList<QKeySequence> ownKeys;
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
        if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
            !qobject_cast<QMenu*>(widget))
            attach(*widget);
    }
    return QObject::eventFilter(watched, event);
}

void MainMenu::showAboutPanel() {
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
            hiddenWindows_.append(window);
            window->hide();
        }
}

void MainMenu::hideOtherApplications() {
    xcb_connection_t* c = xConnection();
    if (!c) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    for (const xcb_window_t window : otherApplicationWindows(c)) {
        // The window manager minimises a window asked to change to the iconic state.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = changeState;
        message.data.data32[0] = 3;  // IconicState
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        minimizedClients_.push_back(window);
    }
    xcb_flush(c);
}

void MainMenu::unhideAllApplications() {
    for (const QPointer<QWidget>& window : std::exchange(hiddenWindows_, {}))
        if (window) window->show();
    if (xcb_connection_t* c = xConnection()) {
        // Mapping a minimised window asks the window manager to restore it.
        for (const unsigned window : std::exchange(minimizedClients_, {})) xcb_map_window(c, window);
        xcb_flush(c);
    }
}

}  // namespace tamso
