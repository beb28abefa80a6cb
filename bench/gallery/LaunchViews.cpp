// The application's own commands: the about panel, the main menu's three menus, and the settings
// window as it shows the main menu in its menu bar.
#include "Gallery.h"

#include "Tamso/Launch/AppDelegate.h"
#include "Tamso/Launch/MainMenu.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/Settings/SettingsPaneLayout.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/UpdaterManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

namespace tamso::gallery {

void addLaunchViews(Gallery& gallery) {
    QTemporaryDir folder;
    const QIcon previousIcon = QApplication::windowIcon();
    QApplication::setWindowIcon(AppDelegate::applicationIcon());
    auto settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
    UpdaterManager updater(settings, uplift::UpdaterConfiguration{});
    MainMenu menu(updater, nullptr);

    MainMenu::showAboutPanel();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<QMessageBox*>(window); about && about->isVisible()) {
            gallery.shoot("about-tamso", *about);
            about->close();
        }

    const char* names[] = {"main-menu-tamso", "main-menu-edit", "main-menu-window"};
    for (std::size_t i = 0; i < menu.menus().size(); ++i) {
        QMenu& shown = *menu.menus()[i];
        shown.popup(QPoint(0, 0));
        gallery.shoot(QString::fromUtf8(names[i]), shown);
        shown.hide();
    }

    // The settings window gets the menu bar when it is made, so it fits the bar and its pane.
    auto preferences = std::make_shared<AppPreferences>(settings);
    AppController app(preferences, nullptr, nullptr);
    {
        SettingsWindowController window(app);
        window.window()->show();
        QDeadlineTimer deadline(10000);
        while (window.tabViewController()->isResizing() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        // The offscreen screen is shorter than a desktop's: make room for the whole pane.
        SettingsTabViewController& tabs = *window.tabViewController();
        if (const std::optional<QSize> content = tabs.contentSize(tabs.selectedPane()))
            window.window()->setFixedSize(content->width(), window.window()->height() -
                                                                tabs.selectedPane()->height() + content->height());
        gallery.shoot("settings-with-main-menu", *window.window());
        window.window()->hide();
    }
    QApplication::setWindowIcon(previousIcon);
}

}  // namespace tamso::gallery
