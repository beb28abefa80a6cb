#include "Tamso/RecordingWindow/ExportPreview.h"

#include <QFile>
#include <QMediaPlayer>
#include <QMovie>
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

}  // namespace

AnimatedImageView::AnimatedImageView(QWidget* parent) : QWidget(parent) {
    webpTimer_.setSingleShot(true);
    connect(&webpTimer_, &QTimer::timeout, this, [this] {
        if (webp_ && isPlaying_ && showNextWebPFrame()) scheduleNextWebPFrame();
    });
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
    if (webp_) {
        if (isPlaying)
            scheduleNextWebPFrame();
        else
            webpTimer_.stop();
        return;
    }
    if (!movie_) return;
    if (isPlaying) {
        if (movie_->state() == QMovie::Paused)
            movie_->setPaused(false);
        else if (movie_->state() == QMovie::NotRunning)
            movie_->start();
    } else if (movie_->state() == QMovie::Running) {
        movie_->setPaused(true);
    }
}

void AnimatedImageView::load(const QUrl& url) {
    url_ = url;
    webpTimer_.stop();
    webp_.reset();
    movie_.reset();
    file_.reset();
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
        // Qt's WebP reader holds the whole file in memory; the engine's reader maps it.
        webp_ = WebPAnimationReader::open(opened->fileName().toStdString());
        if (webp_ && !showNextWebPFrame()) webp_.reset();
        return;
    }
    auto file = std::make_unique<OpenFileContents>(std::move(opened));
    auto movie = std::make_unique<QMovie>(file.get());
    if (!movie->isValid()) return;
    movie->setCacheMode(QMovie::CacheNone);
    connect(movie.get(), &QMovie::frameChanged, this, [this](int index) {
        frameIndex_ = index;
        image_ = movie_->currentImage();
        update();
    });
    file_ = std::move(file);
    movie_ = std::move(movie);
    // Starting shows the first frame at once; a paused movie keeps it and resumes from it.
    movie_->start();
    movie_->setPaused(true);
}

bool AnimatedImageView::showNextWebPFrame() {
    if (!webp_->next()) return false;
    frameIndex_ = webp_->frameIndex();
    const QImage canvas(webp_->pixels(), webp_->width(), webp_->height(), webp_->width() * 4,
                        QImage::Format_ARGB32_Premultiplied);
    image_ = canvas.copy();
    update();
    return true;
}

void AnimatedImageView::scheduleNextWebPFrame() {
    if (webp_->frameCount() < 2) return;  // a still picture stays as it is
    // Very short frame times are stretched, as browsers do, so that a broken file cannot spin.
    const int duration = webp_->frameDuration();
    webpTimer_.start(duration < 10 ? 100 : duration);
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

LoopingVideoView::LoopingVideoView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

LoopingVideoView::~LoopingVideoView() {
    if (player_) player_->pause();
}

void LoopingVideoView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void LoopingVideoView::update(const QUrl& url, bool isPlaying) {
    if (url != url_ || !player_) load(url);
    if (isPlaying)
        player_->play();
    else
        player_->pause();
}

void LoopingVideoView::load(const QUrl& url) {
    url_ = url;
    if (player_) player_->pause();
    // The player gets no audio output at all: exports have no sound, and a preview must never
    // make any.
    auto sink = std::make_unique<QVideoSink>();
    auto player = std::make_unique<QMediaPlayer>();
    player->setVideoSink(sink.get());
    player->setLoops(QMediaPlayer::Infinite);
    connect(sink.get(), &QVideoSink::videoFrameChanged, this, &LoopingVideoView::frameArrived);
    player->setSource(url);
    player_ = std::move(player);
    sink_ = std::move(sink);
    latestFrame_ = QVideoFrame();
    image_ = QImage();
    update();
}

void LoopingVideoView::frameArrived(const QVideoFrame& frame) {
    // Called while the sink waits: only keep the frame (a reference, not a copy) here.
    if (!frame.isValid()) return;
    latestFrame_ = frame;
    scheduleConversion();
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
