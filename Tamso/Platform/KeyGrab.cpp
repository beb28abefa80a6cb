#include "Tamso/Platform/KeyGrab.h"

#include "Tamso/Platform/KeyboardLayout.h"
#include "Tamso/Platform/WindowManager.h"
#include "Tamso/Platform/XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace tamso {
namespace {

namespace Keysym {
constexpr xcb_keysym_t numLock = 0xff7f, altLeft = 0xffe9, altRight = 0xffea, superLeft = 0xffeb, superRight = 0xffec;
}

// The X modifier bits this keyboard uses for Alt, Super and NumLock.
struct ModifierBits {
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = 0;
};

// The keyboard's keysym table, for finding the modifier keys.
class KeyboardMapping {
public:
    explicit KeyboardMapping(xcb_connection_t* connection) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        first_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        reply_ = x11::adopt(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, first_, count), nullptr));
        if (!reply_) return;
        keysyms_ = xcb_get_keyboard_mapping_keysyms(reply_.get());
        perKeycode_ = reply_->keysyms_per_keycode;
        length_ = xcb_get_keyboard_mapping_keysyms_length(reply_.get());
    }

    bool produces(xcb_keycode_t keycode, xcb_keysym_t keysym) const {
        if (keycode < first_ || perKeycode_ == 0) return false;
        const int start = (keycode - first_) * perKeycode_;
        for (int index = start; index < start + perKeycode_ && index < length_; ++index)
            if (keysyms_[index] == keysym) return true;
        return false;
    }

private:
    x11::Reply<xcb_get_keyboard_mapping_reply_t> reply_;
    const xcb_keysym_t* keysyms_ = nullptr;
    int perKeycode_ = 0;
    int length_ = 0;
    xcb_keycode_t first_ = 0;
};

ModifierBits modifierBits(xcb_connection_t* connection, const KeyboardMapping& keyboard) {
    ModifierBits bits;
    auto reply = x11::adopt(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply) return bits;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    std::optional<std::uint16_t> alt, super, numLock;
    for (int modifier = 0; modifier < 8; ++modifier) {
        const auto bit = static_cast<std::uint16_t>(1u << modifier);
        for (int index = 0; index < perModifier; ++index) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + index];
            if (keycode == 0) continue;
            if (!numLock && keyboard.produces(keycode, Keysym::numLock)) numLock = bit;
            if (!super && (keyboard.produces(keycode, Keysym::superLeft) || keyboard.produces(keycode, Keysym::superRight)))
                super = bit;
            if (!alt && (keyboard.produces(keycode, Keysym::altLeft) || keyboard.produces(keycode, Keysym::altRight)))
                alt = bit;
        }
    }
    bits.alt = alt.value_or(bits.alt);
    bits.super = super.value_or(bits.super);
    bits.numLock = numLock.value_or(0);
    return bits;
}

std::uint16_t xModifiers(Qt::KeyboardModifiers modifiers, const ModifierBits& bits) {
    std::uint16_t mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::AltModifier) mask |= bits.alt;
    if (modifiers & Qt::MetaModifier) mask |= bits.super;
    return mask;
}

}  // namespace

// The passive grab of one key combination on the root window, and the listener for its presses.
class KeyGrab::Listener : public QAbstractNativeEventFilter {
public:
    Listener(Pressed pressed, Regrabbed regrabbed) : pressed_(std::move(pressed)), regrabbed_(std::move(regrabbed)) {
        connection_ = x11::applicationConnection();
        if (!connection_) return;
        root_ = x11::rootOf(connection_);
        QCoreApplication::instance()->installNativeEventFilter(this);
        QObject::connect(&keyboard_, &KeyboardWatch::keyboardChanged, &keyboard_, [this] { regrab(); });
    }

