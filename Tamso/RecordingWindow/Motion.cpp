/*
 * Springs are evaluated in closed form from a response and a damping ratio, and each Spring works
 * out once, at construction, how long a release from rest takes to settle. Animation wraps either
 * a spring or a cubic Bézier timing curve, and maps elapsed seconds to progress from 0 to 1 by
 * running the spring from 0 toward 1. The Motion namespace hands out function-local statics, each
 * built on first use and shared by every caller.
 */
#include "Tamso/RecordingWindow/Motion.h"

#include <QPointF>

#include <cassert>
#include <cmath>
#include <numbers>

namespace tamso {
namespace {

// A fraction of a unit displacement: for a release from 1 toward 0 it is the ten-thousandth that
// settlingDuration promises.
constexpr double settlingTolerance = 1e-4;

// The standard timing curves: cubic Béziers through (0, 0) and (1, 1).
QEasingCurve cubicBezier(double x1, double y1, double x2, double y2) {
    // A BezierSpline segment starts where the previous one ended, which for the first one is (0,
    // 0), so only the control points and the end (1, 1) are given.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

}  // namespace

Spring Spring::perceptual(double duration, double bounce) {
    // A bounce of 0 or more maps to a damping ratio of 1 − bounce, so 0.16 gives 0.84. A negative
    // bounce maps to 1 / (1 + bounce), so −0.5 gives 2, which is overdamped. A bounce of 1 or more
    // would give a ratio of 0 or less, which the constructor's assert rejects.
    return Spring(duration, bounce >= 0 ? 1.0 - bounce : 1.0 / (1.0 + bounce));
}

Spring Spring::physical(double response, double dampingFraction) { return Spring(response, dampingFraction); }

Spring::Spring(double response, double dampingRatio) : response_(response), dampingRatio_(dampingRatio) {
    assert(response > 0 && dampingRatio > 0);
    // Find the last time a release from rest is outside the tolerance: the displacement (or, for
    // an underdamped spring, its decaying envelope) falls monotonically, so bisection finds it.
    const double omega = 2 * std::numbers::pi / response_;
    // For a start at 1 from rest, the underdamped displacement is e^(−ζωt)·(cos + (ζω/ω_d)·sin),
    // whose amplitude is that envelope times hypot(1, ζω/ω_d). Bounding the envelope instead of x
    // keeps the test monotonic through the oscillation's zero crossings.
    const auto outside = [&](double t) {
        if (dampingRatio_ < 1) {
            const double decay = dampingRatio_ * omega;
            const double damped = omega * std::sqrt(1 - dampingRatio_ * dampingRatio_);
            return std::exp(-decay * t) * std::hypot(1.0, decay / damped) > settlingTolerance;
        }
        double x = 0, v = 0;
        evaluate(1, 0, t, x, v);
        return std::abs(x) > settlingTolerance;
    };
    // The upper bound doubles from one response until it lands inside the tolerance, so the
    // bisection always starts with an outside low and an inside high.
    double low = 0, high = response_;
    while (outside(high)) high *= 2;
    // Sixty halvings shrink the bracket by 2⁶⁰. Keeping high, the inside end, means progress() may
    // snap to 1 without a visible jump.
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (outside(middle) ? low : high) = middle;
    }
    settlingDuration_ = high;
}

// For unit mass the stiffness is ω². With a response of 0.5 s, ω = 4π ≈ 12.57, which gives a
// stiffness of about 157.9.
double Spring::stiffness() const { return std::pow(2 * std::numbers::pi / response_, 2); }

// This is 2ζω, the damping coefficient for unit mass.
double Spring::damping() const { return 4 * std::numbers::pi * dampingRatio_ / response_; }

void Spring::evaluate(double x0, double v0, double t, double& x, double& v) const {
    const double omega = 2 * std::numbers::pi / response_;
    const double zeta = dampingRatio_;
    if (zeta < 1) {
        const double decay = zeta * omega;
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        // b is chosen so that the derivative at t = 0 equals v0.
        const double b = (v0 + decay * x0) / damped;
        const double envelope = std::exp(-decay * t);
        const double c = std::cos(damped * t), s = std::sin(damped * t);
        x = envelope * (x0 * c + b * s);
        // This is the time derivative of x. The sine coefficient simplifies because decay² +
        // damped² = ω².
        v = envelope * (v0 * c - (decay * v0 + omega * omega * x0) / damped * s);
    } else if (zeta == 1) {
        const double b = v0 + omega * x0;
        const double envelope = std::exp(-omega * t);
        x = envelope * (x0 + b * t);
        v = envelope * (v0 - omega * b * t);
    } else {
        // Both roots are real and negative, so both terms decay. c2 satisfies the initial velocity
        // and c1 the initial displacement.
        const double root = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
        const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
}

// The target is taken as the origin: only the displacement source − target is evaluated, and the
// target is added back.
double Spring::value(double source, double target, double velocity, double time) const {
    double x = 0, v = 0;
    evaluate(source - target, velocity, time, x, v);
    return target + x;
}

double Spring::velocity(double source, double target, double velocity, double time) const {
    double x = 0, v = 0;
    evaluate(source - target, velocity, time, x, v);
    return v;
}

// A spring animation runs from 0 to 1 starting at rest. It returns exactly 1 once settled, so the
// final frame lands on the target instead of within the tolerance of it. A negative elapsed time
// is evaluated as 0.
double Animation::progress(double elapsed) const {
    if (const auto* spring = std::get_if<Spring>(&driver_))
        return elapsed >= spring->settlingDuration() ? 1.0 : spring->value(0, 1, 0, std::max(0.0, elapsed));
    const Curve& curve = std::get<Curve>(driver_);
    // A curve of duration 0 returns 1 here for any elapsed time of 0 or more, before any division.
    if (elapsed >= curve.duration) return 1.0;
    return curve.curve.valueForProgress(std::max(0.0, elapsed) / curve.duration);
}

double Animation::duration() const {
    if (const auto* spring = std::get_if<Spring>(&driver_)) return spring->settlingDuration();
    return std::get<Curve>(driver_).duration;
}

namespace Motion {

const Spring& panelSpring() {
    // A response of 0.5 s with a bounce of 0.16 gives a damping ratio of 0.84: slightly
    // underdamped, so the value overshoots a little.
    static const Spring spring = Spring::perceptual(0.5, 0.16);
    return spring;
}

const Animation& panel() {
    static const Animation animation(panelSpring());
    return animation;
}

const Animation& press() {
    // A damping fraction of 0.7 is underdamped, with a response of 0.22 s.
    static const Animation animation(Spring::physical(0.22, 0.7));
    return animation;
}

const Animation& toolbarFade() {
    // Symmetric control points: the curve eases in and out.
    static const Animation animation(cubicBezier(0.42, 0, 0.58, 1), 0.2);
    return animation;
}

const Animation& pillHover() {
    // The first control point sits at the origin, so the curve starts at full speed and eases out.
    static const Animation animation(cubicBezier(0, 0, 0.58, 1), 0.12);
    return animation;
}

}  // namespace Motion

}  // namespace tamso
