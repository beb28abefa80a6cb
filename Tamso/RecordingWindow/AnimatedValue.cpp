/*
 * Moves a number toward a target over time. setTarget records where it starts, the target and the
 * start time, and runs a 16 ms precise timer. value() mixes start and target by the animation's
 * progress. Each tick calls changed, and the timer stops once the animation finishes or the
 * desktop asks for reduced motion.
 */
#include "Tamso/RecordingWindow/AnimatedValue.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

namespace tamso {

AnimatedValue::AnimatedValue(const Animation& animation, double initial, std::function<void()> changed,
                             QObject* parent)
    : QObject(parent), animation_(animation), changed_(std::move(changed)), from_(initial), to_(initial) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &AnimatedValue::step);
}

void AnimatedValue::setTarget(double target) {
    if (target == to_) return;
    if (DesktopAccessibility::shared().reduceMotion()) {
        jumpTo(target);
        return;
    }
    // The glide starts from the current value, not the old target, so a target changed mid-glide
    // carries on without a jump.
    from_ = value();
    to_ = target;
    started_ = hostMediaTime();
    timer_.start();
    changed_();
}

void AnimatedValue::jumpTo(double value) {
    timer_.stop();
    from_ = to_ = value;
    changed_();
}

double AnimatedValue::progress() const {
    return timer_.isActive() ? animation_.progress(hostMediaTime() - started_) : 1.0;
}

double AnimatedValue::value() const { return from_ + (to_ - from_) * progress(); }

void AnimatedValue::step() {
    if (animation_.isFinished(hostMediaTime() - started_) || DesktopAccessibility::shared().reduceMotion()) {
        timer_.stop();
        from_ = to_;
    }
    changed_();
}

}  // namespace tamso