    ~Listener() override {
        release();
        if (connection_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    Result grab(std::uint32_t keyCode, Qt::KeyboardModifiers modifiers) {
        if (!connection_) return Result::noDisplay;
        wanted_ = Combination{keyCode, modifiers};
        const std::optional<KeyboardLayout> layout = KeyboardLayout::current();
        const std::optional<std::uint8_t> keycode = layout ? layout->xKeycode(keyCode) : std::nullopt;
        if (!keycode) return Result::inUse;
        const KeyboardMapping keyboard(connection_);
        const ModifierBits bits = modifierBits(connection_, keyboard);

        modifiers_ = xModifiers(modifiers, bits);
        ignoredModifiers_ = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | bits.numLock);
        // The same combination with CapsLock and NumLock on or off.
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (bits.numLock) variants.insert(variants.end(), {bits.numLock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | bits.numLock)});

        std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> requests;
        for (std::uint16_t variant : variants) {
            const auto mask = static_cast<std::uint16_t>(modifiers_ | variant);
            requests.emplace_back(mask, xcb_grab_key_checked(connection_, 1, root_, mask, *keycode, XCB_GRAB_MODE_ASYNC,
                                                             XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        for (const auto& [mask, cookie] : requests) {
            if (auto error = x11::adopt(xcb_request_check(connection_, cookie))) {
                refused = true;
                continue;
            }
            grabbed_.push_back(mask);
        }
        keycode_ = *keycode;
        if (refused) {
            // Another client holds (part of) the combination: give back what we did get.
            ungrab();
            return Result::inUse;
        }
        return Result::grabbed;
    }

    void release() {
        wanted_.reset();
        ungrab();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        return handle(static_cast<const xcb_generic_event_t*>(message));
    }

private:
    void ungrab() {
        if (!connection_ || grabbed_.empty()) return;
        for (std::uint16_t modifiers : grabbed_) xcb_ungrab_key(connection_, keycode_, root_, modifiers);
        grabbed_.clear();
        held_ = false;
        // The combination is free for other clients once this returns.
        applyQueuedGrabs();
    }

    // A new layout or keyboard may put the key, or Alt and Super, elsewhere, where it may be held
    // or free: the key is found and grabbed again.
    void regrab() {
        if (!wanted_) return;
        const Combination wanted = *wanted_;
        ungrab();
        const bool grabbed = grab(wanted.keyCode, wanted.modifiers) == Result::grabbed;
        if (regrabbed_) regrabbed_(grabbed);
    }

    // Whether `event` is a press of the grabbed combination; if so, `pressed_` runs.
    bool handle(const xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if ((type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) || grabbed_.empty()) return false;
        // Presses and releases share one layout.
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->detail != keycode_) return false;
        if (type == XCB_KEY_RELEASE) {
            // The grab reports the release to the root window, or to one of this application's
            // own windows when that has the keyboard focus: either way the key is up again.
            held_ = false;
            lastRelease_ = key->time;
            return key->event == root_;
        }
        if (key->event != root_) return false;
        const std::uint16_t relevant = 0xff & ~ignoredModifiers_;
        if ((key->state & relevant) != modifiers_) return false;
        // A held key repeats its press, either alone or after a release stamped with the same
        // time: one press of the shortcut is one action, however long it is held.
        const bool repeat = held_ || (lastRelease_ && *lastRelease_ == key->time);
        held_ = true;
        if (!repeat && pressed_) pressed_();
        return true;
    }

    struct Combination {
        std::uint32_t keyCode;
        Qt::KeyboardModifiers modifiers;
    };

    Pressed pressed_;
    Regrabbed regrabbed_;
    KeyboardWatch keyboard_;
    std::optional<Combination> wanted_;  // until release(): grabbed again after a keyboard change
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_keycode_t keycode_ = 0;
    std::vector<std::uint16_t> grabbed_;  // the modifier masks grabbed with keycode_
    std::uint16_t modifiers_ = 0;
    std::uint16_t ignoredModifiers_ = 0;
    bool held_ = false;
    std::optional<xcb_timestamp_t> lastRelease_;
};

KeyGrab::KeyGrab(Pressed pressed, Regrabbed regrabbed)
    : listener_(std::make_unique<Listener>(std::move(pressed), std::move(regrabbed))) {}

KeyGrab::~KeyGrab() = default;

KeyGrab::Result KeyGrab::grab(std::uint32_t keyCode, Qt::KeyboardModifiers modifiers) {
    return listener_->grab(keyCode, modifiers);
}

void KeyGrab::release() { listener_->release(); }

void applyQueuedGrabs() {
    if (xcb_connection_t* connection = x11::applicationConnection())
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace tamso
