// The XSETTINGS manager's property read in both byte orders, and contents that are cut short or
// of an unknown kind refused.
#include "Tamso/Platform/XSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tamso::x11 {
namespace {

// Writes _XSETTINGS_SETTINGS as a manager does, in either byte order.
class Contents {
public:
    // The byte-order byte is 1 for most significant first and 0 for least, then three zero bytes,
    // a serial of 7 and the count. The count is written as given, so it can promise more or fewer
    // settings than are later appended.
    explicit Contents(bool bigEndian, std::uint32_t count) : bigEndian_(bigEndian) {
        bytes_.push_back(bigEndian ? 1 : 0);
        bytes_.append(3, '\0');
        number(7, 4);  // serial
        number(count, 4);
    }

    Contents& integer(const std::string& name, std::int32_t value) {
        // An integer is a type-0 header and then its value as a 32-bit two's-complement word;
        // -98304 goes out as 0xFFFE8000.
        header(0, name);
        number(static_cast<std::uint32_t>(value), 4);
        return *this;
    }
    Contents& text(const std::string& name, const std::string& value) {
        // A string is its length, its bytes and zeros up to a multiple of four: "Adwaita" (7
        // bytes) gets one zero, while "Adwaita-dark" (12) and "Sans" (4) get none.
        header(1, name);
        number(static_cast<std::uint32_t>(value.size()), 4);
        bytes_ += value;
        bytes_.append((4 - value.size() % 4) % 4, '\0');
        return *this;
    }
    Contents& colour(const std::string& name) {
        // The parser skips these eight bytes unread, so the colour never reaches the settings.
        header(2, name);
        bytes_.append(8, '\x7f');
        return *this;
    }
    Contents& type(std::uint8_t type, const std::string& name) {
        // Only a header with any type byte and no value, enough to show that an unknown type
        // refuses the whole contents.
        header(type, name);
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

private:
    // Writes the low `size` bytes of `value` in the chosen order: 7 in four bytes is 07 00 00 00
    // little-endian, 00 00 00 07 big-endian.
    void number(std::uint32_t value, int size) {
        for (int index = 0; index < size; ++index) {
            const int shift = 8 * (bigEndian_ ? size - 1 - index : index);
            bytes_.push_back(static_cast<char>((value >> shift) & 0xff));
        }
    }
    // "Net/ThemeName" is 13 bytes, so three zeros pad it to 16 before the last-change serial.
    void header(std::uint8_t type, const std::string& name) {
        bytes_.push_back(static_cast<char>(type));
        bytes_.push_back('\0');
        number(static_cast<std::uint32_t>(name.size()), 2);
        bytes_ += name;
        bytes_.append((4 - name.size() % 4) % 4, '\0');
        number(3, 4);  // last change
    }

    bool bigEndian_;
    std::string bytes_;
};

// The colour sits between a string and an integer, so a wrong skip over its eight bytes would
// misalign Xft/DPI and Gtk/Font.
TEST(XSettings, ReadsStringsAndIntegersInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        Contents contents(bigEndian, 4);
        contents.text("Net/ThemeName", "Adwaita-dark").colour("Gtk/Colour").integer("Xft/DPI", -98304).text("Gtk/Font", "Sans");
        const auto settings = parseXSettings(contents.bytes());
        ASSERT_TRUE(settings) << bigEndian;
        EXPECT_EQ(settings->strings, (std::map<std::string, std::string>{{"Net/ThemeName", "Adwaita-dark"}, {"Gtk/Font", "Sans"}}));
        EXPECT_EQ(settings->integers, (std::map<std::string, std::int32_t>{{"Xft/DPI", -98304}}));
    }
}

TEST(XSettings, RefusesContentsCutShortOrOfAnUnknownKind) {
    Contents contents(false, 2);
    contents.text("Net/ThemeName", "Adwaita").integer("Net/CursorBlink", 1);
    const std::string& whole = contents.bytes();
    // Each read past the end leaves the reader failed, so every proper prefix, down to zero bytes,
    // gives none rather than the settings read so far.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(parseXSettings(whole.substr(0, length))) << length << " of " << whole.size() << " bytes";
    EXPECT_TRUE(parseXSettings(whole));

    EXPECT_FALSE(parseXSettings(Contents(false, 1).type(3, "Net/Future").bytes()));
    // A count of zero never enters the loop, giving empty settings, not none.
    EXPECT_EQ(parseXSettings(Contents(true, 0).bytes()), XSettings{}) << "a manager with nothing to say";
}

}  // namespace
}  // namespace tamso::x11
