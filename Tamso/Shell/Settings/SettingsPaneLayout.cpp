/*
 * Keeps a settings form at its ideal height for the pane's width inside a scroll area that never
 * scrolls sideways, sizing the form itself rather than letting the scroll area do it. The form's
 * layout requests and show events, seen through an event filter, refit the form and pass its size
 * on, at most once for each distinct size.
 */
#include "Tamso/Shell/Settings/SettingsPaneLayout.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <utility>

namespace tamso {
namespace {

// Prefers the layout's height for the width, which includes its margins, then the widget's own
// height for width, then its size hint's height.
int idealHeight(const QWidget& content, int width) {
    if (const QLayout* layout = content.layout(); layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    if (content.hasHeightForWidth()) return content.heightForWidth(width);
    return content.sizeHint().height();
}

}  // namespace

SettingsPaneLayout::SettingsPaneLayout(QWidget* content, ContentSizeCallback onContentSizeChange, QWidget* parent)
    : QScrollArea(parent), onContentSizeChange_(std::move(onContentSizeChange)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    // Here `width` is the static 460, not QWidget::width(); with widgetResizable false, only
    // fitContent sets the form's size.
    setFixedWidth(width);
    // The form shows the host's background, as the window's own panes do.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setWidget(content);
    content->installEventFilter(this);
    fitContent();
}

QSize SettingsPaneLayout::contentSize() const { return {width, idealHeight(*widget(), width)}; }

QSize SettingsPaneLayout::sizeHint() const { return contentSize(); }

void SettingsPaneLayout::reportContentSize() {
    const QSize size = contentSize();
    // reported_ starts as an invalid size, so the first report always goes through.
    if (size == reported_) return;
    reported_ = size;
    if (onContentSizeChange_) onContentSizeChange_(size);
}

void SettingsPaneLayout::fitContent() {
    QWidget* content = widget();
    // Falls back to 460 while the viewport has no width or the pane is hidden; a shown vertical
    // scroll bar narrows the viewport, and the form with it.
    const int visibleWidth = viewport()->width() > 0 && isVisible() ? viewport()->width() : width;
    content->resize(visibleWidth, idealHeight(*content, visibleWidth));
}

bool SettingsPaneLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        fitContent();
        reportContentSize();
    }
    return QScrollArea::eventFilter(watched, event);
}

void SettingsPaneLayout::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

}  // namespace tamso
