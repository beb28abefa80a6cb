#pragma once

#include "Tamso/Shell/Settings/SettingsTab.h"

#include <QAbstractButton>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QStackedWidget;

namespace tamso {

class AppController;
class SettingsPaneLayout;

// Where the settings window goes when its frame becomes `frameSize`: the left and top edges of
// `current` stay, except that within `visible` (the screen's area without panels, when known)
// the height is limited to the visible height, the top is kept below the visible top, the bottom
// above the visible bottom, and the left edge within the visible left and right edges. The width
// is never limited. Frames include the window manager's decorations; y grows downward.
QRect fittedSettingsWindowFrame(const QRect& current, QSize frameSize, const std::optional<QRect>& visible);

// The settings window's content: a toolbar of one tab per SettingsTab above the selected tab's
// pane. It remembers the size each pane last reported and fits the window to the selected one.
class SettingsTabViewController : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* windowTitle = "Tamso Settings";

    explicit SettingsTabViewController(QWidget* parent = nullptr);

    // Adds the tab's toolbar button and its pane (taken as a child).
    void addTab(SettingsTab tab, SettingsPaneLayout* pane);

    int selectedIndex() const;
    // Shows the pane at `index` as the user's click on its tab does: keeps the window's title
    // and fits the window to the pane, animated.
    void selectIndex(int index);
    SettingsPaneLayout* selectedPane() const;
    SettingsPaneLayout* pane(SettingsTab tab) const;

    // Records the size `pane` reported; when it is the selected pane and the size is new, fits
    // the window to it (animated while the window is shown).
    void contentSizeDidChange(QWidget* pane, QSize size);
    // Fits the window to the selected pane's last reported size; nothing before the content is in
    // a window or before the pane has reported a height. Animated unless `animated` is false,
    // the window is hidden or the desktop asks for less motion.
    void resizeToSelectedContent(bool animated);

    std::optional<QSize> contentSize(const QWidget* pane) const;
    bool isResizing() const { return resize_.state() == QAbstractAnimation::Running; }

private:
    // Sets the window's inner geometry: fixed at that size, as the window is not resizable.
    void applyGeometry(const QRect& geometry);

    QWidget* toolbar_;
    QButtonGroup* tabs_;
    QStackedWidget* panes_;
    std::vector<SettingsTab> tabOrder_;
    QHash<const QWidget*, QSize> contentSizes_;
    QVariantAnimation resize_;
};

// The one settings window: titled "Tamso Settings", closable, not resizable, with the General
// and Export tabs. It fits its height to the selected pane with its top edge fixed and stays
// inside the screen's available area; its position is remembered under "TamsoSettingsWindow" in
// the application's settings. While open it holds an activation claim. Closing it drops it: the
// next show() builds a new window with new panes. Main thread only.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr const char* frameAutosaveName = "TamsoSettingsWindow";

    // Opens the settings window (building it for `app` when none is open), selects `tab` when
    // given, and brings the window to the front.
    static void show(AppController& app, std::optional<SettingsTab> tab = std::nullopt);
    // The open settings window's controller; none while it is closed.
    static SettingsWindowController* current();

    explicit SettingsWindowController(AppController& app);
    ~SettingsWindowController() override;

    QWidget* window() const { return window_.get(); }
    SettingsTabViewController* tabViewController() const { return tabViewController_; }

    // Claims activation, fits the window to its pane and shows it in front, active.
    void showWindow();
    // Releases the claim and closes the window.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Restores the saved frame position, or centres the window; from then on, saves every move.
    void restoreFrame();
    void saveFrame() const;
    void windowWillClose();

    AppController& app_;
    std::unique_ptr<QWidget> window_;
    SettingsTabViewController* tabViewController_ = nullptr;
    bool savesFrame_ = false;
    bool closing_ = false;

    static QPointer<SettingsWindowController> current_;
};

}  // namespace tamso
