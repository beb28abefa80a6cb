#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>

namespace tamso {

// The one window of the recording window: frameless and see-through, so its content draws its
// own shape. In export mode (`isPreview`) it can be resized from its edges, and a click into it
// while another application is active brings it forward first. Closing it only asks its
// controller (the window itself stays).
class RecordingPanel : public QWidget {
    Q_OBJECT

public:
    // The window's type in each mode: a floating tool window in compact mode, a normal window
    // while exporting.
    static const Qt::WindowFlags compactFlags;
    static const Qt::WindowFlags exportFlags;

    RecordingPanel();

    bool isPreview() const { return isPreview_; }
    void setPreview(bool preview);
    // Whether the window shows above the selection overlays, which show it only through its
    // outline.
    void setAboveOverlays(bool above);
    bool aboveOverlays() const { return aboveOverlays_; }
    // Lets the next close really close the window.
    void allowClose() { closeAllowed_ = true; }
    // Where the content shows while the window glides on a stage larger than it, in global
    // coordinates; none when it fills the window. Outside it the window draws nothing and does
    // not take the pointer.
    void setContentFrame(const std::optional<QRect>& frame);
    // The content's place in window coordinates.
    QRect contentRect() const;

signals:
    void closeRequested();
    void moved();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The window edges within reach of `position` (window coordinates) for a resize.
    Qt::Edges edgesAt(QPointF position) const;
    // Without a compositing manager the window's see-through parts would show black, and above the
    // selection overlays they would show the desktop undimmed: the X server is given the window's
    // outline as its shape instead. Otherwise only the pointer is kept to the content.
    void updateShape();
    // Lets the pointer reach the window only inside `region` (device pixels), or anywhere when
    // there is none.
    void setPointerRegion(const std::optional<QRegion>& region);
    void placeContent();
    // Qt's X11 backing store takes a new shared memory segment whenever the window grows past
    // the one it has, and the next paint faults in every page of it: at each step of a glide
    // that grows the window. Grown ahead, to about twice the area (at most the screen's), one
    // segment serves the steps that follow.
    void reserveBackingStore();

    bool isPreview_ = false;
    bool aboveOverlays_ = false;
    std::optional<QRect> contentFrame_;
    // The pointer region last given to the native window (a new native window has none).
    WId pointerRegionWindow_ = 0;
    std::optional<QRegion> pointerRegion_;
    qint64 reservedArea_ = 0;  // device pixels the backing store's segment holds, as far as known
    bool closeAllowed_ = false;
    bool watchingWindow_ = false;
};

// The outline of what the recording window draws, in window coordinates: the capsule inside the
// capture panel's outer margin in compact mode, the rounded card in export mode.
QPainterPath recordingWindowOutline(const QSizeF& size, bool exportMode);

}  // namespace tamso
