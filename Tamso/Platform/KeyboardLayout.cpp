#include "Tamso/Platform/KeyboardLayout.h"

#include "Tamso/Platform/KeyCodes.h"
#include "Tamso/Platform/XConnection.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <xcb/xcb.h>
// The XKB header names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace tamso {
namespace {

// The spacing forms of the accents that dead keys put on the next letter (X11/keysymdef.h order,
// from dead_grave 0xfe50 to dead_cedilla 0xfe5b).
char32_t deadKeyAccent(xkb_keysym_t keysym) {
    constexpr char32_t accents[] = {U'`', U'´', U'^', U'~', U'¯', U'˘', U'˙', U'¨', U'˚', U'˝', U'ˇ', U'¸'};
    constexpr xkb_keysym_t deadGrave = 0xfe50;
    if (keysym < deadGrave || keysym >= deadGrave + std::size(accents)) return 0;
    return accents[keysym - deadGrave];
}

enum class KeyboardChange { none, keyboard, group };

// The event code of the XKB extension's notifications on `connection`; none without XKB.
std::optional<std::uint8_t> xkbEventCode(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!xkb || !xkb->present) return std::nullopt;
    return xkb->first_event;
}

// What the xcb event `event` says about the keyboard: that its mapping, its modifiers or the
// keyboard itself changed, or that another of its layouts (XKB groups) came into use.
KeyboardChange keyboardChange(const void* event, std::optional<std::uint8_t> xkbEvent) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    const std::uint8_t type = generic->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(event);
        const bool keys = mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER;
        return keys ? KeyboardChange::keyboard : KeyboardChange::none;
    }
    // The XKB notifications share the extension's one event code and tell themselves apart by
    // their second byte.
    if (type != xkbEvent) return KeyboardChange::none;
    switch (static_cast<const xcb_xkb_map_notify_event_t*>(event)->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY: return KeyboardChange::keyboard;
    case XCB_XKB_STATE_NOTIFY: {
        // Most state notifications are modifiers pressed and released; only the group matters.
        const auto* state = static_cast<const xcb_xkb_state_notify_event_t*>(event);
        return state->changed & XCB_XKB_STATE_PART_GROUP_STATE ? KeyboardChange::group : KeyboardChange::none;
    }
    default: return KeyboardChange::none;
    }
}

}  // namespace

struct KeyboardLayout::Keymap {
    struct Deleter {
        void operator()(xkb_context* context) const { xkb_context_unref(context); }
        void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
        void operator()(xkb_state* state) const { xkb_state_unref(state); }
    };
    std::unique_ptr<xkb_context, Deleter> context;
    std::unique_ptr<xkb_keymap, Deleter> keymap;
    std::unique_ptr<xkb_state, Deleter> state;  // for the layout group in use
};

KeyboardLayout::KeyboardLayout(std::unique_ptr<Keymap> keymap) : keymap_(std::move(keymap)) {}
KeyboardLayout::KeyboardLayout(KeyboardLayout&&) noexcept = default;
KeyboardLayout& KeyboardLayout::operator=(KeyboardLayout&&) noexcept = default;
KeyboardLayout::~KeyboardLayout() = default;

std::optional<KeyboardLayout> KeyboardLayout::current() {
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) return std::nullopt;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return std::nullopt;
    auto keymap = std::make_unique<Keymap>();
    keymap->context.reset(xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!keymap->context) return std::nullopt;
    keymap->keymap.reset(
        xkb_x11_keymap_new_from_device(keymap->context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap->keymap) return std::nullopt;
    keymap->state.reset(xkb_x11_state_new_from_device(keymap->keymap.get(), connection, device));
    if (!keymap->state) return std::nullopt;
    return KeyboardLayout(std::move(keymap));
}

std::optional<KeyboardLayout> KeyboardLayout::named(const std::string& layout, const std::string& variant) {
    auto keymap = std::make_unique<Keymap>();
    keymap->context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!keymap->context) return std::nullopt;
    // A layout the data lacks is told by the result.
    xkb_context_set_log_level(keymap->context.get(), XKB_LOG_LEVEL_CRITICAL);
    // The rules and model are the library's defaults, those of an X server's keyboard.
    const xkb_rule_names names{nullptr, nullptr, layout.c_str(), variant.empty() ? nullptr : variant.c_str(), nullptr};
    keymap->keymap.reset(xkb_keymap_new_from_names(keymap->context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap->keymap) return std::nullopt;
    keymap->state.reset(xkb_state_new(keymap->keymap.get()));
    if (!keymap->state) return std::nullopt;
    return KeyboardLayout(std::move(keymap));
}

std::optional<std::uint8_t> KeyboardLayout::xKeycode(std::uint32_t keyCode) const {
    const std::optional<std::string_view> name = keyNameForKeyCode(keyCode);
    if (!name) return std::nullopt;
    // Looks through the keycodes' aliases too.
    const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap_->keymap.get(), std::string(*name).c_str());
    // The core protocol, and so the key grab, reaches only key codes 8 to 255.
    if (keycode == XKB_KEYCODE_INVALID || keycode < 8 || keycode > 255) return std::nullopt;
    return static_cast<std::uint8_t>(keycode);
}

std::optional<std::uint32_t> KeyboardLayout::keyCode(std::uint32_t xKeycode) const {
    const char* name = xkb_keymap_key_get_name(keymap_->keymap.get(), xKeycode);
    if (!name) return std::nullopt;
    return keyCodeForKeyName(name);
}

std::optional<std::string> KeyboardLayout::characters(std::uint32_t keyCode) const {
    const std::optional<std::uint8_t> keycode = xKeycode(keyCode);
    if (!keycode) return std::nullopt;
    const xkb_layout_index_t group = xkb_state_key_get_layout(keymap_->state.get(), *keycode);
    if (group == XKB_LAYOUT_INVALID) return std::nullopt;
    const xkb_keysym_t* keysyms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_->keymap.get(), *keycode, group, 0, &keysyms) < 1) return std::nullopt;
    char32_t character = xkb_keysym_to_utf32(keysyms[0]);
    if (character == 0) character = deadKeyAccent(keysyms[0]);
    // Control characters (Tab, Return, Escape) are not labels.
    if (character < 0x20 || character == 0x7f) return std::nullopt;
    return QString::fromUcs4(&character, 1).toUpper().toStdString();
}

KeyboardWatch::KeyboardWatch(QObject* parent) : QObject(parent) {
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) return;
    xkbEvent_ = xkbEventCode(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardWatch::~KeyboardWatch() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyboardWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    switch (keyboardChange(message, xkbEvent_)) {
    case KeyboardChange::keyboard: keyboardChanged_ = true; break;
    case KeyboardChange::group: layoutChanged_ = true; break;
    case KeyboardChange::none: return false;
    }
    deliverLater();
    return false;
}

// One change arrives as several notifications (setxkbmap sends a new keyboard, a new map and the
// core mapping): they are told once, after those already read have been seen.
void KeyboardWatch::deliverLater() {
    if (delivering_) return;
    delivering_ = true;
    QTimer::singleShot(0, this, [this] {
        delivering_ = false;
        const bool keyboard = std::exchange(keyboardChanged_, false);
        const bool layout = std::exchange(layoutChanged_, false);
        if (keyboard) emit keyboardChanged();
        if (keyboard || layout) emit layoutChanged();
    });
}

}  // namespace tamso
