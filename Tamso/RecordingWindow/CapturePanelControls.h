#pragma once

#include "Tamso/RecordingWindow/AnimatedValue.h"
#include "TamsoCore/Capture/CaptureMode.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

// The pieces of the capture panel's rows. Sizes are in points; one point is one device-
// independent pixel, and painting scales with the screen's pixel ratio.
namespace tamso {

// Marks whether `widget` got its focus from the keyboard (Tab or Backtab), which alone shows
// its focus ring.
inline constexpr const char* keyboardFocusProperty = "tamsoKeyboardFocus";
void noteFocusReason(QWidget& widget, Qt::FocusReason reason);

// The system font at `points` in `weight`.
QFont panelFont(int points, QFont::Weight weight);

// `text` in lines at most `width` pixels wide in `font`, broken as word wrapping breaks it and
// inside a word too long for a line (a long path); at most `maximumLines` of them, the last one
// ending in an ellipsis when text remains. Line breaks in `text` are kept.
struct WrappedText {
    QString lines;  // joined by line breaks
    bool elided = false;
};
WrappedText wrapText(const QString& text, const QFont& font, int width, int maximumLines);

// A line or block of text in the primary colour, at its ideal size: on one line,
// or wrapped at `wrapWidth` when that is set, in as many lines as a maximum allows; a text cut
// short there shows whole in its tooltip. A numeric text rolls the characters that change,
// downward when it counts down and upward when it counts up.
class PanelText : public QWidget {
    Q_OBJECT

public:
    enum class Roll { none, countsDown, countsUp };

    PanelText(QString text, QFont font, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setMinimumTextWidth(int width);
    void setWrapWidth(int width, int maximumLines);
    void setRoll(Roll roll) { roll_ = roll; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // What a wrapped text shows.
    const QString& shownText() const { return wrapWidth_ > 0 ? wrapped_ : text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void wrap();

    QString text_;
    QString wrapped_;
    QString previous_;
    Roll roll_ = Roll::none;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    int minimumWidth_ = 0;
    int wrapWidth_ = 0;
    int maximumLines_ = 0;
    AnimatedValue rolling_;
};

// A thin vertical line in the separator colour, 1 × 26 points.
class PanelSeparator : public QWidget {
public:
    explicit PanelSeparator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small indeterminate progress indicator.
class ActivitySpinner : public QWidget {
public:
    explicit ActivitySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int phase_ = 0;
};

// A text button on the glass: bordered and small, or in the default (regular) size.
class PanelButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Size { small, regular };

    PanelButton(const QString& title, Size size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Size size_;
    bool hovered_ = false;
};

// One capture mode: its symbol over its title, highlighted while it is the current target's
// mode or being picked.
class ModeButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ModeButton(CaptureMode mode, QWidget* parent = nullptr);

    CaptureMode mode() const { return mode_; }
    void setState(bool isSelected, bool isPicking);
    bool isSelected() const { return isSelected_; }
    bool isPicking() const { return isPicking_; }

    QSize sizeHint() const override { return {56, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}  // the workflow decides what is selected

private:
    CaptureMode mode_;
    bool isSelected_ = false;
    bool isPicking_ = false;
    AnimatedValue highlight_;
};

// The record button: a coral dot that starts a recording, or a deep red square that stops it,
// in a faint ring. It sinks a little while held.
class RecordDot : public QAbstractButton {
    Q_OBJECT

public:
    RecordDot(bool isRecording, int size, QWidget* parent = nullptr);

    bool isRecording() const { return isRecording_; }
    bool isPressed() const { return pressed_; }

    QSize sizeHint() const override { return {size_ + 8, size_ + 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);
    void describe();

    bool isRecording_;
    int size_;
    bool pressed_ = false;
    QPointF pressedAt_;
    AnimatedValue scale_;  // 1, or 0.92 while held
};

// The round button that hides the panel.
class CloseButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

// An empty view laid out behind the Options button, from whose corner the Options menu pops up.
// Asked to present, it first clears the request, then builds a fresh menu and pops it up 6
// points above its top-left corner, from the event loop and never within the asking call.
class MenuAnchor : public QWidget {
    Q_OBJECT

public:
    using MenuFactory = std::function<QMenu*()>;

    // `clearRequest` sets the bound request flag back to false.
    MenuAnchor(MenuFactory makeMenu, std::function<void()> clearRequest, QWidget* parent = nullptr);
    // Called whenever the bound request flag is updated.
    void requestUpdated(bool isPresented);

signals:
    // The menu just popped up.
    void menuShown(QMenu* menu);

private:
    MenuFactory makeMenu_;
    std::function<void()> clearRequest_;
};

// The borderless "Options" button.
class OptionsButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit OptionsButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tamso
