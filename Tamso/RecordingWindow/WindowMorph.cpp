#include "Tamso/RecordingWindow/WindowMorph.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/WindowConstraints.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tamso {

namespace {

// Sizes kept waiting for their confirmation: the window system may never confirm some.
constexpr std::size_t maxUnconfirmed = 8;

// How long a glide waits for the window manager to give the window its stage (seconds): the
// content would move unseen outside the window meanwhile.
constexpr double stageWait = 0.25;

// Whether the window system has the window at `frame`, to a pixel at each edge.
bool isAt(const QRect& actual, const QRect& frame) {
    return withinAPixel(actual.left(), frame.left()) && withinAPixel(actual.top(), frame.top()) &&
           withinAPixel(actual.right(), frame.right()) && withinAPixel(actual.bottom(), frame.bottom());
}

}  // namespace

MorphFrame MorphFrame::of(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

QRect MorphFrame::rounded() const {
    // Round the edges, not the size, so that a still edge never wobbles by a pixel.
    const int left = int(std::lround(x)), top = int(std::lround(y));
    return QRect(left, top, int(std::lround(x + width)) - left, int(std::lround(y + height)) - top);
}

MorphFrame morphFrameAt(const MorphFrame& source, const MorphFrame& target, const MorphFrame& velocity, double time) {
    const Spring& spring = Motion::panelSpring();
    return {spring.value(source.x, target.x, velocity.x, time), spring.value(source.y, target.y, velocity.y, time),
            spring.value(source.width, target.width, velocity.width, time),
            spring.value(source.height, target.height, velocity.height, time)};
}

MorphFrame morphVelocityAt(const MorphFrame& source, const MorphFrame& target, const MorphFrame& velocity,
                           double time) {
    const Spring& spring = Motion::panelSpring();
    return {spring.velocity(source.x, target.x, velocity.x, time),
            spring.velocity(source.y, target.y, velocity.y, time),
            spring.velocity(source.width, target.width, velocity.width, time),
            spring.velocity(source.height, target.height, velocity.height, time)};
}

QRect morphBounds(const QRect& source, const QRect& target, const MorphFrame& velocity, double interval) {
    QRect bounds = source.united(target);
    const double settling = Motion::panelSpring().settlingDuration();
    for (double time = interval; interval > 0 && time < settling; time += interval)
        bounds |= morphFrameAt(MorphFrame::of(source), MorphFrame::of(target), velocity, time).rounded();
    return bounds;
}

double morphFrameInterval(const QScreen* screen) {
    const double rate = screen ? screen->refreshRate() : 0.0;
    // Qt's timers count whole milliseconds: 17 ms at 60 Hz, 8 ms at 120 Hz.
    return std::lround(1000 / (rate > 0 ? rate : 60.0)) / 1000.0;
}

WindowMorph::WindowMorph(QWidget* window, Clock clock, ContentPlacer placeContent)
    : window_(window), clock_(clock ? std::move(clock) : Clock(hostMediaTime)), timer_(this),
      placeContent_(std::move(placeContent)) {
    // The timer is the morph's child, so that tools watching the event loop can tell its steps.
    Q_ASSERT(window);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowMorph::tick);
}

void WindowMorph::animate(const QRect& target) {
    QWidget* window = window_;
    if (!window) return;
    const double now = clock_();

    MorphFrame velocity;
    if (timer_.isActive()) {
        // Retarget: carry on from where the running morph is, at the speed it has there.
        velocity = morphVelocityAt(MorphFrame::of(source_), MorphFrame::of(target_), velocity_, now - started_);
        timer_.stop();
    } else {
        minimum_ = window->minimumSize();
        aspect_ = contentAspectRatio(*window);
        requested_ = window->geometry();
        reported_ = window->geometry();
        asked_.clear();
        window->setMinimumSize(0, 0);
        window->setSizeIncrement(1, 1);
    }

    // On a stage the content is where the last frame put it, whatever the window's frame.
    source_ = stage_ ? current_ : window->geometry();
    target_ = target;
    velocity_ = velocity;
    started_ = now;
    lastStep_ = now;

    if (!window->isVisible() || DesktopAccessibility::shared().reduceMotion() || source_ == target_) {
        show(target_);
        finish();
        return;
    }
    if (placeContent_) {
        // The content keeps its place as the window takes the stage: only the content is then
        // drawn again, not the whole stage.
        if (!stage_) placeContent_(source_);
        enterStage(stageFor(*window));
    }
    show(source_);
    timer_.start(std::chrono::milliseconds(std::lround(morphFrameInterval(window->screen()) * 1000)));
}

void WindowMorph::setConstraints(const QSizeF& aspect, const QSize& minimum) {
    if (timer_.isActive()) {
        aspect_ = aspect;
        minimum_ = minimum;
        return;
    }
    QWidget* window = window_;
    if (!window) return;
    window->setMinimumSize(minimum);
    window->setSizeIncrement(1, 1);
    if (aspect.width() > 0 && aspect.height() > 0) setContentAspectRatio(*window, aspect);
}

void WindowMorph::stop() {
    const bool wasRunning = timer_.isActive();
    timer_.stop();
    if (stage_) {
        if (!leavingStage_) setFrame(current_);
        endStage();
    }
    setConstraints(aspect_, minimum_);
    if (wasRunning) emit ended();
}

void WindowMorph::finish() {
    const bool wasRunning = timer_.isActive();
    timer_.stop();
    if (stage_ && !leavingStage_) leaveStage();
    setConstraints(aspect_, minimum_);
    if (wasRunning) emit ended();
}

