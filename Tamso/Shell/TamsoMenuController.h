#pragma once

#include "TamsoCore/Workflow/AppWorkflow.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace tamso {

class AppController;
class UpdaterManager;

// The application's working menu, opened from the tray item and from the capture panel's
// Options button, and the receiver of its actions. Every makeMenu() builds a new menu from the
// current phase and preferences, so its texts and check marks always match them; a menu is not
// updated once built. Main thread only.
class TamsoMenuController : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    // `showPanel` and `showExport` show the recording window (the export window while
    // exporting); `showSettings` opens the settings on the General tab. `updaterManager` is the
    // process's UpdaterManager::shared() when none is given.
    TamsoMenuController(AppController& app, Callback showPanel, Callback showSettings, Callback showExport,
                        UpdaterManager* updaterManager = nullptr, QObject* parent = nullptr);

    // A new menu, owned by the caller: the primary item, the Timer and Save to sections, the
    // window, settings and update items, and Quit.
    std::unique_ptr<QMenu> makeMenu(QWidget* parent = nullptr);

    // The primary item's title and whether it can be chosen, for `phase`.
    static QString primaryTitle(const AppWorkflowPhase& phase);
    static bool isPrimaryEnabled(const AppWorkflowPhase& phase);
    QString primaryTitle() const;

    // One checkable item per save folder, owned by `parent`: the default folder, Desktop and
    // Videos, then the current folder when it is none of them; the current one checked.
    std::vector<QAction*> saveDirectoryItems(QObject* parent);
    // The menu text of a folder: "Videos/Tamso" for the default folder, else the parent folder's
    // name, "/" and the folder's name ("alice/Desktop"), or the name alone directly under the root.
    static QString saveFolderDisplayName(const std::filesystem::path& folder);
    // `folder` with "." and ".." resolved and no trailing separator.
    static std::filesystem::path standardized(const std::filesystem::path& folder);

    // The menu's actions.
    void primaryAction();
    void openPanel();
    void openSettings();
    void openExport();
    void quit();
    void checkForUpdates();
    // `sender`'s data: the countdown's seconds (0, 3, 5 or 10); anything else does nothing.
    void chooseCountdown(const QAction& sender);
    // `sender`'s data: the folder's file URL; anything else does nothing.
    void chooseSaveDirectory(const QAction& sender);
    // Asks for a folder in a dialog that starts in the current one; cancelling changes nothing.
    void chooseOtherSaveDirectory();

signals:
    // The workflow's phase or a preference the menu shows has changed: a menu built now may read
    // differently from one built before.
    void itemsChanged();

private:
    UpdaterManager& updaterManager() const;

    AppController& app_;
    Callback showPanel_;
    Callback showSettings_;
    Callback showExport_;
    UpdaterManager* updaterManager_;
};

}  // namespace tamso
