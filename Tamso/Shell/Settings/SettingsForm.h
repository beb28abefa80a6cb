#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>

class QComboBox;
class QVBoxLayout;

namespace tamso {

// The grouped form of the settings: sections one below the other, each an optional header
// above a rounded box of rows (a label at the leading edge, its control at the trailing edge,
// hairlines between the rows) and an optional footer below it. The form paints no background
// of its own, so it sits on whatever its host shows.
class SettingsForm : public QWidget {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    class SettingsSection* addSection(const QString& header = {});

    // Tighter margins, gaps between sections and rows, for a form in a small popover.
    void setCompact();
};

class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString& header, QWidget* parent = nullptr);

    // A row with `label` at the leading edge and `control` at the trailing edge; the label
    // names the control for assistive technology. Returns the row, to show or hide it.
    QWidget* addRow(const QString& label, QWidget* control);
    // A row that `content` fills.
    QWidget* addRow(QWidget* content);
    // The small secondary text under the box.
    void setFooter(const QString& text);

private:
    friend class SettingsForm;
    void setCompact();

    QWidget* box_;
    QVBoxLayout* rows_;
    QLabel* footer_ = nullptr;
};

// A switch: a rounded track with a knob that slides to the trailing end when on. Behaves as a
// checkable button (click, Space) and announces itself as a check box.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void slideKnob();

    QVariantAnimation knob_;  // 0 off … 1 on
    bool hovered_ = false;
    bool keyboardFocus_ = false;  // the focus ring shows only for focus from the keyboard
};

// Show a value in a control without the control reporting it as the user's change.
void setCheckedQuietly(QAbstractButton& button, bool checked);
void setCurrentIndexQuietly(QComboBox& picker, int index);

// The text styles of the forms.
namespace settingsStyle {

// The colour of secondary text (captions, footers, read-only values) on `widget`: its palette's
// PlaceholderText, which the desktop's look sets (appearancePalette).
QColor secondaryText(const QWidget& widget);
// The caption font: the widget's font, a little smaller.
QFont captionFont(const QWidget& widget);
// Makes `label` secondary text, in whatever look the application takes later.
void makeSecondary(QLabel& label);
// Shows `label` in `color`.
void setTextColor(QLabel& label, const QColor& color);
// The orange of warnings and the red of errors, readable on `widget`'s background.
QColor warningOrange(const QWidget& widget);
QColor errorRed(const QWidget& widget);

}  // namespace settingsStyle

}  // namespace tamso
