/*
 * Runs the single settings window: a toolbar of tab buttons over a stack of scrolling panes, with
 * the window's height following the selected pane's reported content size. Panes report sizes
 * through callbacks into SettingsTabViewController, which records them per pane and resizes the
 * enclosing window, gliding when it is visible unless reduced motion is on, and keeping the frame
 * inside the screen's available area. SettingsWindowController owns the window, restores and saves
 * its inside position in the application's preferences, and deletes itself when the window closes,
 * after which show() builds a fresh one.
 */
#include "Tamso/Shell/Settings/SettingsWindowController.h"

#include "Tamso/Platform/WindowManagerHints.h"
#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/ButtonFace.h"
#include "Tamso/Shell/Settings/SettingsForm.h"
#include "Tamso/Shell/Settings/SettingsPaneView.h"
#include "Tamso/Shell/Symbols.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QButtonGroup>
#include <QCursor>
#include <QEasingCurve>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QAction>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

constexpr int toolbarHeight = 56;
constexpr int tabButtonWidth = 68;
constexpr int tabIconSize = 20;
constexpr int resizeMilliseconds = 200;

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// A toolbar tab: the tab's symbol above its label, on a rounded highlight while selected.
class SettingsTabButton final : public QAbstractButton {
public:
    SettingsTabButton(SettingsTab tab, QWidget* parent) : QAbstractButton(parent) {
        // The label is a string_view, not necessarily null-terminated, so its length is passed
        // explicitly.
        const QString label = QString::fromUtf8(tab.label().data(), static_cast<qsizetype>(tab.label().size()));
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        const QPalette& colors = palette();
        setIcon(symbolIcon(tab.symbol(), withAlpha(colors.color(QPalette::WindowText), 0.7),
                                   colors.color(QPalette::Highlight)));
        setIconSize(QSize(tabIconSize, tabIconSize));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        QFont font = labelFont();
        // Width is at least 68, or the label's width plus 20 points of padding: a label 40 wide
        // gives 68, one 60 wide gives 80. Height leaves 10 of the toolbar's 56 points for its
        // margins.
        return {std::max(tabButtonWidth, QFontMetrics(font).horizontalAdvance(text()) + 20), toolbarHeight - 10};
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        hovered_ = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

    // The focus ring shows only when the keyboard brought the focus here.
    void focusInEvent(QFocusEvent* event) override {
        keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        const QColor ink = colors.color(QPalette::WindowText);
        const bool keyboardFocus = hasFocus() && keyboardFocus_;
        // The selected tab uses the pressed fill, so it stays highlighted while checked.
        paintButtonFace(painter, {.bounds = QRectF(rect()).adjusted(2, 1, -2, -1),
                                  .radius = 6,
                                  .fills = {.hovered = withAlpha(ink, 0.05), .pressed = withAlpha(ink, 0.09)},
                                  .hover = hovered_ ? 1.0 : 0.0,
                                  .pressed = isChecked() || isDown(),
                                  .focusRing = keyboardFocus ? std::optional(withAlpha(colors.color(QPalette::Highlight), 0.6))
                                                             : std::nullopt});
        const QRect iconRect((width() - tabIconSize) / 2, 6, tabIconSize, tabIconSize);
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled,
                     isChecked() ? QIcon::On : QIcon::Off);
        painter.setFont(labelFont());
        painter.setPen(isChecked() ? ink : withAlpha(ink, 0.75));
        painter.drawText(QRect(0, iconRect.bottom() + 3, width(), height() - iconRect.bottom() - 5),
                         Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    QFont labelFont() const {
        QFont font = this->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        return font;
    }

    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

// The strip of tabs at the top of the window, on the window's background above a hairline.
class SettingsToolbar final : public QWidget {
public:
    explicit SettingsToolbar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(toolbarHeight);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 5, 8, 5);
        layout->setSpacing(2);
        // The two stretches centre the buttons, which addButton inserts between them.
        layout->addStretch(1);
        layout->addStretch(1);
    }

    void addButton(QAbstractButton* button) {
        auto* row = static_cast<QHBoxLayout*>(layout());
        // Inserting before the last stretch keeps tabs in order: the first goes to index 1 of 2
        // items, the second to index 2 of 3.
        row->insertWidget(row->count() - 1, button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal ratio = devicePixelRatioF();
        // A width-0 pen is cosmetic, one device pixel wide; placing it half a device pixel above
        // the bottom, e.g. at 55.75 for height 56 at ratio 2, fills exactly the last pixel row.
        painter.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.13), 0));
        const qreal y = height() - 0.5 / ratio;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
};

