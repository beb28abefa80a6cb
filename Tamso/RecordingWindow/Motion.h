#pragma once

#include <QEasingCurve>

#include <variant>

namespace tamso {

// A damped spring of unit mass, evaluated in closed form: where a value released at `source`
// with an initial velocity is, and how fast it moves, at any time after the release. Nothing is
// integrated step by step, so a late or skipped frame never accumulates error.
class Spring {
public:
    // The perceptual form: settling `duration` (the response) in seconds and `bounce`
    // (0 none, up to 1 bouncier; negative values overdamp).
    static Spring perceptual(double duration, double bounce);
    // The physical form: `response` in seconds and the damping fraction (1 is critical).
    static Spring physical(double response, double dampingFraction);

    double response() const { return response_; }
    double dampingRatio() const { return dampingRatio_; }
    double stiffness() const;  // (2π / response)²
    double damping() const;    // 4π × damping ratio / response

    // The position at `time` seconds of a value moving from `source` to `target` that started
    // with `velocity` (units per second).
    double value(double source, double target, double velocity, double time) const;
    // Its velocity at `time`.
    double velocity(double source, double target, double velocity, double time) const;
    // The time after which a move from rest stays within a ten-thousandth of its distance from
    // the target: the moment a spring animation is over.
    double settlingDuration() const { return settlingDuration_; }

private:
    Spring(double response, double dampingRatio);
    // Displacement from the target and its rate at `time`, for a start at `x0` with `v0`.
    void evaluate(double x0, double v0, double time, double& x, double& v) const;

    double response_;
    double dampingRatio_;
    double settlingDuration_;
};

// How a view changes from one state to the next: along a spring, or along a timing curve of a
// fixed duration. `progress` runs from 0 at the start to 1 once the change is over (a spring may
// pass 1 and swing back).
class Animation {
public:
    explicit Animation(Spring spring) : driver_(spring) {}
    Animation(QEasingCurve curve, double duration) : driver_(Curve{curve, duration}) {}

    double progress(double elapsed) const;
    double duration() const;
    bool isFinished(double elapsed) const { return elapsed >= duration(); }

private:
    struct Curve {
        QEasingCurve curve;
        double duration;
    };
    std::variant<Spring, Curve> driver_;
};

// The springs and curves the recording window's views share so that they move alike. Each is
// built once, on first use. Every user skips its animation when the desktop asks for reduced
// motion; the constants themselves never change.
namespace Motion {

// The window frame's glide between sizes (evaluated directly by the window morph).
const Spring& panelSpring();
// The capture panel's and the export view's content changes.
const Animation& panel();
// The record button's scale while pressed.
const Animation& press();
// The export window's toolbar appearing and disappearing: ease in and out over 0.2 s.
const Animation& toolbarFade();
// Toolbar pill hover and press changes: ease out over 0.12 s.
const Animation& pillHover();

}  // namespace Motion

}  // namespace tamso
