#pragma once

#include "Tamso/RecordingWindow/ExportViewState.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <vector>

namespace tamso {

// A round icon button of the export toolbar: the symbol on a circle that lights up under the
// pointer and takes the accent colour while pressed or selected; dimmed when disabled.
class PreviewPillButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PreviewPillButton(QWidget* parent = nullptr);

    // Takes the button's title, symbol, help, enabled and selected state from `button`.
    void setButton(const ToolbarButton& button);
    const ToolbarButton& button() const { return button_; }

    // Whether hover and press changes animate; off under reduce motion.
    void setAnimated(bool animated) { animated_ = animated; }

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void animateHighlight();

    ToolbarButton button_;
    bool hovered_ = false;
    bool animated_ = true;
    // 0: plain, 1: fully highlighted (hover or press); eases between them.
    QVariantAnimation highlight_;
    qreal highlightLevel_ = 0;
};

// The export window's floating toolbar: a glass capsule of pill buttons with dividers, rebuilt
// from the button list whenever it changes. Reports hover and clicks; the view owns the state.
class ExportToolbar : public QWidget {
    Q_OBJECT

public:
    explicit ExportToolbar(QWidget* parent = nullptr);

    void setButtons(const std::vector<ToolbarButton>& buttons);
    // Regular (more opaque) glass under reduce transparency or increased contrast; clear glass
    // otherwise.
    void setRegularGlass(bool regular);
    void setAnimated(bool animated);

    // The button for `command`, if the toolbar has one now.
    PreviewPillButton* button(ToolbarCommand command) const;
    const std::vector<PreviewPillButton*>& buttons() const { return pills_; }

    QSize sizeHint() const override;

signals:
    void triggered(tamso::ToolbarCommand command);
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    std::vector<ToolbarButton> model_;
    std::vector<PreviewPillButton*> pills_;
    std::vector<QRectF> dividers_;
    bool regularGlass_ = false;
    bool animated_ = true;
};

}  // namespace tamso
