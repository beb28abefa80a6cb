#include "Tamso/RecordingWindow/ExportPreview.h"

#include <QBuffer>
#include <QFile>
#include <QMediaPlayer>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QVideoSink>

#include <algorithm>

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

AnimatedImageView::AnimatedImageView(QWidget* parent) : QWidget(parent) {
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
    movie_.reset();
    data_.reset();
    image_ = QImage();
    frameIndex_ = 0;
    update();

    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return;
    data_ = std::make_unique<QBuffer>();
    data_->setData(file.readAll());
    if (file.error() != QFile::NoError) {
        data_.reset();
        return;
    }
    auto movie = std::make_unique<QMovie>(data_.get());
    if (!movie->isValid()) return;
    movie->setCacheMode(QMovie::CacheAll);
    connect(movie.get(), &QMovie::frameChanged, this, [this](int index) {
        frameIndex_ = index;
        image_ = movie_->currentImage();
        update();
    });
    movie_ = std::move(movie);
    // Starting shows the first frame at once; a paused movie keeps it and resumes from it.
    movie_->start();
    movie_->setPaused(true);
}

void AnimatedImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFitted(painter, image_, rect(), cornerRadius_);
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
    image_ = QImage();
    update();
}

void LoopingVideoView::frameArrived(const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    image_ = frame.toImage();
    update();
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
