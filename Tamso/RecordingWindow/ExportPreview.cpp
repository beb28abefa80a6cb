#include "Tamso/RecordingWindow/ExportPreview.h"

#include "TamsoEncode/Media/WebPAnimationReader.h"

#include <QFile>
#include <QImageReader>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QVideoSink>

#include <algorithm>
#include <optional>

namespace tamso {

void paintFitted(QPainter& painter, const QImage& image, const QRectF& bounds, qreal cornerRadius,
                 Qt::TransformationMode mode) {
    if (image.isNull() || bounds.isEmpty()) return;
    const qreal scale = std::min(bounds.height() / image.height(), bounds.width() / image.width());
    const QSizeF size(image.width() * scale, image.height() * scale);
    QRectF target(QPointF(), size);
    target.moveCenter(bounds.center());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, mode == Qt::SmoothTransformation);
    if (cornerRadius <= 0) {
        painter.drawImage(target, image);
    } else {
        // A textured fill of the rounded outline keeps the corners antialiased, which a clip
        // path would not.
        QPainterPath card;
        card.addRoundedRect(bounds, cornerRadius, cornerRadius);
        QPainterPath picture;
        picture.addRect(target);
        QBrush brush(image);
        brush.setTransform(QTransform::fromTranslate(target.x(), target.y()).scale(scale, scale));
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.drawPath(card.intersected(picture));
    }
    painter.restore();
}

qint64 FramePacer::start(qint64 now, int duration) {
    due_ = now + duration;
    return duration;
}

qint64 FramePacer::advance(qint64 now, int duration) {
    if (now - due_ > maximumLag) due_ = now;
    due_ += duration;
    return std::max<qint64>(0, due_ - now);
}

int shownFrameDuration(int duration) { return duration < 10 ? 100 : duration; }

// The frames of an animated picture, decoded one at a time and looping: after the last frame
// comes the first again.
class AnimationFrames {
public:
    virtual ~AnimationFrames() = default;
    // Decodes the next frame; false when it cannot be decoded.
    virtual bool next() = 0;
    // The frame decoded last, its index and how long the file says it lasts (milliseconds).
    virtual QImage image() const = 0;
    virtual int index() const = 0;
    virtual int duration() const = 0;
    // Whether there is more than one frame.
    virtual bool isAnimated() const = 0;
};

namespace {

// An open file's contents, read where they are. It names no file, so an image reader going
// round an animation again seeks in it instead of opening the path anew, where the export may
// be gone by then.
class OpenFileContents : public QIODevice {
public:
    explicit OpenFileContents(std::unique_ptr<QFile> file) : file_(std::move(file)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return file_->size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && file_->seek(position); }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return file_->read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QFile> file_;
};

// A GIF through Qt's image reader, which composes each frame onto the canvas; going round
// again takes a fresh reader from the start of the file.
class GIFFrames : public AnimationFrames {
public:
    static std::unique_ptr<GIFFrames> open(std::unique_ptr<QFile> file) {
        std::unique_ptr<GIFFrames> frames(new GIFFrames(std::make_unique<OpenFileContents>(std::move(file))));
        if (!frames->reader_->canRead()) return nullptr;
        frames->isAnimated_ = frames->reader_->imageCount() > 1;
        return frames;
    }

    bool next() override {
        QImage image;
        if (!reader_->read(&image)) {
            if (index_ < 0 || !contents_->seek(0)) return false;
            reader_ = makeReader();
            index_ = -1;
            if (!reader_->read(&image)) return false;
        }
        ++index_;
        image_ = std::move(image);
        duration_ = reader_->nextImageDelay();
        return true;
    }
    QImage image() const override { return image_; }
    int index() const override { return index_; }
    int duration() const override { return duration_; }
    bool isAnimated() const override { return isAnimated_; }

private:
    explicit GIFFrames(std::unique_ptr<OpenFileContents> contents)
        : contents_(std::move(contents)), reader_(makeReader()) {}
    std::unique_ptr<QImageReader> makeReader() { return std::make_unique<QImageReader>(contents_.get(), "gif"); }

    std::unique_ptr<OpenFileContents> contents_;
    std::unique_ptr<QImageReader> reader_;
    QImage image_;
    int index_ = -1;
    int duration_ = 0;
    bool isAnimated_ = false;
};

// A WebP through the engine's reader, which maps the file (Qt's holds all of it in memory).
class WebPFrames : public AnimationFrames {
public:
    explicit WebPFrames(std::unique_ptr<WebPAnimationReader> reader) : reader_(std::move(reader)) {}

