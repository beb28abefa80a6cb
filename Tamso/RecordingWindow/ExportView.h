#pragma once

#include "Tamso/RecordingWindow/CrossFade.h"
#include "Tamso/RecordingWindow/ExportToolbar.h"
#include "Tamso/RecordingWindow/ExportViewState.h"
#include "TamsoCore/Session/ExportSession.h"

// moc cannot parse the standard <concepts> header that the task machinery uses.
#ifndef Q_MOC_RUN
#include "TamsoCore/Async/Task.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#endif

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QLabel;
class QPushButton;

namespace tamso {

class AppController;
class BadgeOverlay;
class ExportPreview;
class OverlayFader;
class PhaseOverlay;
class PreviewCard;
class QuickSettingsPopover;

// What fills the recording window while a recording is exported: the export playing on a
// rounded card (the recording's first frame before there is one), Generate when the session
// needs a render or failed, status badges around the edge, a floating toolbar at the bottom and
// a strip along the top by which the window is dragged. It follows one ExportSession and changes
// it only through the session's operations; it cancels the session when it goes away.
//
// The toolbar and the badges hide 1.5 s after the last pointer movement, key press or focus
// change once a shareable export exists, unless the pointer rests on the toolbar, the quick
// settings are open, a toolbar button has keyboard focus or a screen reader runs.
class ExportView : public QWidget {
    Q_OBJECT

public:
    // `app` gives the quick settings their preferences and workflow; `onClose` closes the export.
    // The toolbar's auto-hide counts time on `clock` (the system's when none is given).
    ExportView(std::shared_ptr<ExportSession> session, AppController* app, std::function<void()> onClose,
               QWidget* parent = nullptr, std::shared_ptr<WorkflowClock> clock = nullptr);
    ~ExportView() override;

    const std::shared_ptr<ExportSession>& session() const { return session_; }

    // Whether animated images play without the user asking (the desktop may turn this off), and
    // whether a screen reader is running; both follow the system unless set.
    void setPlayAnimatedImages(bool play);
    void setVoiceOver(bool running);

    // What the view shows now.
    bool isPlaying() const;
    double previewScale() const;
    bool hasShareableExport() const { return session_->shareableExport().has_value(); }
    bool isToolbarShown() const;
    bool didCopy() const { return didCopy_; }
    bool showsExportSettings() const { return showsExportSettings_; }
    const QImage& poster() const { return poster_; }
    const std::optional<QString>& focusedControl() const { return focusedControl_; }
    ExportToolbar* toolbar() const { return toolbar_; }
    ExportPreview* preview() const;
    QPushButton* generateButton() const;
    BadgeOverlay* badges() const { return badges_; }
    QuickSettingsPopover* quickSettings() const { return popover_; }
    // The last text announced to assistive technology.
    const QString& lastAnnouncement() const { return lastAnnouncement_; }
    // The fade of the centre overlay and the status badge into or out of rendering, while it
    // runs; null otherwise.
    CrossFade* phaseFade() const { return phaseFade_.get(); }
    int announcementCount() const { return announcementCount_; }

    // The toolbar's commands, as its buttons and their shortcuts run them.
    void perform(ToolbarCommand command);
    // A key press anywhere in the view; whether it was handled.
    bool handleKeyPress(const QKeyEvent& event);
    // The copy command (Ctrl+C): puts the export on the clipboard; false when there is nothing
    // to copy or the quick settings are open.
    bool copyCommand();
    void setShowsExportSettings(bool shows);

signals:
    // After every change of what the view shows (for observers such as tests and the window).
    void refreshed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void layoutChildren();
    void revealToolbar();
    void bumpActivity();
    QCoro::Task<> autoHideWhenIdle(std::stop_token stop);
    void autoHide();
    void markCopied();
    // Where the Save dialog starts: the preferences' save folder (none without the application).
    std::filesystem::path saveDirectory() const;
    void announce(const QString& text);
    void focusChanged(QWidget* now);
    void environmentChanged();
    void loadPoster();
    void startPhaseFade();
    ToolbarHolds holds() const;
    bool reduceMotion() const;

    std::shared_ptr<ExportSession> session_;
    QPointer<AppController> app_;
    std::function<void()> onClose_;
    std::shared_ptr<WorkflowClock> clock_;

    // View state.
    QImage poster_;
    std::optional<bool> requestedPlayback_;
    bool didCopy_ = false;
    int copyCount_ = 0;
    bool toolbarVisible_ = true;
    bool toolbarHovered_ = false;
    bool showsExportSettings_ = false;
    int activity_ = 0;
    ContinuousInstant lastActivity_;
    bool usingKeyboard_ = false;
    std::optional<QString> focusedControl_;
    bool playAnimatedImages_ = true;
    std::optional<bool> voiceOver_;
    bool lastReduceMotion_ = false;

    // What the last refresh saw, to react to changes only.
    std::optional<bool> lastHasShareable_;
    std::optional<std::filesystem::path> lastShareableURL_;
    std::optional<bool> lastShown_;
    std::optional<bool> lastRendering_;
    std::unique_ptr<CrossFade> phaseFade_;

    PreviewCard* card_ = nullptr;
    PhaseOverlay* phaseOverlay_ = nullptr;
    BadgeOverlay* badges_ = nullptr;
    ExportToolbar* toolbar_ = nullptr;
    QWidget* dragStrip_ = nullptr;
    QuickSettingsPopover* popover_ = nullptr;
    OverlayFader* badgeFader_ = nullptr;
    OverlayFader* toolbarFader_ = nullptr;
    TaskHandle autoHideTask_;
    QTimer copyResetTimer_;
    TaskHandle posterTask_;
    QString lastAnnouncement_;
    int announcementCount_ = 0;
};

}  // namespace tamso