// The decoration thickness on each side, as the gaps between the frame geometry and the inside
// geometry.
QMargins frameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

// Keeps the current top-left where the screen allows; without a visible area the frame is only
// resized. Height is capped at the visible height, the top moves up only when the bottom would
// pass the visible area, and left is clamped into it; width is never shrunk. E.g. current at (100,
// 900) with a 500 by 400 frame on a 1920 by 1080 area: top becomes 680, left stays 100, giving
// (100, 680, 500, 400).
QRect fittedSettingsWindowFrame(const QRect& current, QSize frameSize, const std::optional<QRect>& visible) {
    QRect frame(current.topLeft(), frameSize);
    if (!visible) return frame;
    const int visibleBottom = visible->y() + visible->height();
    const int visibleRight = visible->x() + visible->width();
    const int height = std::min(frameSize.height(), visible->height());
    int top = std::max(visible->top(), current.top());
    if (top + height > visibleBottom) top = visibleBottom - height;
    const int left = std::max(visible->left(), std::min(current.left(), visibleRight - frameSize.width()));
    return {left, top, frameSize.width(), height};
}

SettingsTabViewController::SettingsTabViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new SettingsToolbar(this);
    toolbar_ = toolbar;
    layout->addWidget(toolbar_);
    panes_ = new QStackedWidget(this);
    layout->addWidget(panes_, 1);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    // idClicked carries the button id, which addTab makes equal to the pane index.
    connect(tabs_, &QButtonGroup::idClicked, this, &SettingsTabViewController::selectIndex);

    resize_.setDuration(resizeMilliseconds);
    resize_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step applies an intermediate inside geometry to the window.
    connect(&resize_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& geometry) { applyGeometry(geometry.toRect()); });
}

void SettingsTabViewController::addTab(SettingsTab tab, SettingsPaneLayout* pane) {
    tabOrder_.push_back(tab);
    auto* button = new SettingsTabButton(tab, toolbar_);
    // The id is the pane count before the pane is added, so button ids match stack indices and
    // tabOrder_ positions, which pane() relies on.
    tabs_->addButton(button, panes_->count());
    static_cast<SettingsToolbar*>(toolbar_)->addButton(button);
    panes_->addWidget(pane);
    // The first tab starts checked; the stack shows its first widget by default.
    if (panes_->count() == 1) button->setChecked(true);
}

int SettingsTabViewController::selectedIndex() const { return panes_->currentIndex(); }

SettingsPaneLayout* SettingsTabViewController::selectedPane() const {
    return static_cast<SettingsPaneLayout*>(panes_->currentWidget());
}

SettingsPaneLayout* SettingsTabViewController::pane(SettingsTab tab) const {
    for (std::size_t index = 0; index < tabOrder_.size(); ++index)
        if (tabOrder_[index] == tab) return static_cast<SettingsPaneLayout*>(panes_->widget(static_cast<int>(index)));
    return nullptr;
}

void SettingsTabViewController::selectIndex(int index) {
    // Out-of-range indices are ignored. Checking the button here keeps the toolbar right when
    // selection comes from code, such as show() with a tab.
    if (index < 0 || index >= panes_->count()) return;
    panes_->setCurrentIndex(index);
    tabs_->button(index)->setChecked(true);
    if (!isWindow()) window()->setWindowTitle(QString::fromUtf8(windowTitle));
    resizeToSelectedContent(true);
}