    bool next() override { return reader_->next(); }
    QImage image() const override {
        return QImage(reader_->pixels(), reader_->width(), reader_->height(), reader_->width() * 4,
                      QImage::Format_ARGB32_Premultiplied)
            .copy();
    }
    int index() const override { return reader_->frameIndex(); }
    int duration() const override { return reader_->frameDuration(); }
    bool isAnimated() const override { return reader_->frameCount() > 1; }

private:
    std::unique_ptr<WebPAnimationReader> reader_;
};

}  // namespace

AnimatedImageView::AnimatedImageView(QWidget* parent) : QWidget(parent) {
    // Precise: a coarse timer may fire up to 5 % late, and every frame would be late.
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &AnimatedImageView::nextFrameDue);
    clock_.start();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

AnimatedImageView::~AnimatedImageView() = default;

void AnimatedImageView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void AnimatedImageView::update(const QUrl& url, bool isPlaying) {
    const bool isNewURL = url != url_;
    if (!isNewURL && isPlaying == isPlaying_) return;
    if (isNewURL) load(url);
    isPlaying_ = isPlaying;
    frameTimer_.stop();
    // The frame on screen gets its whole duration again, then the file's own pace resumes.
    if (isPlaying && frames_ && frames_->isAnimated())
        frameTimer_.start(pacer_.start(clock_.elapsed(), shownFrameDuration(frames_->duration())));
}

void AnimatedImageView::load(const QUrl& url) {
    url_ = url;
    frameTimer_.stop();
    frames_.reset();
    image_ = QImage();
    frameIndex_ = 0;
    update();

    // Frames are decoded from the file as they are shown and only the one on screen is kept, so
    // a long export costs no more memory than a short one. The open (or mapped) file keeps its
    // contents readable even when the export is removed or replaced meanwhile (exports are
    // written once, never rewritten in place).
    auto opened = std::make_unique<QFile>(url.toLocalFile());
    if (!opened->open(QIODevice::ReadOnly)) return;
    if (opened->peek(12).mid(8) == "WEBP") {
        if (auto reader = WebPAnimationReader::open(opened->fileName().toStdString()))
            frames_ = std::make_unique<WebPFrames>(std::move(reader));
    } else {
        frames_ = GIFFrames::open(std::move(opened));
    }
    if (frames_ && !showNextFrame()) frames_.reset();
}

bool AnimatedImageView::showNextFrame() {
    if (!frames_->next()) return false;
    frameIndex_ = frames_->index();
    image_ = frames_->image();
    update();
    return true;
}

void AnimatedImageView::nextFrameDue() {
    // A frame that cannot be decoded ends the animation on the frame before it.
    if (!frames_ || !isPlaying_ || !showNextFrame()) return;
    frameTimer_.start(pacer_.advance(clock_.elapsed(), shownFrameDuration(frames_->duration())));
}

void AnimatedImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFitted(painter, image_, rect(), cornerRadius_);
}

namespace {

std::optional<PictureLayout> pictureLayout(QVideoFrameFormat::PixelFormat format) {
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_YUV420P: return PictureLayout::yuv420p;
    case F::Format_YUV422P: return PictureLayout::yuv422p;
    case F::Format_YV12: return PictureLayout::yv12;
    case F::Format_NV12: return PictureLayout::nv12;
    case F::Format_NV21: return PictureLayout::nv21;
    case F::Format_UYVY: return PictureLayout::uyvy;
    case F::Format_YUYV: return PictureLayout::yuyv;
    case F::Format_P010: return PictureLayout::p010;
    case F::Format_Y8: return PictureLayout::gray8;
    case F::Format_Y16: return PictureLayout::gray16;
    case F::Format_BGRA8888: return PictureLayout::bgra;
    case F::Format_BGRX8888: return PictureLayout::bgrx;
    case F::Format_RGBA8888: return PictureLayout::rgba;
    case F::Format_RGBX8888: return PictureLayout::rgbx;
    case F::Format_ARGB8888: return PictureLayout::argb;
    case F::Format_XRGB8888: return PictureLayout::xrgb;
    case F::Format_ABGR8888: return PictureLayout::abgr;
    case F::Format_XBGR8888: return PictureLayout::xbgr;
    default: return std::nullopt;
    }
}

