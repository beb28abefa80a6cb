#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

class QScreen;
class QWindow;
class QWidget;

namespace tamso {

// Where a frame moving from `source` to `target` along `spring` (Motion::panelSpring) is, `time`
// seconds after it started with `velocity` (per component: x, y, width, height, in points per
// second), and how fast it moves there. Each component follows the spring on its own.
struct MorphFrame {
    double x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const MorphFrame&, const MorphFrame&) = default;
    static MorphFrame of(const QRect& rect);
    QRect rounded() const;
};
MorphFrame morphFrameAt(const MorphFrame& source, const MorphFrame& target, const MorphFrame& velocity, double time);
MorphFrame morphVelocityAt(const MorphFrame& source, const MorphFrame& target, const MorphFrame& velocity,
                           double time);

// The smallest frame that holds every frame a morph shows, stepping every `interval` seconds:
// both ends, and the way past the target the spring swings.
QRect morphBounds(const QRect& source, const QRect& target, const MorphFrame& velocity, double interval);

// Whether two coordinates or lengths in pixels agree to a pixel: a window system may round the
// edges of a frame at a fractional scale either way.
inline bool withinAPixel(double a, double b) { return std::abs(a - b) <= 1; }

// The time between two steps of a morph on `screen`: one display refresh, or 1/60 s when there
// is no screen or it reports no rate, in whole milliseconds as timers count them.
double morphFrameInterval(const QScreen* screen);

// Moves and resizes one top-level window from its current frame to a target frame along the
// panel spring, one step per display refresh. A running morph can be retargeted without a jump
// in speed: the new morph starts with the velocity the old one had at that moment. While a morph
// runs the window's minimum size is lifted (its own constraints are saved first), and size
// constraints set meanwhile apply only when it ends. A hidden window, or any window while the
// desktop asks for reduced motion (read at every step), jumps straight to its target.
//
// Frames are the window's geometry in global coordinates: the recording window is frameless, so
// its geometry is its frame. Main thread only; the morph never keeps the window alive.
//
// A window whose content can show anywhere inside it may glide on a stage instead: the window
// takes a frame that holds both ends of the morph once, and each step only moves the content
// inside it; at the end the window takes the target frame. Asking the window system for a new
// frame at every step makes it (and a compositing manager) allocate the window's pictures anew
// and wait for the window manager each time; on the stage a step costs one repaint.
class WindowMorph : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<double()>;
    // Shows the window's content at `frame` (global coordinates) inside a larger window, or
    // filling the window again when there is none.
    using ContentPlacer = std::function<void(const std::optional<QRect>& frame)>;

    // `clock` gives seconds of the host media clock; tests pass their own. With `placeContent`
    // the morph glides on a stage.
    explicit WindowMorph(QWidget* window, Clock clock = {}, ContentPlacer placeContent = {});

    // Starts a morph to `target`, or retargets the running one. Does nothing once the window
    // is gone.
    void animate(const QRect& target);
    // Applies the window's size constraints now or, while a morph runs, when it ends. An aspect
    // with a component not above 0 leaves the window's content aspect ratio as it is.
    void setConstraints(const QSizeF& aspect, const QSize& minimum);
    // Ends the morph where the window is and applies the remembered constraints. On a stage the
    // window is asked for the content's frame and the content fills the window at once.
    void stop();

    bool isRunning() const { return timer_.isActive(); }
    // Whether `place` is one the last morph asked of the window system for the window's top left
    // corner (to a pixel, as the window system may round it at a fractional scale): a window
    // manager may report it long after, even after the morph has ended, with whichever size it
    // reports along, and that is no move of the user's.
    bool asked(const QPoint& place) const;
    const QRect& target() const { return target_; }

signals:
    // A step showed the content at its next frame (the last step included); steps that wait
    // for the window's stage show nothing and send nothing.
    void stepped();
    // The morph has stopped running: it reached its target or was stopped.
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    // The frame the window glides on: one that holds every frame of the morph on the screen.
    QRect stageFor(const QWidget& window) const;
    // Ends a morph that reached its last frame: on a stage, the window leaves it.
    void finish();
    // Shows the content at `frame`: the window's frame, or the content's place on the stage.
    void show(const QRect& frame);
    // Makes the window's frame one that holds `stage`, unless it already does.
    void enterStage(const QRect& stage);
    // Whether `frame` must wait for the stage the window was asked for: the content would show
    // outside the frame the window system last reported. The wait is bounded.
    bool waitsForStage(const QRect& frame, double now);
    // The window leaves the stage for the morph's last frame; the content fills it again once the
    // window system has given the window that frame, or any other than the stage.
    void leaveStage();
    void endStage();
    void setFrame(const QRect& frame);
    // Asks the window system for `frame` in full. Qt sends a change of place alone with the size
    // the window system last reported, and nothing at all for the frame it last heard of: a
    // window manager that confirms steps late makes either stale, and the window would settle at
    // a size it left long ago.
    void request(QWidget& window, const QRect& frame);

    QPointer<QWidget> window_;
    // The sizes set and not yet confirmed by the window system, oldest first. An X11 window
    // manager confirms each in its own time, often after the next step was set: the widget
    // would then be laid out and drawn at the size it left, and again at the new one.
    std::vector<QSize> unconfirmed_;
    QPointer<QWindow> watched_;
    Clock clock_;
    QTimer timer_;
    QRect requested_;         // the frame last asked of the window system
    QRect reported_;          // the frame the window system last reported
    std::vector<QPoint> asked_;  // the places the last morph asked for
    ContentPlacer placeContent_;
    std::optional<QRect> stage_;  // the window's frame while the content glides inside it
    bool leavingStage_ = false;   // the last frame is asked for, and the content still placed
    std::optional<double> stageAsked_;  // when the window was asked for a stage not yet reported as its frame
    bool heldForStage_ = false;         // the last step waited for the stage
    QRect source_;
    QRect target_;
    QRect current_;  // the frame last shown
    MorphFrame velocity_;
    double started_ = 0;
    double lastStep_ = 0;  // when the last step came, shown or held
    QSize minimum_;
    QSizeF aspect_;
};

}  // namespace tamso
