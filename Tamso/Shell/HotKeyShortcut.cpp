/*
 * Gives HotKeyShortcut its default, its display text and its JSON form, and converts modifier
 * masks between the carbonModifiers bits and Qt's flags. The stored form is an object with
 * keyCode, carbonModifiers and keyLabel, or JSON null when there is no shortcut. Every decoding
 * failure surfaces as HotKeyShortcutDecodingError. Display text joins modifierSymbols with a label
 * taken from the keyboard layout, falling back to the label saved with the shortcut.
 */
#include "Tamso/Shell/HotKeyShortcut.h"

#include "Tamso/Platform/KeyCodes.h"
#include "Tamso/Platform/KeyboardLayout.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tamso {
namespace {

using Json = nlohmann::json;

std::uint32_t unsignedMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw HotKeyShortcutDecodingError(std::string("missing \"") + key + "\"");
    // Rejects negatives, floats and values above 4294967295, so a stored 5000000000 fails here
    // instead of being truncated.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(it->get<std::uint64_t>());
    throw HotKeyShortcutDecodingError(std::string("\"") + key + "\" is not an unsigned 32-bit integer");
}

}  // namespace

HotKeyShortcut HotKeyShortcut::defaultShortcut() {
    return {KeyCode::r, CarbonModifier::control | CarbonModifier::option | CarbonModifier::command, "R"};
}

std::string HotKeyShortcut::displayText(const KeyboardLayout* layout) const {
    // With no layout, or when the lookup gives nothing, the saved keyLabel is shown: the default
    // shortcut renders as "Ctrl+Alt+Super+R".
    const std::optional<std::string> shown = layout ? tamso::keyLabel(keyCode, layout) : std::nullopt;
    return modifierSymbols(carbonModifiers) + shown.value_or(keyLabel);
}

std::string HotKeyShortcut::displayText() const {
    // The layout is read on each call, so the text follows a layout switch.
    const std::optional<KeyboardLayout> layout = KeyboardLayout::current();
    return displayText(layout ? &*layout : nullptr);
}

Json HotKeyShortcut::toJSON() const {
    return Json{{"keyCode", keyCode}, {"carbonModifiers", carbonModifiers}, {"keyLabel", keyLabel}};
}

HotKeyShortcut HotKeyShortcut::fromJSON(const Json& json) {
    // keyLabel is checked before the numeric members, so an object missing several members reports
    // the label first.
    if (!json.is_object()) throw HotKeyShortcutDecodingError("a shortcut is not a JSON object");
    const auto label = json.find("keyLabel");
    if (label == json.end()) throw HotKeyShortcutDecodingError("missing \"keyLabel\"");
    if (!label->is_string()) throw HotKeyShortcutDecodingError("\"keyLabel\" is not a string");
    return {unsignedMember(json, "keyCode"), unsignedMember(json, "carbonModifiers"), label->get<std::string>()};
}

std::string HotKeyShortcut::encode(const std::optional<HotKeyShortcut>& shortcut) {
    // No shortcut is written as JSON null, which decode reads back as none.
    return shortcut ? shortcut->toJSON().dump() : Json(nullptr).dump();
}

std::optional<HotKeyShortcut> HotKeyShortcut::decode(std::string_view json) {
    Json value;
    try {
        value = Json::parse(json);
    } catch (const Json::exception& error) {
        throw HotKeyShortcutDecodingError(error.what());
    }
    if (value.is_null()) return std::nullopt;
    return fromJSON(value);
}

std::uint32_t carbonModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t mask = 0;
    // These four bits map one to one with Qt's flags below; other Qt modifiers, such as Keypad,
    // are dropped.
    if (modifiers & Qt::MetaModifier) mask |= CarbonModifier::command;
    if (modifiers & Qt::AltModifier) mask |= CarbonModifier::option;
    if (modifiers & Qt::ControlModifier) mask |= CarbonModifier::control;
    if (modifiers & Qt::ShiftModifier) mask |= CarbonModifier::shift;
    return mask;
}

Qt::KeyboardModifiers qtModifiers(std::uint32_t carbonModifiers) {
    Qt::KeyboardModifiers modifiers;
    if (carbonModifiers & CarbonModifier::command) modifiers |= Qt::MetaModifier;
    if (carbonModifiers & CarbonModifier::option) modifiers |= Qt::AltModifier;
    if (carbonModifiers & CarbonModifier::control) modifiers |= Qt::ControlModifier;
    if (carbonModifiers & CarbonModifier::shift) modifiers |= Qt::ShiftModifier;
    return modifiers;
}

std::string modifierSymbols(std::uint32_t carbonModifiers) {
    std::string symbols;
    // The order is fixed whatever the mask: Ctrl, Alt, Shift, Super, each followed by a plus.
    if (carbonModifiers & CarbonModifier::control) symbols += "Ctrl+";
    if (carbonModifiers & CarbonModifier::option) symbols += "Alt+";
    if (carbonModifiers & CarbonModifier::shift) symbols += "Shift+";
    if (carbonModifiers & CarbonModifier::command) symbols += "Super+";
    return symbols;
}

std::optional<std::string> keyLabel(std::uint32_t keyCode, const KeyboardLayout* layout) {
    switch (keyCode) {
    // Return, Tab, Space and the arrows get fixed labels whatever the layout.
    case KeyCode::returnKey: return "↩";
    case KeyCode::tab: return "⇥";
    case KeyCode::space: return "Space";
    case KeyCode::leftArrow: return "←";
    case KeyCode::rightArrow: return "→";
    case KeyCode::downArrow: return "↓";
    case KeyCode::upArrow: return "↑";
    default: break;
    }
    if (layout)
        if (std::optional<std::string> characters = layout->characters(keyCode)) return characters;
    // Used when there is no layout or the layout gives no characters for the key.
    return keyCharacters(keyCode);
}

bool isReservedShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    // has requires every listed bit but allows extra ones, so both Super+Shift+5 and
    // Super+Shift+Ctrl+5 count as reserved.
    auto has = [&](std::uint32_t bits) { return (carbonModifiers & bits) == bits; };
    return (keyCode == KeyCode::five && has(CarbonModifier::command | CarbonModifier::shift)) ||
           (keyCode == KeyCode::escape && has(CarbonModifier::command | CarbonModifier::control));
}

}  // namespace tamso
