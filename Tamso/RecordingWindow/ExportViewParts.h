#pragma once

#include "Tamso/RecordingWindow/ExportViewState.h"
#include "Tamso/RecordingWindow/WindowDragHandle.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHelpEvent;
class QLabel;

// The pieces the export view is made of. Each paints itself; the view lays them out and feeds
// them its state.
namespace tamso {

class ExportPreview;

// The rounded card the export plays on: the preview background, the recording's first frame
// while no export is displayed, and the export itself. A shareable export can be dragged out of
// it as a file.
class PreviewCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 24;

    explicit PreviewCard(QWidget* parent = nullptr);

    void setPoster(const QImage& poster);
    // The export to play, or none to show the poster.
    void setExport(const std::optional<Export>& displayed, bool isPlaying);
    // The file a drag carries; none makes the card not draggable.
    void setDragFile(std::optional<std::filesystem::path> file);
    ExportPreview* preview() const { return preview_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage poster_;
    bool resizing_ = false;
    QTimer settled_;
    ExportPreview* preview_ = nullptr;
    std::optional<std::filesystem::path> dragFile_;
    std::optional<QPoint> pressedAt_;
};

// The prominent accent capsule of the Generate button.
class GenerateButton : public QPushButton {
    Q_OBJECT

public:
    explicit GenerateButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What stands in the middle of the card for a phase: Generate alone when a render is needed, a
// card with the failure's message and Generate after a failure, nothing otherwise.
class PhaseOverlay : public QWidget {
    Q_OBJECT

public:
    explicit PhaseOverlay(QWidget* parent = nullptr);

    // Shows the content for `phase`, laid out for a card `available` wide; hidden when the phase
    // has none.
    void showPhase(const ExportSession::Phase& phase, int available);
    GenerateButton* generateButton() const { return generate_; }
    QString message() const;

signals:
    void generateRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GenerateButton* generate_;
    QLabel* message_;
    bool failureShown_ = false;
};

// One caption-sized capsule with white text: a status (with an optional spinner) or a figure.
class Badge : public QWidget {
    Q_OBJECT

public:
    explicit Badge(QWidget* parent = nullptr);

    void setContent(const QString& text, const QColor& background, bool spinner = false);
    const QString& text() const { return text_; }
    const QColor& background() const { return background_; }
    bool showsSpinner() const { return spinner_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor background_;
    bool spinner_ = false;
    QTimer spin_;
    int spinStep_ = 0;
};

// The four badges around the card: status and scale along the top, dimensions and duration
// along the bottom (lifted above the toolbar in a narrow window). Clicks pass through.
class BadgeOverlay : public QWidget {
    Q_OBJECT

public:
    explicit BadgeOverlay(QWidget* parent = nullptr);

    Badge* status() const { return status_; }
    Badge* scale() const { return scale_; }
    Badge* dimensions() const { return dimensions_; }
    Badge* duration() const { return duration_; }
    void setBottomLift(qreal lift);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBadges();

    Badge* status_;
    Badge* scale_;
    Badge* dimensions_;
    Badge* duration_;
    qreal bottomLift_ = 0;
};

// Fades a widget in and out along the toolbar's curve, calling `relayout` at every step (for a
// widget that also moves as it fades); jumps when not animated.
class OverlayFader : public QObject {
    Q_OBJECT

public:
    OverlayFader(QWidget* target, std::function<void()> relayout);

    void setShown(bool shown, bool animated);
    // 0 hidden … 1 shown, along the curve.
    qreal level() const { return level_; }

private:
    void apply();

    QPointer<QWidget> target_;
    QGraphicsOpacityEffect* effect_;
    std::function<void()> relayout_;
    QVariantAnimation animation_;
    bool shown_ = true;
    qreal level_ = 1;  // 0 hidden … 1 shown
    qreal from_ = 1;
};

// The clear strip along the top of the export window by which it is moved.
class WindowDragStrip : public QWidget {
    Q_OBJECT

public:
    explicit WindowDragStrip(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowDragHandle dragHandle_;
};

// Shows `widget`'s tooltip for the help event `event` in the tooltip colours of `colors`, as
// the widget itself would show it in the application's; false when it has none. A tooltip is a
// window of its own, which takes no colours from its widget.
bool showToolTip(QWidget& widget, const QHelpEvent& event, const QPalette& colors);

}  // namespace tamso
