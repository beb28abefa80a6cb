#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace tamso {

class Animation;

// A number that glides to each new target along one of the shared animations (Motion), calling
// `changed` at every display frame while it moves so its owner can repaint. It jumps when the
// desktop asks for reduced motion. Main thread only.
class AnimatedValue : public QObject {
    Q_OBJECT

public:
    AnimatedValue(const Animation& animation, double initial, std::function<void()> changed,
                  QObject* parent = nullptr);

    // Glides from the current value to `target`; nothing happens when it is the target already.
    void setTarget(double target);
    // Moves to `value` at once.
    void jumpTo(double value);

    double value() const;
    double target() const { return to_; }
    // How far the current glide is, from 0 at its start to 1 at its end (a spring may pass 1).
    double progress() const;
    bool isRunning() const { return timer_.isActive(); }

private:
    void step();

    const Animation& animation_;
    std::function<void()> changed_;
    double from_;
    double to_;
    double started_ = 0;
    QTimer timer_;
};

}  // namespace tamso
