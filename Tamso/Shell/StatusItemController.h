#pragma once

#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

class QMenu;

namespace tamso {

class AppController;
class SelectionOwnerWatch;
class TamsoMenuController;

// The application's tray item: a symbol for the workflow phase with the countdown or the running
// time beside it, drawn into the icon and leading the tooltip. A left click performs the
// workflow's primary action (shows the export while exporting); a right click, or a left click
// with Control held, opens a freshly built working menu. It follows the phase and, while
// recording, refreshes once a second. Without a tray host on the desktop there is no item; the
// item appears whenever a tray host does, and again after one restarts. Main thread only.
//
// Trays come in two kinds. A system tray embeds the item's own window, which receives the clicks
// as input events. A StatusNotifier host draws the item itself from what it reads over D-Bus: it
// calls the item on a left click (without the modifiers held) and shows the menu the item
// publishes on a right click, or the panel's own menu when there is none. So the item always
// publishes the working menu, kept up to date with what makeMenu() builds.
class StatusItemController : public QObject {
    Q_OBJECT

public:
    // What the item shows; two refreshes with equal appearances change nothing.
    struct Appearance {
        QString symbol;
        QString title;
        bool isRecording = false;
        friend bool operator==(const Appearance&, const Appearance&) = default;
    };

    // Takes a tray item when the desktop has a tray, shows the current phase and starts
    // following it.
    StatusItemController(AppController& app, TamsoMenuController& menuController, QObject* parent = nullptr);
    ~StatusItemController() override;

    // The item for `phase`; `elapsed` is the recording's running time (none counts as zero).
    static Appearance appearance(const AppWorkflowPhase& phase, std::optional<Duration> elapsed);
    Appearance appearance(const AppWorkflowPhase& phase) const;
    // What a click does in `phase`, as the tooltip says it: "Start recording", "Stop recording", …
    static QString actionText(const AppWorkflowPhase& phase);
    // "Tamso — start recording; right-click for options", led by the title when there is one.
    static QString toolTip(const Appearance& appearance, const QString& actionText);

    // Brings the item up to date with the phase; touches nothing when its appearance is unchanged.
    void refresh();
    // A click on the item: the menu for a right click or a Control-click, else the primary action.
    void handleClick(bool rightButton, Qt::KeyboardModifiers modifiers);

    // The tray item; none without a tray host.
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    // The working menu the item publishes for a tray host to show; none without an item.
    QMenu* publishedMenu() const { return publishedMenu_.get(); }
    const std::optional<Appearance>& shown() const { return shown_; }
    // True while the once-a-second refresh runs (only while recording).
    bool isTicking() const { return tick_.isActive(); }
    // The colour the symbol is drawn in now; none while the tray's colour is unknown, when it is
    // drawn to read on any colour.
    const std::optional<QColor>& foreground() const { return foreground_; }

private:
    // Takes a new tray item for the tray host there is now, or lets the item go when there is none.
    void trayHostChanged();
    // Whether the item is a window of its own that a system tray has embedded: only then does a
    // click reach it as an input event and is the tray's colour around it known.
    bool isEmbedded() const;
    // The colour the symbol takes where the item is embedded: the one the tray publishes if it
    // reads on the tray around the item, else one that does. None elsewhere.
    std::optional<QColor> trayForeground() const;
    // Looks at the tray once the item is embedded, and redraws it in the colour that reads there.
    void lookAtTray();
    // Brings the published menu up to what makeMenu() builds now. Its items stay and copy the new
    // ones' texts, states and values (a host is told of each change, and a menu it shows keeps its
    // items); a choice is passed on to the new item in the same place. Only a menu with another
    // number of items is laid out anew.
    void updatePublishedMenu();
    void choosePublished(qsizetype index);
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The modifiers held for the click that is being reported.
    Qt::KeyboardModifiers clickModifiers() const;
    void showMenu();

    AppController& app_;
    TamsoMenuController& menuController_;
    std::unique_ptr<SelectionOwnerWatch> trayHost_;
    // The menu makeMenu() built last, whose items the published menu shows, then the published
    // menu and the item: a host may read the menu as long as the item lives.
    std::shared_ptr<QMenu> publishedItems_;
    std::unique_ptr<QMenu> publishedMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    QTimer tick_;
    std::optional<Appearance> shown_;
    std::optional<QColor> foreground_;
    QTimer lookAtTray_;
    struct {
        int attempts = 0;
        int seen = 0;  // looks at the embedded item
    } trayLooks_;
};

}  // namespace tamso
