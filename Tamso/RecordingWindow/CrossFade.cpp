#include "Tamso/RecordingWindow/CrossFade.h"

#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/WindowMorph.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tamso {

CrossFade::CrossFade(QWidget& host, Clock clock, std::function<void()> finished, std::function<void()> change)
    : QWidget(&host), clock_(std::move(clock)), finished_(std::move(finished)), change_(std::move(change)),
      started_(clock_()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host.rect());
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CrossFade::step);
    timer_.start(std::chrono::milliseconds(std::lround(morphFrameInterval(host.screen()) * 1000)));
    raise();
    // Shown, a child marks its host for a repaint: a fade that holds the change back draws
    // nothing until its first step. It is shown now all the same, as showing a widget asks the
    // X server where the pointer is, and the first step may come while the server is busy.
    if (change_) setUpdatesEnabled(false);
    show();
}

CrossFade::~CrossFade() {
    // The widgets that came stay, drawn directly again.
    for (const Entering& entering : entering_)
        if (entering.widget && entering.widget->graphicsEffect() == entering.effect) entering.widget->setGraphicsEffect(nullptr);
}

void CrossFade::addLeaving(QPixmap picture, Placement placement) {
    leaving_.push_back({std::move(picture), std::move(placement)});
    update();
}

QPixmap CrossFade::pictureOf(QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    QPixmap picture(widget.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

void CrossFade::addEntering(QWidget* widget) {
    if (!widget) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(enteringOpacity());
    widget->setGraphicsEffect(effect);
    entering_.push_back({widget, effect});
}

void CrossFade::hold() {
    held_ = true;
    timer_.stop();
}

void CrossFade::release() {
    if (!held_) return;
    held_ = false;
    if (over_) return;
    if (!begun_) started_ = clock_();
    timer_.start();
}

void CrossFade::step() {
    if (over_) return;
    if (!begun_) {
        begun_ = true;
        setUpdatesEnabled(true);
        // A held fade begins at the step it is given first.
        if (held_) started_ = clock_();
    }
    const double elapsed = clock_() - started_;
    progress_ = Motion::panel().progress(elapsed);
    // Over within one level of opacity: the spring's later swing past its end does not show.
    const bool over = progress_ >= 1 - 1.0 / 255 || Motion::panel().isFinished(elapsed);
    // The content that comes draws from the first step that shows any of it (half a level of
    // opacity rounds to one): at the fade's very start (a held fade's first step) it would be
    // drawn at full size only to be wiped out.
    if (change_ && (enteringOpacity() * 255 >= 0.5 || over)) std::exchange(change_, {})();
    if (over) {
        over_ = true;
        progress_ = 1;
        timer_.stop();
        hide();
        // The owner may delete the fade: not from inside its own step.
        if (finished_) QMetaObject::invokeMethod(parentWidget(), finished_, Qt::QueuedConnection);
        return;
    }
    for (const Entering& entering : entering_)
        if (entering.widget) entering.effect->setOpacity(enteringOpacity());
    setGeometry(parentWidget()->rect());
    raise();
    update();
}

void CrossFade::drawLeaving(QPainter& painter) const {
    for (const Leaving& leaving : leaving_) painter.drawPixmap(leaving.placement(), leaving.picture, QRectF(leaving.picture.rect()));
}

void CrossFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (fadesInAllBeneath_) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(enteringOpacity())));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setOpacity(1 - enteringOpacity());
    drawLeaving(painter);
}

}  // namespace tamso