ColorMatrix colorMatrix(QVideoFrameFormat::ColorSpace space) {
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT601: return ColorMatrix::bt601;
    case QVideoFrameFormat::ColorSpace_BT2020: return ColorMatrix::bt2020;
    default: return ColorMatrix::bt709;  // as the engine reads untagged movies
    }
}

// The size in device pixels at which `frame` fills `widget` whole, aspect kept; the frame's
// own size while the widget has none.
QSize shownSize(const QVideoFrame& frame, const QWidget& widget) {
    const QSize source = frame.size();
    if (widget.width() <= 0 || widget.height() <= 0) return source;
    const qreal ratio = widget.devicePixelRatioF();
    const qreal scale = std::min(widget.width() * ratio / source.width(), widget.height() * ratio / source.height());
    return QSize(std::max(1, qRound(source.width() * scale)), std::max(1, qRound(source.height() * scale)));
}

}  // namespace

QImage imageOfVideoFrame(const QVideoFrame& frame, QSize size, PictureConverter& converter) {
    if (!frame.isValid() || frame.size().isEmpty() || size.isEmpty()) return QImage();
    const std::optional<PictureLayout> layout = pictureLayout(frame.pixelFormat());
    if (!layout) {
        // A kind of frame the converter does not read: Qt's own conversion, then scaled.
        const QImage converted = frame.toImage();
        return converted.isNull() ? converted
                                  : converted.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly)) return QImage();
    PictureView picture;
    picture.layout = *layout;
    picture.width = mapped.width();
    picture.height = mapped.height();
    for (int plane = 0; plane < std::min(mapped.planeCount(), 3); ++plane) {
        picture.planes[plane] = mapped.bits(plane);
        picture.strides[plane] = mapped.bytesPerLine(plane);
    }
    picture.matrix = colorMatrix(mapped.surfaceFormat().colorSpace());
    picture.fullRange = mapped.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    QImage image(size, hasAlpha(*layout) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const bool converted = converter.convert(picture, image.bits(), image.bytesPerLine(), size.width(), size.height());
    mapped.unmap();
    return converted ? image : QImage();
}

namespace {

constexpr int watchdogInterval = 500;  // ms

// The pause before the n-th reload in a row (from 0): short at first, longer as failures go on,
// so a machine too busy to play gets some air.
int reloadDelay(int failuresInRow) { return 200 << std::min(failuresInRow, 4); }

}  // namespace

LoopingVideoView::LoopingVideoView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    watchdog_.setInterval(watchdogInterval);
    connect(&watchdog_, &QTimer::timeout, this, &LoopingVideoView::checkProgress);
    reloadTimer_.setSingleShot(true);
    connect(&reloadTimer_, &QTimer::timeout, this, &LoopingVideoView::reload);
    sinceReload_.start();
}

LoopingVideoView::~LoopingVideoView() {
    if (!player_) return;
    player_->disconnect(this);
    player_->pause();
}

void LoopingVideoView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void LoopingVideoView::update(const QUrl& url, bool isPlaying) {
    if (url != url_ || !player_) load(url);
    isPlaying_ = isPlaying;
    applyPlaying();
}

void LoopingVideoView::load(const QUrl& url) {
    url_ = url;
    position_ = 0;
    resumeAt_.reset();
    failuresInRow_ = 0;
    gaveUp_ = false;
    reloadTimer_.stop();
    makePlayer();
    latestFrame_ = QVideoFrame();
    image_ = QImage();
    update();
}

void LoopingVideoView::makePlayer() {
    // The old player's last signals (it may be failing) must not reach this view.
    if (player_) player_->disconnect(this);
    if (sink_) sink_->disconnect(this);
    // The player gets no audio output at all: exports have no sound, and a preview must never
    // make any.
    auto sink = std::make_unique<QVideoSink>();
    auto player = std::make_unique<QMediaPlayer>();
    player->setVideoSink(sink.get());
    player->setLoops(QMediaPlayer::Infinite);
    connect(sink.get(), &QVideoSink::videoFrameChanged, this, &LoopingVideoView::frameArrived);
    // Looked at on a later turn of the event loop, where a player can be replaced (not in its own
    // signal), and only while it is still the current one. A looping player that stops on its own
    // has failed, whether or not it said so.
    const int generation = ++playerGeneration_;
    connect(player.get(), &QMediaPlayer::errorOccurred, this, [this, generation] {
        if (generation == playerGeneration_) playerFailed();
    }, Qt::QueuedConnection);
    connect(player.get(), &QMediaPlayer::playbackStateChanged, this, [this, generation] {
        if (generation == playerGeneration_ && isPlaying_ && player_->playbackState() == QMediaPlayer::StoppedState)
            playerFailed();
    }, Qt::QueuedConnection);
    connect(player.get(), &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable && resumeAt_) player_->setPosition(*std::exchange(resumeAt_, std::nullopt));
    });
    player->setSource(url_);
    player_ = std::move(player);
    sink_ = std::move(sink);
}

