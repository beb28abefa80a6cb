#pragma once

#include "Tamso/RecordingWindow/AnimatedValue.h"
#include "Tamso/RecordingWindow/CapturePanelModel.h"
#include "Tamso/RecordingWindow/WindowDragHandle.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QMenu;

namespace tamso {

class AppController;
class MenuAnchor;
class ModeButton;
class PanelText;
class RecordDot;
class TamsoMenuController;

// The content of the small floating capture panel: a glass capsule showing, for the workflow's
// current phase, the capture controls (close, the three modes, Options, record), the countdown,
// the running recording with its elapsed time, "Saving…", or a failure card with its way out.
// Every control calls one workflow operation; the view never changes a phase itself. When the
// row changes, the old one blurs away as the new one grows in, and the view reports the size it
// needs so the window can glide around it. Reduced motion, reduced transparency and increased
// contrast (the desktop's accessibility settings) change its glass, rim and animations.
//
// The capsule fills the view inside a 16-point margin where its shadow falls; dragging the
// background moves the window. Where nothing composes translucent windows, the margin could not
// show the desktop anyway: the view is then a solid capsule on a darker solid bar. Its colours
// are the application's, the desktop's light or dark look. Main thread only.
class CapturePanelView : public QWidget {
    Q_OBJECT

public:
    using Content = CapturePanelModel::Content;

    // `onClose` hides the panel; `onContentSizeChange` receives the size the panel needs, in
    // points (the capsule's measured size plus the 16-point margin on every side), each time it
    // changes, the first time during construction. Either may be empty.
    CapturePanelView(AppController& app, TamsoMenuController& menuController, std::function<void()> onClose,
                     std::function<void(QSizeF)> onContentSizeChange, QWidget* parent = nullptr);
    ~CapturePanelView() override;

    Content content() const { return content_; }
    // True from a click on Options until the menu is about to be built.
    bool isShowingMenu() const { return isShowingMenu_; }
    // True while the old row gives way to the new one.
    bool isChangingRows() const { return changingRows_; }
    // The size last measured: the capsule around the row at its ideal size.
    QSizeF measuredSize() const { return measured_; }

    // The live pieces of the current row, for the window and for tests; null where the row has
    // none.
    ModeButton* modeButton(CaptureMode mode) const;
    RecordDot* recordDot() const { return recordDot_; }
    QWidget* row() const { return row_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

signals:
    // The Options menu just popped up.
    void menuShown(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void rebuild(Content content);
    QWidget* buildControls();
    QWidget* buildCountdown();
    QWidget* buildRecording();
    QWidget* buildSaving();
    QWidget* buildFailure(const CaptureFailure& failure);
    void updateControls();
    void updateElapsed();
    void remeasure();
    void layoutRow();
    QRectF capsuleRect() const;
    void watchPointer(QWidget* widget);
    void updateAppearance();
    QPixmap snapshot(QWidget* widget) const;

    AppController& app_;
    TamsoMenuController& menuController_;
    std::function<void()> onClose_;
    CapturePanelModel::ContentSizeReporter reporter_;

    Content content_ = Content::controls;
    std::optional<CaptureFailure> failure_;
    QSizeF measured_;
    bool isShowingMenu_ = false;
    std::optional<QPointF> pointer_;
    bool opaque_ = false;  // nothing composes translucent windows: a solid panel
    WindowDragHandle dragHandle_;

    QWidget* clip_ = nullptr;  // the capsule's area: clips the row as the window glides
    QPointer<QWidget> row_;
    std::array<ModeButton*, 3> modeButtons_{};
    RecordDot* recordDot_ = nullptr;
    PanelText* countdownText_ = nullptr;
    PanelText* elapsedText_ = nullptr;
    MenuAnchor* menuAnchor_ = nullptr;
    QTimer elapsedTimer_;

    // The change of rows: the old row's picture blurs away while the new one grows in.
    AnimatedValue transition_;
    bool changingRows_ = false;
    QRect rowRect_;  // where the row belongs, in the capsule's area
    QPixmap leaving_;
    QRectF leavingRect_;
};

}  // namespace tamso
