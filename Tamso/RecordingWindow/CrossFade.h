#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

class QGraphicsOpacityEffect;
class QPainter;

namespace tamso {

// A change of content that fades along the panel spring (Motion::panel): pictures of what left,
// taken as it left, fade out on top while the live widgets that came fade in beneath them. It
// lies over its host as a clear layer that lets clicks through. Main thread only.
class CrossFade : public QWidget {
public:
    using Clock = std::function<double()>;
    // Where a leaving picture is drawn now, in the host's coordinates.
    using Placement = std::function<QRectF()>;

    // Starts at `clock`'s time now and steps by itself at every display frame; `finished` is
    // called (once, on a later turn of the event loop, as the host's) when the fade is over.
    // Given a `change`, what shows of the content change waits for the fade's first step: until
    // then nothing on screen changes (the fade draws nothing). From that step the fade draws, and
    // `change` lets the content that came draw itself at the first step that shows any of it. The
    // window then draws the change with the fade's first picture, instead of first drawing again
    // what it already shows (the fade at its start).
    CrossFade(QWidget& host, Clock clock, std::function<void()> finished, std::function<void()> change = {});
    ~CrossFade() override;

    // Leaves the stepping to the caller until release(): a fade that goes with a window's
    // glide steps at the glide's steps, so that each frame of both is drawn once, and one that
    // has not begun begins at the glide's first step (a glide may first wait for its window).
    void hold();
    // Steps by itself again; a fade that has not begun starts from the clock's time now.
    void release();

    void addLeaving(QPixmap picture, Placement placement);
    // `widget` and its children as they draw themselves, on a clear background, at the screen's
    // pixel ratio: the picture of a leaving widget. QWidget::grab() would fill in the palette's
    // window colour around a widget that paints only part of its rectangle (a capsule, a
    // rounded button).
    static QPixmap pictureOf(QWidget& widget);
    // A widget that comes, faded in under an opacity effect (drawn offscreen at every frame).
    void addEntering(QWidget* widget);
    // The content that comes is all that is drawn beneath the fade in its area: the host, and
    // whatever lies under it in its window, draw nothing there. The fade then scales what lies
    // beneath by its progress before drawing the leaving pictures. The picture is the same as
    // an opacity effect's on that content, without drawing it offscreen at every frame.
    void fadeInAllBeneath() { fadesInAllBeneath_ = true; update(); }

    // The opacity of the content that comes.
    double enteringOpacity() const { return std::clamp(progress_, 0.0, 1.0); }

    // Whether the fade has stepped: until then the content that leaves is still what shows.
    bool hasBegun() const { return begun_; }
    // The leaving pictures as they show before the fade begins, for a host that draws its area
    // again meanwhile: the widgets that leave draw nothing then, their updates being held.
    void drawLeaving(QPainter& painter) const;

    // How far the fade is: 0 at its start, 1 at its end.
    double progress() const { return progress_; }
    bool isOver() const { return over_; }
    const QPixmap& leavingPicture(std::size_t index = 0) const { return leaving_.at(index).picture; }
    QRectF leavingRect(std::size_t index = 0) const { return leaving_.at(index).placement(); }
    std::size_t leavingCount() const { return leaving_.size(); }
    // Moves the fade on to the clock's time now.
    void step();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Leaving {
        QPixmap picture;
        Placement placement;
    };
    struct Entering {
        QPointer<QWidget> widget;
        QGraphicsOpacityEffect* effect;
    };

    Clock clock_;
    std::function<void()> finished_;
    std::function<void()> change_;
    double started_;
    double progress_ = 0;
    bool over_ = false;
    bool begun_ = false;
    bool fadesInAllBeneath_ = false;
    bool held_ = false;
    std::vector<Leaving> leaving_;
    std::vector<Entering> entering_;
    QTimer timer_;
};

}  // namespace tamso
