#pragma once

#include <QIcon>
#include <QObject>

#include <memory>

namespace tamso {

class AppController;
class MainMenu;
class RecordingWindowController;
class StatusItemController;
class TamsoMenuController;
class UpdaterManager;

// The application's delegate: creates every long-lived object of the application, in a fixed
// order, once launching has finished, and answers the application's questions — reopening shows
// the recording window, closing the last window never quits, and a quit while a capture runs
// first stops it and publishes its package. Lives as long as the application, and takes this
// process's working files in the user's temporary directory with it. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Takes the process's update manager, creating it.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: removal of the working files that ended processes left behind,
    // accessory policy, main menu, updater, the outside GIF backends when
    // their library is usable, preferences (then, on a worker thread, the publication of captures
    // a crash left staged in the save folder, which the capture panel announces once the hub is
    // there and the workflow idle), capture preparer and target selector, hub, working
    // menu, recording window and tray item; then shows the compact capture panel, without an
    // activation claim of its own.
    void applicationDidFinishLaunching();

    // Tamso was started again while running: shows the recording window. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // The application's icon, for its windows and the about panel.
    static QIcon applicationIcon();

    // Never: Tamso lives in the tray.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // A quit was asked for. Answers true when the application may quit now. While a capture is
    // running or being finished it answers false, stops the capture as its stop command would
    // (so the recording is published), and quits once the capture has left those phases.
    bool applicationShouldTerminate();

    // Opens the settings window on the General tab.
    void showSettings();

    UpdaterManager& updater() const { return updater_; }
    AppController* app() const { return app_.get(); }
    TamsoMenuController* menuController() const { return menuController_.get(); }
    StatusItemController* statusItem() const { return statusItem_.get(); }
    RecordingWindowController* recordingWindow() const { return recordingWindow_.get(); }

private:
    void finishTerminationWhenSafe();

    UpdaterManager& updater_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::unique_ptr<TamsoMenuController> menuController_;
    std::unique_ptr<StatusItemController> statusItem_;
    std::unique_ptr<RecordingWindowController> recordingWindow_;
    bool terminating_ = false;
};

}  // namespace tamso