std::optional<QSize> SettingsTabViewController::contentSize(const QWidget* pane) const {
    const auto found = contentSizes_.constFind(pane);
    if (found == contentSizes_.constEnd()) return std::nullopt;
    return *found;
}

void SettingsTabViewController::contentSizeDidChange(QWidget* pane, QSize size) {
    // An unchanged size is dropped. Only the selected pane's size moves the window, animated just
    // when the tab view sits in a shown window.
    if (contentSize(pane) == size) return;
    contentSizes_.insert(pane, size);
    if (pane == panes_->currentWidget()) resizeToSelectedContent(!isWindow() && window()->isVisible());
}

void SettingsTabViewController::resizeToSelectedContent(bool animated) {
    // Does nothing while the tab view is itself a top-level window, before a size is known for the
    // selected pane, or for a zero height.
    if (isWindow()) return;
    const std::optional<QSize> content = contentSize(panes_->currentWidget());
    if (!content || content->height() <= 0) return;
    QWidget& window = *this->window();

    const QMargins margins = frameMargins(window);
    // The application's main menu, when the window shows it, sits above the tabs.
    const QWidget* menuBar = window.layout() ? window.layout()->menuBar() : nullptr;
    const int menuBarHeight = menuBar ? menuBar->sizeHint().height() : 0;
    // The inside height stacks the menu bar, the toolbar and the pane's content; margins then add
    // the decorations, since fittedSettingsWindowFrame works on the whole frame.
    const QSize inner(content->width(), menuBarHeight + toolbar_->height() + content->height());
    const QSize frameSize = inner.grownBy(margins);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const std::optional<QRect> visible = screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    // While a resize animates, the next one starts where the window is now and ends at the new fit.
    const QRect current = window.frameGeometry();
    // The fitted frame is turned back into inside geometry, which is what setGeometry takes.
    const QRect target = fittedSettingsWindowFrame(current, frameSize, visible).marginsRemoved(margins);
    const QRect now = window.geometry();
    // A glide already on its way there goes on.
    if (isResizing() && resize_.endValue().toRect() == target) return;
    // Stopping first means a changed target restarts from the present geometry rather than the old
    // start.
    resize_.stop();
    if (target == now) return;
    // Hidden windows, unanimated calls and reduced motion jump straight to the target.
    if (animated && window.isVisible() && !DesktopAccessibility::shared().reduceMotion()) {
        resize_.setStartValue(now);
        resize_.setEndValue(target);
        resize_.start();
    } else {
        applyGeometry(target);
    }
}

void SettingsTabViewController::applyGeometry(const QRect& geometry) {
    QWidget& window = *this->window();
    // Fixing the size before moving keeps setGeometry from being clamped by the previous fixed
    // size, and keeps the user from resizing the window.
    window.setFixedSize(geometry.size());
    window.setGeometry(geometry);
}

QPointer<SettingsWindowController> SettingsWindowController::current_;

void SettingsWindowController::show(AppController& app, std::optional<SettingsTab> tab) {
    // current_ is a QPointer, so it is null both on the first call and after the previous
    // controller was deleted, and a new one is then built.
    if (!current_) current_ = new SettingsWindowController(app);
    if (tab) current_->tabViewController()->selectIndex(tab->index());
    current_->showWindow();
}

SettingsWindowController* SettingsWindowController::current() { return current_; }