void WindowMorph::tick() {
    if (!window_) {
        if (timer_.isActive()) stop();
        return;
    }
    const double now = clock_();
    const double elapsed = now - started_;
    const bool last =
        elapsed >= Motion::panelSpring().settlingDuration() || DesktopAccessibility::shared().reduceMotion();
    const QRect frame =
        last ? target_ : morphFrameAt(MorphFrame::of(source_), MorphFrame::of(target_), velocity_, elapsed).rounded();
    if (waitsForStage(frame, now)) {
        // The glide holds still until the window has its stage: its time does not run meanwhile.
        started_ += now - lastStep_;
        lastStep_ = now;
        heldForStage_ = true;
        return;
    }
    heldForStage_ = false;
    lastStep_ = now;
    show(frame);
    emit stepped();
    if (last) finish();
}

void WindowMorph::show(const QRect& frame) {
    current_ = frame;
    if (stage_ && !leavingStage_)
        placeContent_(frame);
    else
        setFrame(frame);
}

QRect WindowMorph::stageFor(const QWidget& window) const {
    // The swing past the target shows only on the screen: a window manager may keep a window
    // from leaving it, and the stage would never come.
    QRect swing = morphBounds(source_, target_, velocity_, morphFrameInterval(window.screen()));
    if (const QScreen* screen = window.screen()) swing &= screen->availableGeometry();
    return swing | source_ | target_;
}

void WindowMorph::enterStage(const QRect& stage) {
    // A stage that still holds both ends serves again: the window keeps its frame.
    if (stage_ && !leavingStage_ && stage_->contains(stage)) return;
    // A stage being left may no longer be the window's frame: the new one holds both ends only.
    const QRect frame = stage_ && !leavingStage_ ? stage_->united(stage) : stage;
    leavingStage_ = false;
    stage_ = frame;
    // Qt takes the frame asked for as the window's at once; only the window system's report
    // tells that the window has it.
    if (window_ && !isAt(window_->geometry(), frame)) stageAsked_ = clock_();
    setFrame(frame);
}

bool WindowMorph::waitsForStage(const QRect& frame, double now) {
    if (!stageAsked_ || !stage_ || leavingStage_ || reported_.contains(frame)) return false;
    if (now - *stageAsked_ < stageWait) return true;
    stageAsked_.reset();
    return false;
}

void WindowMorph::leaveStage() {
    leavingStage_ = true;
    setFrame(current_);
    // A window already at the morph's end hears of no change.
    if (window_ && window_->geometry() == current_) endStage();
}

void WindowMorph::endStage() {
    stage_.reset();
    stageAsked_.reset();
    leavingStage_ = false;
    placeContent_(std::nullopt);
}

void WindowMorph::setFrame(const QRect& frame) {
    QWidget* window = window_;
    if (!window) return;
    const QSize previous = unconfirmed_.empty() ? window->size() : unconfirmed_.back();
    request(*window, frame);
    QWindow* platformWindow = window->windowHandle();
    if (!platformWindow) return;
    if (watched_ != platformWindow) {
        platformWindow->installEventFilter(this);
        watched_ = platformWindow;
    }
    if (frame.size() == previous) return;
    if (unconfirmed_.size() == maxUnconfirmed) unconfirmed_.erase(unconfirmed_.begin());
    unconfirmed_.push_back(frame.size());
}

void WindowMorph::request(QWidget& window, const QRect& frame) {
    // Qt sends nothing for the frame the widget already has.
    const bool unchanged = window.geometry() == frame;
    window.setGeometry(frame);
    QWindow* platformWindow = window.windowHandle();
    if (!platformWindow || !window.isVisible()) return;
    // Qt's own idea of the native window is what it asked for last, or what the window system
    // reported since.
    if (platformWindow->geometry() != frame) {
        platformWindow->setGeometry(frame);
    } else if (unchanged && requested_ != frame) {
        // A late report of this very frame: Qt takes it for done and sends nothing. A frame a
        // pixel off makes it ask again, at once followed by the frame itself.
        platformWindow->setGeometry(frame.adjusted(0, 0, 0, 1));
        platformWindow->setGeometry(frame);
    }
    requested_ = frame;
    if (asked_.empty() || asked_.back() != frame.topLeft()) asked_.push_back(frame.topLeft());
}

bool WindowMorph::asked(const QPoint& place) const {
    return std::any_of(asked_.begin(), asked_.end(), [&](const QPoint& own) {
        return withinAPixel(own.x(), place.x()) && withinAPixel(own.y(), place.y());
    });
}

bool WindowMorph::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watched_) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move) {
        reported_ = watched_->geometry();
        if (stageAsked_ && isAt(reported_, *stage_)) stageAsked_.reset();
        // A step held for the stage is taken as soon as the window has it, not a frame later: the
        // report often comes just after a step, which a long paint before had delayed.
        if (heldForStage_ && !stageAsked_) {
            heldForStage_ = false;
            QMetaObject::invokeMethod(this, [this] {
                if (timer_.isActive()) tick();
            }, Qt::QueuedConnection);
        }
    }
    // The window system has given the window the last frame, or any frame but the stage: the
    // content fills it.
    if (leavingStage_ && (type == QEvent::Resize || type == QEvent::Move) &&
        (watched_->geometry() == current_ || watched_->geometry() != *stage_))
        endStage();
    if (type != QEvent::Resize) return false;
    // Sizes confirmed in the order they were set: the ones before this one will not be.
    const auto confirmed = std::find(unconfirmed_.begin(), unconfirmed_.end(), static_cast<QResizeEvent*>(event)->size());
    if (confirmed == unconfirmed_.end()) return false;  // the window system's own size
    const bool late = confirmed + 1 != unconfirmed_.end();
    unconfirmed_.erase(unconfirmed_.begin(), confirmed + 1);
    // A size a later step has replaced does not reach the widget.
    return late;
}

}  // namespace tamso
