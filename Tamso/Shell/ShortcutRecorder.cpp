#include "Tamso/Shell/ShortcutRecorder.h"

#include "Tamso/Platform/KeyCodes.h"
#include "Tamso/Platform/KeyGrab.h"
#include "Tamso/Platform/KeyboardLayout.h"
#include "Tamso/Shell/AppPreferences.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cstdlib>

namespace tamso {
namespace {

// Keys that only modify others: pressing one alone records nothing.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch: return true;
    default: return false;
    }
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Qt only queues the ungrab; the server releases the keyboard now, so that the very next key
// press reaches the global hot key and the other applications again.
void releaseKeyboardNow(QWidget& widget) {
    widget.releaseKeyboard();
    applyQueuedGrabs();
}

}  // namespace

ShortcutButton::ShortcutButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip("Click, then type a shortcut. Delete clears it.");
    connect(this, &QPushButton::clicked, this, &ShortcutButton::beginRecording);
    // The title names the key by what the layout types on it.
    connect(new KeyboardWatch(this), &KeyboardWatch::layoutChanged, this, [this] {
        if (!isRecording_) refreshTitle();
    });
    refreshTitle();
}

void ShortcutButton::beginRecording() {
    isRecording_ = true;
    setText("Type shortcut");
    update();
    setAccessibleDescription(text());
    if (window()->isVisible()) {
        setFocus(Qt::OtherFocusReason);
        // Every key comes here while recording, also those the desktop or this application's
        // own global hot key have grabbed: typing the current shortcut must record it, not
        // start a recording.
        grabKeyboard();
    }
}

void ShortcutButton::refreshTitle() {
    setText(shortcut_ ? qt(shortcut_->displayText()) : QString("None"));
    setAccessibleName("Recording shortcut");
    setAccessibleDescription(text());
}

void ShortcutButton::stopRecording() {
    if (isRecording_) releaseKeyboardNow(*this);
    isRecording_ = false;
    refreshTitle();
    update();
}

std::string ShortcutButton::keyLabel(std::uint32_t keyCode) {
    const std::optional<KeyboardLayout> layout = KeyboardLayout::current();
    return tamso::keyLabel(keyCode, layout ? &*layout : nullptr).value_or("Key " + std::to_string(keyCode));
}

std::optional<std::uint32_t> ShortcutButton::keyCode(const QKeyEvent& event) {
    // On X11 the scan code is the X key code: the key's position, whatever the layout types.
    if (event.nativeScanCode() != 0)
        if (const std::optional<KeyboardLayout> layout = KeyboardLayout::current()) return layout->keyCode(event.nativeScanCode());
    if (event.nativeVirtualKey() != 0)
        if (auto code = keyCodeForKeysym(event.nativeVirtualKey())) return code;
    return keyCodeForQtKey(event.key());
}

bool ShortcutButton::event(QEvent* event) {
    if (isRecording_) {
        // While recording every key is ours: no application shortcut fires and Tab does not move
        // the focus.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QPushButton::event(event);
}

void ShortcutButton::keyPressEvent(QKeyEvent* event) {
    if (!isRecording_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (isModifierKey(event->key())) return;
    const std::optional<std::uint32_t> code = keyCode(*event);
    if (code == KeyCode::escape) {
        stopRecording();
        return;
    }
    if (code == KeyCode::deleteKey || code == KeyCode::forwardDelete) {
        if (onChange_) onChange_(std::nullopt);
        stopRecording();
        return;
    }
    const std::uint32_t modifiers = carbonModifiers(event->modifiers());
    // A key the code table does not know could not be grabbed again at the next launch.
    if (!code || (modifiers & CarbonModifier::commandOptionControl) == 0 || isReservedShortcut(*code, modifiers)) {
        playAlertSound();
        return;
    }
    if (onChange_) onChange_(HotKeyShortcut{*code, modifiers, keyLabel(*code)});
    stopRecording();
}

void ShortcutButton::focusOutEvent(QFocusEvent* event) {
    stopRecording();
    QPushButton::focusOutEvent(event);
}

QSize ShortcutButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int textWidth = metrics.horizontalAdvance(text());
    for (const char* typical : {"Ctrl+Alt+Super+R", "Type shortcut"})
        textWidth = std::max(textWidth, metrics.horizontalAdvance(typical));
    QStyleOptionButton option;
    initStyleOption(&option);
    // Room on both sides of the title, as much again as the style's own margins.
    const int padding = metrics.height();
    const QSize contents(textWidth + padding, metrics.height());
    return QPushButton::sizeHint().expandedTo(style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this));
}

void ShortcutButton::paintEvent(QPaintEvent* event) {
    if (!isRecording_) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state |= QStyle::State_On | QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    painter.drawControl(QStyle::CE_PushButton, option);
}

void ShortcutButton::playAlertSound() { QApplication::beep(); }

ShortcutRecorder::ShortcutRecorder(Getter get, Setter set, QWidget* parent)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set)), button_(new ShortcutButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    setFocusProxy(button_);
    updateView();
}

ShortcutRecorder* ShortcutRecorder::forHotKey(AppPreferences& preferences, QWidget* parent) {
    auto* recorder = new ShortcutRecorder([&preferences] { return preferences.hotKey(); },
                                          [&preferences](const std::optional<HotKeyShortcut>& shortcut) {
                                              preferences.setHotKey(shortcut);
                                          },
                                          parent);
    connect(&preferences, &AppPreferences::hotKeyChanged, recorder, &ShortcutRecorder::updateView);
    return recorder;
}

void ShortcutRecorder::updateView() {
    button_->setOnChange(set_);
    button_->setShortcut(get_());
    if (!button_->isRecording()) button_->refreshTitle();
}

}  // namespace tamso
