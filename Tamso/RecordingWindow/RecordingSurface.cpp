#include "Tamso/RecordingWindow/RecordingSurface.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/Shell/AppController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QPainter>

namespace tamso {

RecordingSurface::RecordingSurface(AppController& app, TamsoMenuController& menuController,
                                   std::function<void()> onHide, std::function<void(QSizeF)> onCaptureSizeChange,
                                   QWidget* parent, Clock clock)
    : QWidget(parent), app_(app), menuController_(menuController), onHide_(std::move(onHide)),
      onCaptureSizeChange_(std::move(onCaptureSizeChange)), clock_(clock ? std::move(clock) : Clock(hostMediaTime)) {
    connect(app_.workflow().get(), &AppWorkflow::phaseChanged, this, &RecordingSurface::sync);
    sync();
}

RecordingSurface::~RecordingSurface() = default;

CapturePanelView* RecordingSurface::capturePanel() const { return capturePanel_; }

ExportView* RecordingSurface::exportView() const { return exportView_; }

QWidget* RecordingSurface::content() const {
    if (exportView_) return exportView_;
    return capturePanel_;
}

bool RecordingSurface::startCrossFade(QPixmap picture) {
    crossFade_.reset();
    if (picture.isNull()) return false;
    // The picture keeps its own size, smaller when the surface has become smaller, centred.
    const QSizeF own = picture.deviceIndependentSize();
    crossFade_ = std::make_unique<CrossFade>(
        *this, clock_,
        [this] {
            if (crossFade_ && crossFade_->isOver()) crossFade_.reset();
        },
        [this] { showContent(); });
    crossFade_->addLeaving(std::move(picture), [this, own] {
        QSizeF size = own;
        if (size.width() > width() || size.height() > height()) size = own.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    });
    // The surface and the panel beneath it draw nothing of their own.
    crossFade_->fadeInAllBeneath();
    return true;
}

void RecordingSurface::showContent() {
    QWidget* shown = content();
    shown->setUpdatesEnabled(true);
    if (exportView_) exportView_->setFocus(Qt::OtherFocusReason);
}

void RecordingSurface::sync() {
    const AppWorkflow::Phase& phase = app_.workflow()->phase();
    const bool exporting = phase.kind() == AppWorkflow::Phase::Case::exporting;
    // The content is keyed by the exporting session: nothing changes while it stays the same.
    if (exporting ? exportView_ && exportView_->session() == phase.session() : capturePanel_ && !exportView_) return;

    // What leaves is what is on screen: the picture of a fade that has not begun (its content
    // never showed), or the content itself, taken before the fade starts so that the fade's
    // first step is one frame after it.
    QWidget* leaving = content();
    const bool fades = isVisible() && !DesktopAccessibility::shared().reduceMotion();
    QPixmap picture;
    if (crossFade_ && !crossFade_->hasBegun())
        picture = crossFade_->leavingPicture();
    else if (fades && leaving && leaving->isVisible())
        picture = CrossFade::pictureOf(*leaving);
    if (exporting) {
        std::weak_ptr<AppWorkflow> workflow = app_.workflow();
        exportView_ = new ExportView(phase.session(), &app_, [workflow] {
            if (auto strong = workflow.lock()) strong->closeExport();
        }, this);
        capturePanel_ = nullptr;
    } else {
        capturePanel_ = new CapturePanelView(app_, menuController_, onHide_, onCaptureSizeChange_, this);
        exportView_ = nullptr;
    }
    QWidget* shown = content();
    shown->setGeometry(rect());
    // With a fade, the content changes now, unseen: what leaves and what comes draw nothing
    // until the fade's first step, which shows the change; until then the surface draws the
    // picture of what leaves. The widgets' showing and hiding is done here, not at that step:
    // Qt asks the X server where the pointer is for each, and at the glide's first step the
    // server is busy with the window's new frame.
    const bool fading = startCrossFade(fades ? std::move(picture) : QPixmap());
    if (fading) shown->setUpdatesEnabled(false);
    // The old content may be the very widget whose event led here (a key press that closed the
    // export): it goes on the next turn of the event loop, hidden at once.
    if (leaving) {
        if (fading) leaving->setUpdatesEnabled(false);
        leaving->hide();
        leaving->deleteLater();
    }
    shown->show();
    if (crossFade_) crossFade_->raise();
    if (!fading) showContent();
}

void RecordingSurface::paintEvent(QPaintEvent*) {
    if (!crossFade_ || crossFade_->hasBegun()) return;
    QPainter painter(this);
    crossFade_->drawLeaving(painter);
}

void RecordingSurface::resizeEvent(QResizeEvent*) {
    if (QWidget* current = content()) current->setGeometry(rect());
    if (crossFade_) crossFade_->setGeometry(rect());
}

}  // namespace tamso
