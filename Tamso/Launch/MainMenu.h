#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tamso {

class UpdaterManager;

// The application's main menu: the "Tamso", "Edit" and "Window" menus with their commands and
// Ctrl shortcuts. Its commands work in every window of the application; a window's own command
// for the same keys wins. Decorated application windows (the settings window) show the menus in
// a menu bar: they hold an activation claim while open, so the menu bar is there exactly while
// the application is in front as a regular application. The Edit commands go to the widget with
// the keyboard focus, the Window commands to the active window. Built once at launch; main thread.
class MainMenu : public QObject {
    Q_OBJECT

public:
    MainMenu(UpdaterManager& updater, std::function<void()> showSettings, QObject* parent = nullptr);
    ~MainMenu() override;

    // The top-level menus in order: application, Edit, Window.
    const std::vector<QMenu*>& menus() const { return menus_; }
    // The Window menu, which also lists the application's open windows.
    QMenu* windowsMenu() const { return menus_.at(2); }
    // The command titled `title` in any of the menus; none when there is no such command.
    QAction* action(const QString& title) const;

    // A menu bar of the three menus, owned by `parent`.
    QMenuBar* makeMenuBar(QWidget* parent) const;
    // Gives `window` the menu's commands, and a menu bar when it is a decorated window with a
    // layout. Done by itself for every window when it is first shown.
    void attach(QWidget& window);

    // The about panel: the application's name, version and licence.
    static void showAboutPanel();
    // Hides every window of the application, to be shown again by Show All.
    void hideApplication();
    // Minimises the other applications' windows on this desktop.
    void hideOtherApplications();
    // Shows what Hide Tamso and Hide Others hid.
    void unhideAllApplications();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* makeApplicationMenu();
    QMenu* makeEditMenu();
    QMenu* makeWindowMenu();
    void listWindows();

    UpdaterManager& updater_;
    std::function<void()> showSettings_;
    std::vector<QMenu*> menus_;
    QList<QPointer<QWidget>> hiddenWindows_;
    std::vector<WId> minimizedClients_;
};

}  // namespace tamso
