#pragma once

#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Media/PictureConverter.h"
#include "TamsoEncode/Media/WebPAnimationReader.h"

#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

#include <memory>

class QIODevice;
class QMediaPlayer;
class QPainter;
class QMovie;
class QVideoSink;

namespace tamso {

// Paints `image` scaled to fit `bounds` (enlarged or reduced, aspect kept) and centred, clipped
// to a rectangle with `cornerRadius` rounded corners and antialiased edges; nothing outside the
// picture is painted. The fast mode samples the nearest pixel, for a picture that changes size
// at every frame.
void paintFitted(QPainter& painter, const QImage& image, const QRectF& bounds, qreal cornerRadius,
                 Qt::TransformationMode mode = Qt::SmoothTransformation);

// An animated GIF or WebP export, played frame by frame. Pausing keeps the frame on screen and
// playing resumes from it; a new file shows its first frame (animating only when playing); the
// same file with the same playing state changes nothing. An unreadable file leaves the view
// empty. Frames are decoded one at a time from the file, which stays open while it is shown.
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
    bool showNextWebPFrame();
    void scheduleNextWebPFrame();

    QUrl url_;
    // GIF through Qt's image reader; WebP through the engine's reader and a timer of its own.
    std::unique_ptr<QIODevice> file_;
    std::unique_ptr<QMovie> movie_;
    std::unique_ptr<WebPAnimationReader> webp_;
    QTimer webpTimer_;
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
class LoopingVideoView : public QWidget {
    Q_OBJECT

public:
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
    void frameArrived(const QVideoFrame& frame);
    void scheduleConversion();
    void showLatestFrame();

    QUrl url_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaPlayer> player_;
    // The newest frame, kept so that a resize can show it again at the new size.
    QVideoFrame latestFrame_;
    bool conversionScheduled_ = false;
    PictureConverter converter_;
    QImage image_;
    qreal cornerRadius_ = 0;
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
