#pragma once

#include "Tamso/RecordingWindow/CrossFade.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tamso {

class AppController;
class CapturePanelView;
class ExportView;
class TamsoMenuController;

// The panel's content: the capture panel in every phase but exporting, the export view for the
// exporting session. It follows the workflow's phase by itself. When the exporting session
// changes (the export opens or closes) the content that leaves fades out over the one that
// comes, along the panel spring, while the window glides; not when the desktop asks for reduced
// motion or the surface is not shown.
class RecordingSurface : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    // `clock` gives seconds of the host media clock for the cross-fade; tests and pictures pass
    // their own.
    RecordingSurface(AppController& app, TamsoMenuController& menuController, std::function<void()> onHide,
                     std::function<void(QSizeF)> onCaptureSizeChange, QWidget* parent = nullptr, Clock clock = {});
    ~RecordingSurface() override;

    CapturePanelView* capturePanel() const;
    ExportView* exportView() const;
    // Puts the content of the current phase in place.
    void sync();

    // The running cross-fade, or null.
    CrossFade* crossFade() const { return crossFade_.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Draws what leaves while its fade waits for its first step: the window may be drawn again
    // meanwhile in full (a change of its window type makes the window manager show it anew), and
    // what leaves, its updates held, would leave a see-through hole, black without a compositing
    // manager.
    void paintEvent(QPaintEvent* event) override;

private:
    // The content of the current phase, drawn or waiting for its fade's first step.
    QWidget* content() const;
    // Fades `picture` (of what is on screen) out over the current content, which shows at the
    // fade's first step. False when nothing fades.
    bool startCrossFade(QPixmap picture);
    // Lets the current content draw itself, in place of what was there.
    void showContent();

    AppController& app_;
    TamsoMenuController& menuController_;
    std::function<void()> onHide_;
    std::function<void(QSizeF)> onCaptureSizeChange_;
    QPointer<CapturePanelView> capturePanel_;
    QPointer<ExportView> exportView_;
    Clock clock_;
    std::unique_ptr<CrossFade> crossFade_;
};

}  // namespace tamso