SettingsWindowController::SettingsWindowController(AppController& app) : app_(app) {
    tabViewController_ = new SettingsTabViewController;
    for (SettingsTab tab : SettingsTab::allCases) {
        // The size callback reaches the pane and the tab view only while both exist.
        auto pane = std::make_shared<QPointer<SettingsPaneView>>();
        QPointer<SettingsTabViewController> tabs(tabViewController_);
        auto* view = new SettingsPaneView(tab, app, [pane, tabs](QSize size) {
            if (*pane && tabs) tabs->contentSizeDidChange(pane->data(), size);
        });
        *pane = view;
        tabViewController_->addTab(tab, view);
    }

    // Only title and close buttons are requested, with no minimise or maximise button.
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // No size constraint, so the layout leaves the window's size to applyGeometry.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(tabViewController_);
    window_->setWindowTitle(QString::fromUtf8(SettingsTabViewController::windowTitle));
    window_->setObjectName(QString::fromUtf8(frameAutosaveName));

    // The panes report the sizes they have once styled, and the window takes the selected one's.
    window_->ensurePolished();
    // Ctrl+W closes it, as it closes the application's other windows: through the main menu's
    // Close when the window got the main menu's bar on polishing, else through its own action (a
    // second Ctrl+W in the window would make the key ambiguous, and neither would run).
    if (!window_->layout()->menuBar()) {
        auto* closeAction = new QAction(window_.get());
        closeAction->setShortcut(QKeySequence::Close);
        window_->addAction(closeAction);
        connect(closeAction, &QAction::triggered, this, &SettingsWindowController::close);
    }
    // Each polished pane reports once so contentSizes_ is filled before the first fit; a pane
    // whose current size was already reported sends nothing again.
    for (SettingsTab tab : SettingsTab::allCases) tabViewController_->pane(tab)->reportContentSize();
    tabViewController_->resizeToSelectedContent(false);
    // Positioning comes after the fit so it uses the final size; the event filter goes on only
    // after these first moves.
    restoreFrame();
    window_->installEventFilter(this);
}

SettingsWindowController::~SettingsWindowController() {
    releaseActivation(this);
    if (current_ == this) current_ = nullptr;
}

void SettingsWindowController::restoreFrame() {
    const std::shared_ptr<QSettings>& settings = app_.preferences()->defaults();
    const QVariant saved = settings ? settings->value(QString::fromUtf8(frameAutosaveName)) : QVariant();
    // Positions are those of the window's inside: the window manager's decorations are unknown
    // until it is shown, and an inside position puts it back exactly where it was.
    QRect geometry(QPoint(), window_->size());
    // A saved rectangle supplies only the top-left; the size stays the one just fitted. Without
    // one, the window is centred on the screen under the cursor, or on the primary screen.
    if (saved.canConvert<QRect>() && saved.toRect().isValid()) {
        geometry.moveTopLeft(saved.toRect().topLeft());
    } else {
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) geometry.moveCenter(screen->availableGeometry().center());
    }
    window_->setGeometry(geometry);
    savesFrame_ = true;
}

void SettingsWindowController::saveFrame() const {
    const std::shared_ptr<QSettings>& settings = app_.preferences()->defaults();
    // Nothing is saved without a preferences store, before restoreFrame has run, or while the
    // window is hidden.
    if (!settings || !savesFrame_ || !window_->isVisible()) return;
    settings->setValue(QString::fromUtf8(frameAutosaveName), window_->geometry());
}

void SettingsWindowController::showWindow() {
    claimActivation(this);
    // Refits without animation before showing, so the window appears at the selected pane's size.
    tabViewController_->resizeToSelectedContent(false);
    // The window manager may have minimised it, although it offers no minimise button.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    bringToFront(*window_->windowHandle());
}

void SettingsWindowController::close() {
    releaseActivation(this);
    window_->close();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: saveFrame(); break;
        case QEvent::Close: windowWillClose(); break;
        default: break;
        }
    }
    // The event is never consumed, so moving, resizing and closing proceed as usual.
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::windowWillClose() {
    // closing_ makes a second Close event a no-op, so deletion is scheduled once; deleting the
    // controller frees window_ and, with it, the tab view and panes.
    if (closing_) return;
    closing_ = true;
    saveFrame();
    releaseActivation(this);
    if (current_ == this) current_ = nullptr;
    deleteLater();
}

}  // namespace tamso
