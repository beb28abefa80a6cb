/*
 * Builds the widgets the export view is assembled from: the card that plays the export or paints
 * the poster and lets a shareable file be dragged out, the Generate capsule, the centre overlay
 * for the needsRender and failed phases, the caption badges and their corner layout, an opacity
 * fader, and the strip that moves the window. Each piece paints and lays itself out only from
 * values set on it; the owning view pushes state in through setters such as setExport,
 * setDragFile, showPhase, setContent and setShown. OverlayFader hides its target outright at level
 * 0 and calls its relayout callback after every change of level.
 */
#include "Tamso/RecordingWindow/ExportViewParts.h"

#include "Tamso/RecordingWindow/ExportFileActions.h"
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/Palette.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamso {

namespace {

// Turns a filesystem path into a local-file URL, the form the preview is given in setExport.
QUrl fileURL(const std::filesystem::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

}  // namespace

// Without a tooltip text nothing is shown and the caller keeps the event. Otherwise the text shows
// with the widget's own duration, and every visible top-level window of class QTipLabel then takes
// `colors`.
bool showToolTip(QWidget& widget, const QHelpEvent& event, const QPalette& colors) {
    if (widget.toolTip().isEmpty()) return false;
    QToolTip::showText(event.globalPos(), widget.toolTip(), &widget, QRect(), widget.toolTipDuration());
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible()) window->setPalette(colors);
    return true;
}

// The preview fills the card but lets mouse events through, so presses and drags reach the card
// itself; it stays hidden until an export is given.
PreviewCard::PreviewCard(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Recording preview"));
    preview_ = new ExportPreview(this);
    preview_->setCornerRadius(cornerRadius);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    preview_->hide();
    // The poster is drawn smooth again once the card has kept its size for a moment.
    settled_.setSingleShot(true);
    // Each resize restarts this single-shot timer, so it fires only once the card has kept one
    // size for 150 ms.
    settled_.setInterval(150);
    connect(&settled_, &QTimer::timeout, this, [this] {
        resizing_ = false;
        update();
    });
}

void PreviewCard::setPoster(const QImage& poster) {
    poster_ = poster;
    update();
}

// With no export the preview is hidden and paintEvent draws the poster in its place.
void PreviewCard::setExport(const std::optional<Export>& displayed, bool isPlaying) {
    if (displayed) {
        preview_->update(fileURL(displayed->url), displayed->format, isPlaying);
        preview_->show();
        setAccessibleDescription({});
    } else {
        preview_->hide();
    }
    update();
}

void PreviewCard::setDragFile(std::optional<std::filesystem::path> file) {
    dragFile_ = std::move(file);
    preview_->setAccessibleDescription(dragFile_ ? QStringLiteral("Drag to share, or press Ctrl+C to copy") : QString());
    setCursor(dragFile_ ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// The preview always follows the card's size; only a visible card switches to fast scaling until
// the timer settles.
void PreviewCard::resizeEvent(QResizeEvent*) {
    preview_->setGeometry(rect());
    if (!isVisible()) return;
    resizing_ = true;
    settled_.start();
}

void PreviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::previewBackground(palette()));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // While the window glides the card changes size at every frame: smooth scaling of a full
    // screen picture would take longer than a frame.
    if (preview_->isHidden())
        paintFitted(painter, poster_, QRectF(rect()), cornerRadius,
                    resizing_ ? Qt::FastTransformation : Qt::SmoothTransformation);
}

// Only a left press is remembered; any other button clears it, so each drag needs a fresh left
// press on the card.
void PreviewCard::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = event->button() == Qt::LeftButton ? std::optional(event->position().toPoint()) : std::nullopt;
    QWidget::mousePressEvent(event);
}

// A drag needs a recorded left press, a drag file, the left button still held and a move of at
// least the start distance in Manhattan length: with a distance of 10, a move of (6, 5) gives 11
// and starts one.
void PreviewCard::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !dragFile_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return QWidget::mouseMoveEvent(event);
    // Clearing the press makes one press start at most one drag.
    pressedAt_.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragItemProvider(*dragFile_).release());
    // The drag image is the card as painted, fitted into a 160 by 160 logical box at the screen's
    // pixel ratio (320 by 320 physical pixels at ratio 2), with the hot spot at its centre in
    // logical pixels.
    const QImage frame = grab().toImage();
    if (!frame.isNull()) {
        QPixmap thumbnail = QPixmap::fromImage(frame.scaled(160 * devicePixelRatioF(), 160 * devicePixelRatioF(),
                                                            Qt::KeepAspectRatio, Qt::SmoothTransformation));
        thumbnail.setDevicePixelRatio(devicePixelRatioF());
        drag->setPixmap(thumbnail);
        drag->setHotSpot(QPoint(thumbnail.width(), thumbnail.height()) / (2 * devicePixelRatioF()));
    }
    // Runs the drag until it is dropped or cancelled, offering only a copy of the file.
    drag->exec(Qt::CopyAction);
}