void LoopingVideoView::applyPlaying() {
    if (!player_ || gaveUp_) return;
    if (isPlaying_) {
        player_->play();
        sinceFrame_.restart();
        sinceTick_.restart();
        watchdog_.start();
    } else {
        player_->pause();
        watchdog_.stop();
    }
}

void LoopingVideoView::frameArrived(const QVideoFrame& frame) {
    // Called while the sink waits: only keep the frame (a reference, not a copy) here.
    if (!frame.isValid()) return;
    latestFrame_ = frame;
    sinceFrame_.restart();
    if (frame.startTime() >= 0) position_ = frame.startTime() / 1000;
    scheduleConversion();
}

void LoopingVideoView::checkProgress() {
    // A watchdog that comes late found the event loop itself held up, and the player could not
    // hand a frame over meanwhile: that is no stall of the player's.
    if (sinceTick_.restart() > 2 * watchdogInterval) {
        sinceFrame_.restart();
        return;
    }
    if (sinceFrame_.elapsed() >= stallLimit) {
        playerFailed();
        return;
    }
    if (failuresInRow_ > 0 && sinceReload_.elapsed() >= recoveredAfter) failuresInRow_ = 0;
}

void LoopingVideoView::playerFailed() {
    if (gaveUp_ || reloadTimer_.isActive()) return;
    watchdog_.stop();
    QFile file(url_.toLocalFile());
    if (failuresInRow_ >= reloadLimit || !file.open(QIODevice::ReadOnly)) {
        giveUp();
        return;
    }
    reloadTimer_.start(reloadDelay(failuresInRow_++));
}

void LoopingVideoView::reload() {
    // The last frame stays on screen until the new player delivers one.
    if (position_ > 0) resumeAt_ = position_;
    makePlayer();
    sinceReload_.restart();
    applyPlaying();
}

void LoopingVideoView::giveUp() {
    gaveUp_ = true;
    watchdog_.stop();
    player_->disconnect(this);
    sink_->disconnect(this);
    player_->stop();
    latestFrame_ = QVideoFrame();
    image_ = QImage();
    update();
}

void LoopingVideoView::scheduleConversion() {
    if (conversionScheduled_) return;
    conversionScheduled_ = true;
    QMetaObject::invokeMethod(this, &LoopingVideoView::showLatestFrame, Qt::QueuedConnection);
}

void LoopingVideoView::showLatestFrame() {
    conversionScheduled_ = false;
    if (!latestFrame_.isValid()) return;
    image_ = imageOfVideoFrame(latestFrame_, shownSize(latestFrame_, *this), converter_);
    update();
}

void LoopingVideoView::resizeEvent(QResizeEvent*) {
    if (latestFrame_.isValid()) scheduleConversion();
}

void LoopingVideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFitted(painter, image_, rect(), cornerRadius_);
}

ExportPreview::ExportPreview(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void ExportPreview::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    if (animated_) animated_->setCornerRadius(radius);
    if (video_) video_->setCornerRadius(radius);
}

void ExportPreview::update(const QUrl& url, ExportFormat format, bool isPlaying) {
    if (format == ExportFormat::mp4) {
        if (animated_) {
            delete animated_;
            animated_ = nullptr;
        }
        if (!video_) {
            video_ = new LoopingVideoView(this);
            video_->setCornerRadius(cornerRadius_);
            video_->setGeometry(rect());
            video_->show();
        }
        video_->update(url, isPlaying);
    } else {
        if (video_) {
            delete video_;
            video_ = nullptr;
        }
        if (!animated_) {
            animated_ = new AnimatedImageView(this);
            animated_->setCornerRadius(cornerRadius_);
            animated_->setGeometry(rect());
            animated_->show();
        }
        animated_->update(url, isPlaying);
    }
}

void ExportPreview::resizeEvent(QResizeEvent*) {
    if (animated_) animated_->setGeometry(rect());
    if (video_) video_->setGeometry(rect());
}

}  // namespace tamso
