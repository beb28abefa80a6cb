#include "Tamso/Platform/XSettings.h"

namespace tamso::x11 {
namespace {

// Reads the contents front to back; every read past the end fails from then on.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes), bigEndian_(!bytes.empty() && bytes[0] != 0) {}

    bool ok() const { return ok_; }

    std::uint32_t number(std::size_t size) {
        if (!take(size)) return 0;
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < size; ++index) {
            const auto byte = static_cast<std::uint8_t>(bytes_[at_ - size + (bigEndian_ ? index : size - 1 - index)]);
            value = value << 8 | byte;
        }
        return value;
    }

    std::string text(std::size_t length) {
        if (!take(length)) return {};
        return std::string(bytes_.substr(at_ - length, length));
    }

    // Skips what pads `length` bytes to a multiple of four.
    void pad(std::size_t length) { take((4 - length % 4) % 4); }
    void skip(std::size_t size) { take(size); }

private:
    bool take(std::size_t size) {
        if (!ok_ || bytes_.size() - at_ < size) return ok_ = false;
        at_ += size;
        return true;
    }

    std::string_view bytes_;
    bool bigEndian_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

enum Type : std::uint8_t { integer = 0, string = 1, color = 2 };

}  // namespace

std::optional<XSettings> parseXSettings(std::string_view contents) {
    Reader reader(contents);
    reader.skip(4);  // byte order and padding
    reader.skip(4);  // the manager's serial number
    const std::uint32_t count = reader.number(4);
    XSettings settings;
    for (std::uint32_t index = 0; index < count && reader.ok(); ++index) {
        const auto type = static_cast<std::uint8_t>(reader.number(1));
        reader.skip(1);
        const std::size_t nameLength = reader.number(2);
        std::string name = reader.text(nameLength);
        reader.pad(nameLength);
        reader.skip(4);  // the serial number of its last change
        switch (type) {
        case integer:
            settings.integers[name] = static_cast<std::int32_t>(reader.number(4));
            break;
        case string: {
            const std::size_t length = reader.number(4);
            std::string value = reader.text(length);
            reader.pad(length);
            settings.strings[name] = std::move(value);
            break;
        }
        case color:
            reader.skip(8);  // red, blue, green, alpha
            break;
        default:
            return std::nullopt;
        }
    }
    if (!reader.ok()) return std::nullopt;
    return settings;
}

}  // namespace tamso::x11