GenerateButton::GenerateButton(QWidget* parent) : QPushButton(QStringLiteral("Generate"), parent) {
    QFont large = font();
    large.setPointSizeF(13);
    large.setWeight(QFont::DemiBold);
    setFont(large);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Generate"));
}

QSize GenerateButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Text width plus 22 on each side, always 38 high: text 60 wide gives 104 by 38.
    return {metrics.horizontalAdvance(text()) + 2 * 22, 38};
}

void GenerateButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget; a radius of half the
    // height makes the ends round.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    QColor accent = Palette::accent(palette());
    // Pressed darkens the accent and hover lightens it; pressed wins when both hold.
    if (isDown())
        accent = accent.darker(118);
    else if (underMouse())
        accent = accent.lighter(112);
    // Glass over the accent: lighter at the top, with a bright hairline rim.
    QLinearGradient body(bounds.topLeft(), bounds.bottomLeft());
    body.setColorAt(0, accent.lighter(118));
    body.setColorAt(1, accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawRoundedRect(bounds, radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    // The focus ring sits 2 inside the edge, so it stays within the widget.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 200), 2));
        painter.drawRoundedRect(bounds.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PhaseOverlay::PhaseOverlay(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    message_ = new QLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    QFont callout = message_->font();
    callout.setPointSizeF(11.5);
    message_->setFont(callout);
    generate_ = new GenerateButton(this);
    layout->addWidget(message_, 0, Qt::AlignHCenter);
    layout->addWidget(generate_, 0, Qt::AlignHCenter);
    connect(generate_, &QPushButton::clicked, this, &PhaseOverlay::generateRequested);
    hide();
}

// Empty unless a failure is shown, even though the label keeps its last text.
QString PhaseOverlay::message() const { return failureShown_ ? message_->text() : QString(); }

void PhaseOverlay::showPhase(const ExportSession::Phase& phase, int available) {
    using Case = ExportSession::Phase::Case;
    // Only needsRender and failed show anything; every other phase hides the overlay.
    const bool failed = phase.kind() == Case::failed;
    if (!failed && phase.kind() != Case::needsRender) {
        hide();
        return;
    }
    failureShown_ = failed;
    message_->setVisible(failed);
    // The card is padded 24 inside and keeps 24 around it.
    layout()->setContentsMargins(failed ? QMargins(48, 48, 48, 48) : QMargins());
    if (failed) {
        message_->setText(QString::fromStdString(phase.text()));
        // The message is at most 420 and at least 120 wide, otherwise the card width less both 48
        // margins: 400 available gives 304, 150 gives 120. It then shrinks to the longest line
        // plus 2, so a short message does not span the whole width.
        const int widest = std::max(120, std::min(available - 96, 420));
        const QFontMetrics metrics(message_->font());
        int natural = 0;
        for (const QString& line : message_->text().split('\n')) natural = std::max(natural, metrics.horizontalAdvance(line));
        message_->setFixedWidth(std::min(widest, natural + 2));
    }
    // Shown before adjustSize so the overlay takes the size of its now visible content.
    show();
    adjustSize();
    update();
}

void PhaseOverlay::paintEvent(QPaintEvent*) {
    if (!failureShown_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card lies 24 inside the 48 margins, leaving 24 around it and 24 of padding within it.
    const QRectF card = QRectF(rect()).adjusted(24, 24, -24, -24);
    // A hairline in the text's colour edges a light card and a dark one alike.
    painter.setPen(QPen(Palette::primary(palette(), 0.16), 0.5));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
}

Badge::Badge(QWidget* parent) : QWidget(parent) {
    QFont caption = font();
    caption.setPointSizeF(9.5);
    caption.setWeight(QFont::Medium);
    caption.setStyleHint(QFont::SansSerif);
    setFont(caption);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Eight steps of 80 ms turn the spinner once every 640 ms.
    spin_.setInterval(80);
    connect(&spin_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % 8;
        update();
    });
}

void Badge::setContent(const QString& text, const QColor& background, bool spinner) {
    // Unchanged content costs nothing; a colour-only change repaints without resizing.
    if (text == text_ && background == background_ && spinner == spinner_) return;
    const bool resized = text != text_ || spinner != spinner_;
    text_ = text;
    background_ = background;
    spinner_ = spinner;
    // Starting only an idle timer keeps repeated calls from delaying the next spin step.
    if (spinner_ && !spin_.isActive()) spin_.start();
    if (!spinner_) spin_.stop();
    if (resized) {
        updateGeometry();
        resize(sizeHint());
    }
    update();
}

QSize Badge::sizeHint() const {
    const QFontMetrics metrics(font());
    const int spinner = spinner_ ? 10 + 8 : 0;
    // Text plus 8 on each side, plus 18 for the spinner (10 wide and 8 of gap); height is the
    // font's height plus 4 above and below.
    return {metrics.horizontalAdvance(text_) + spinner + 2 * 8, metrics.height() + 2 * 4};
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);

    qreal x = 8;
    if (spinner_) {
        // A mini spinner: eight spokes, the leading one brightest.
        const QPointF centre(x + 5, bounds.center().y());
        for (int spoke = 0; spoke < 8; ++spoke) {
            // Age counts steps since a spoke led: the spoke equal to spinStep_ is opaque and each
            // older one loses 0.11 alpha, so age 7 draws at 0.23.
            const int age = (spinStep_ - spoke + 8) % 8;
            QColor ink(255, 255, 255);
            ink.setAlphaF(1.0 - age * 0.11);
            painter.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap));
            // Spokes are 45 degrees apart, spoke 0 pointing straight up and the rest going
            // clockwise as y grows downward.
            const qreal angle = spoke * M_PI / 4;
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.drawLine(centre + direction * 2.4, centre + direction * 4.8);
        }
        x += 10 + 8;
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, bounds.width() - x - 8, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

BadgeOverlay::BadgeOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    status_ = new Badge(this);
    scale_ = new Badge(this);
    scale_->setAccessibleName(QStringLiteral("Preview scale"));
    dimensions_ = new Badge(this);
    dimensions_->setAccessibleName(QStringLiteral("Preview dimensions"));
    duration_ = new Badge(this);
    duration_->setAccessibleName(QStringLiteral("Duration"));
}

void BadgeOverlay::setBottomLift(qreal lift) {
    if (lift == bottomLift_) return;
    bottomLift_ = lift;
    layoutBadges();
}

void BadgeOverlay::resizeEvent(QResizeEvent*) { layoutBadges(); }

void BadgeOverlay::layoutBadges() {
    const int padding = 16;
    // Each badge takes its preferred size before being placed, so newly changed text is positioned
    // correctly.
    for (Badge* badge : {status_, scale_, dimensions_, duration_}) badge->resize(badge->sizeHint());
    status_->move(padding, padding);
    scale_->move(width() - padding - scale_->width(), padding);
    const int bottom = height() - padding - static_cast<int>(bottomLift_);
    // The bottom row's badges are centred on one line.
    const int row = std::max(dimensions_->height(), duration_->height());
    dimensions_->move(padding, bottom - row + (row - dimensions_->height()) / 2);
    duration_->move(width() - padding - duration_->width(), bottom - row + (row - duration_->height()) / 2);
}

OverlayFader::OverlayFader(QWidget* target, std::function<void()> relayout)
    : QObject(target), target_(target), effect_(new QGraphicsOpacityEffect(target)), relayout_(std::move(relayout)) {
    effect_->setOpacity(1);
    effect_->setEnabled(false);
    target->setGraphicsEffect(effect_);
    const Animation& fade = Motion::toolbarFade();
    // The animation runs 0 to 1 over the fade's duration; each value is turned back into elapsed
    // seconds to read the curve's progress.
    animation_.setDuration(static_cast<int>(fade.duration() * 1000));
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal progress = Motion::toolbarFade().progress(value.toReal() * Motion::toolbarFade().duration());
        // The level moves from where the fade began toward 1 or 0, so a fade reversed at 0.4
        // continues from 0.4.
        level_ = from_ + ((shown_ ? 1.0 : 0.0) - from_) * progress;
        apply();
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        // Snaps to the exact end level when the animation completes.
        level_ = shown_ ? 1 : 0;
        apply();
    });
}

