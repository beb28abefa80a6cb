#pragma once

#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Media/PictureConverter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

#include <memory>
#include <optional>

class QMediaPlayer;
class QPainter;
class QVideoSink;

namespace tamso {

// Paints `image` scaled to fit `bounds` (enlarged or reduced, aspect kept) and centred, clipped
// to a rectangle with `cornerRadius` rounded corners and antialiased edges; nothing outside the
// picture is painted. The fast mode samples the nearest pixel, for a picture that changes size
// at every frame.
void paintFitted(QPainter& painter, const QImage& image, const QRectF& bounds, qreal cornerRadius,
                 Qt::TransformationMode mode = Qt::SmoothTransformation);

// When the frames of an animation are due, in milliseconds of a steady clock. Every frame is due
// when the one before it is due plus that one's duration, on one clock started when playing
// starts, so the time spent decoding and showing a frame does not add up into a slower
// animation: a frame shown late is followed sooner.
class FramePacer {
public:
    // Further behind than this (a machine that stalled), the clock starts afresh from the frame
    // being shown: rushing through the missed frames would only show them too fast.
    static constexpr qint64 maximumLag = 500;

    // Playing starts at `now` with a frame on screen that lasts `duration`: the delay until the
    // next frame.
    qint64 start(qint64 now, int duration);
    // The frame that was due has been shown at `now` and lasts `duration`: the delay until the
    // next frame, none when it is already due.
    qint64 advance(qint64 now, int duration);

private:
    qint64 due_ = 0;  // when the next frame is due
};

// How long a frame whose file gives it `duration` milliseconds is shown: very short frame times
// are stretched, as browsers do, so that a broken file cannot spin.
int shownFrameDuration(int duration);

class AnimationFrames;

// An animated GIF or WebP export, played frame by frame at the file's own pace. Pausing keeps the
// frame on screen and playing resumes from it; a new file shows its first frame (animating only
// when playing); the same file with the same playing state changes nothing. An unreadable file
// leaves the view empty. Frames are decoded one at a time from the file, which stays open while
// it is shown.
class AnimatedImageView : public QWidget {
    Q_OBJECT

public:
    explicit AnimatedImageView(QWidget* parent = nullptr);
    ~AnimatedImageView() override;

    using QWidget::update;
    void update(const QUrl& url, bool isPlaying);

    const QUrl& url() const { return url_; }
    bool isPlaying() const { return isPlaying_; }
    // The frame on screen and its index; a null image when nothing could be read.
    const QImage& image() const { return image_; }
    int frameIndex() const { return frameIndex_; }

    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load(const QUrl& url);
    bool showNextFrame();
    void nextFrameDue();

    QUrl url_;
    std::unique_ptr<AnimationFrames> frames_;
    QTimer frameTimer_;
    QElapsedTimer clock_;
    FramePacer pacer_;
    QImage image_;
    int frameIndex_ = 0;
    bool isPlaying_ = false;
    qreal cornerRadius_ = 0;
};

// Converts a player's video frame to an image of `size` device pixels with `converter`, with the
// frame's own colour matrix and range; a null image when the frame cannot be read.
QImage imageOfVideoFrame(const QVideoFrame& frame, QSize size, PictureConverter& converter);

// An MP4 export played muted and looping without end. A new URL loads a new player; the same
// URL keeps the player and its position, playing or pausing as asked.
//
// Frames are taken from the player as they arrive and converted on a later turn of the event
// loop, at the size they are shown in: the player's video sink waits on the main thread while
// it hands a frame over and fails the whole pipeline when that takes too long.
//
// So a player can fail or stall for good on a busy machine (typically at the seek back to the
// start of the loop). The view notices an error, a player that stops on its own or no new frame
// for `stallLimit` while playing, and loads the file again in a new player that goes on from the
// last frame shown, which stays on screen meanwhile. Reloads in a row that do not get the video
// playing again are bounded; when they run out, or the file cannot be read at all, the view
// shows nothing, as for a video that cannot be played.
class LoopingVideoView : public QWidget {
    Q_OBJECT

public:
    static constexpr int stallLimit = 3000;  // ms without a new frame while playing
    static constexpr int reloadLimit = 5;    // reloads in a row before giving up
    // Playing this long (ms) without a stall after a reload ends a row of failures.
    static constexpr int recoveredAfter = 2000;

    explicit LoopingVideoView(QWidget* parent = nullptr);
    ~LoopingVideoView() override;

    using QWidget::update;
    void update(const QUrl& url, bool isPlaying);

    const QUrl& url() const { return url_; }
    QMediaPlayer* player() const { return player_.get(); }
    // The last frame the player delivered, as painted.
    const QImage& image() const { return image_; }

    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load(const QUrl& url);
    void makePlayer();
    void applyPlaying();
    void frameArrived(const QVideoFrame& frame);
    void scheduleConversion();
    void showLatestFrame();
    void checkProgress();
    void playerFailed();
    void reload();
    void giveUp();

    QUrl url_;
    bool isPlaying_ = false;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaPlayer> player_;
    // The newest frame, kept so that a resize can show it again at the new size.
    QVideoFrame latestFrame_;
    bool conversionScheduled_ = false;
    PictureConverter converter_;
    QImage image_;
    qreal cornerRadius_ = 0;

    // Recovery: a watchdog that runs while playing, the pause before a reload, and where to go on.
    QTimer watchdog_;
    QTimer reloadTimer_;
    QElapsedTimer sinceFrame_;  // since the last frame, or since playing (re)started
    QElapsedTimer sinceTick_;   // since the watchdog last looked
    QElapsedTimer sinceReload_;
    qint64 position_ = 0;                // ms: the time of the last frame shown
    std::optional<qint64> resumeAt_;     // ms: where a new player goes once it can seek
    int playerGeneration_ = 0;  // tells a current player's signals from a replaced one's
    int failuresInRow_ = 0;
    bool gaveUp_ = false;
};

// A finished export inside the export window: MP4 as a looping video, GIF and WebP as an
// animated image, filling the space it is given with the whole picture. The caller decides
// whether it plays.
class ExportPreview : public QWidget {
    Q_OBJECT

public:
    explicit ExportPreview(QWidget* parent = nullptr);

    using QWidget::update;
    void update(const QUrl& url, ExportFormat format, bool isPlaying);

    // The view playing the current export; exactly one is present once `update` ran.
    AnimatedImageView* animatedImage() const { return animated_; }
    LoopingVideoView* video() const { return video_; }

    void setCornerRadius(qreal radius);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AnimatedImageView* animated_ = nullptr;
    LoopingVideoView* video_ = nullptr;
    qreal cornerRadius_ = 0;
};

}  // namespace tamso
