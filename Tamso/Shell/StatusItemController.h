#pragma once

#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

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
    // Whole seconds as minutes and seconds: 75 → "1:15", 3725 → "62:05"; fractions are dropped.
    static QString elapsedText(std::optional<Duration> elapsed);
    // "Tamso — start recording; right-click for options", led by the title when there is one.
    static QString toolTip(const Appearance& appearance, const QString& actionText);

    // Brings the item up to date with the phase; touches nothing when its appearance is unchanged.
    void refresh();
    // A click on the item: the menu for a right click or a Control-click, else the primary action.
    void handleClick(bool rightButton, Qt::KeyboardModifiers modifiers);

    // The tray item; none without a tray host.
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    const std::optional<Appearance>& shown() const { return shown_; }
    // True while the once-a-second refresh runs (only while recording).
    bool isTicking() const { return tick_.isActive(); }
    // The colour the symbol is drawn in now.
    const QColor& foreground() const { return foreground_; }

private:
    // Takes a new tray item for the tray host there is now, or lets the item go when there is none.
    void trayHostChanged();
    // The colour the symbol takes: the one the tray host publishes, else one that reads on the
    // tray's background around the item, else the palette's text colour.
    QColor trayForeground() const;
    // Looks at the tray once the item is embedded, and redraws it in the colour that reads there.
    void lookAtTray();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void showMenu();

    AppController& app_;
    TamsoMenuController& menuController_;
    std::unique_ptr<SelectionOwnerWatch> trayHost_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    QTimer tick_;
    std::optional<Appearance> shown_;
    QColor foreground_;
    QTimer lookAtTray_;
    struct {
        int attempts = 0;
        int seen = 0;  // looks at the embedded item
    } trayLooks_;
};

}  // namespace tamso