void OverlayFader::setShown(bool shown, bool animated) {
    // Repeating the current state is ignored, so it never restarts a running fade.
    if (shown == shown_) return;
    shown_ = shown;
    animation_.stop();
    // Without animation, without a target or while the window is not visible, the level jumps
    // straight to its end.
    if (!animated || !target_ || !target_->window()->isVisible()) {
        level_ = shown ? 1 : 0;
        apply();
        return;
    }
    from_ = level_;
    animation_.start();
}

void OverlayFader::apply() {
    if (!target_) return;
    // The effect renders through an offscreen buffer: only while partly transparent.
    effect_->setEnabled(level_ > 0 && level_ < 1);
    effect_->setOpacity(level_);
    target_->setVisible(level_ > 0);
    if (relayout_) relayout_();
}

WindowDragStrip::WindowDragStrip(QWidget* parent) : QWidget(parent) {
    setToolTip(QStringLiteral("Drag to move window"));
    // No system background, so the strip paints nothing over the view beneath it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName({});
}

void WindowDragStrip::mousePressEvent(QMouseEvent* event) {
    // Each mouse event goes to the drag handle first; only an event it does not take falls to the
    // default handling.
    if (!dragHandle_.press(*event)) QWidget::mousePressEvent(event);
}

void WindowDragStrip::mouseMoveEvent(QMouseEvent* event) {
    if (!dragHandle_.move(*this, *event)) QWidget::mouseMoveEvent(event);
}

void WindowDragStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragHandle_.release(*event)) QWidget::mouseReleaseEvent(event);
}

}  // namespace tamso
