#include "TamsoCore/Export/ArrowCursorArtwork.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tamso {
namespace {

constexpr int defaultCursorSize = 24;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// XCURSOR_THEME, else the Xcursor.theme resource of the display the desktop runs on.
std::string desktopCursorTheme() {
    if (std::string theme = environment("XCURSOR_THEME"); !theme.empty()) return theme;
    if (environment("DISPLAY").empty()) return {};
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    const char* theme = XcursorGetTheme(display);
    std::string result = theme ? theme : "";
    XCloseDisplay(display);
    return result;
}

int cursorSize() {
    const std::string text = environment("XCURSOR_SIZE");
    char* end = nullptr;
    const long size = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || size <= 0 || size > 1024) return defaultCursorSize;
    return static_cast<int>(size);
}

struct ImageDeleter {
    void operator()(XcursorImage* image) const { XcursorImageDestroy(image); }
};
using CursorImage = std::unique_ptr<XcursorImage, ImageDeleter>;

CursorImage loadArrow(const std::string& theme, int size) {
    for (const char* name : {"left_ptr", "default"})
        if (XcursorImage* image = XcursorLibraryLoadImage(name, theme.c_str(), size)) return CursorImage(image);
    return nullptr;
}

// Xcursor pixels are premultiplied ARGB words; exports take B, G, R, A bytes.
CursorArtwork artwork(const XcursorImage& cursor) {
    const int width = static_cast<int>(cursor.width);
    const int height = static_cast<int>(cursor.height);
    BGRAImage image(width, height);
    for (std::size_t index = 0; index < std::size_t(width) * std::size_t(height); ++index) {
        const XcursorPixel argb = cursor.pixels[index];
        std::uint8_t* pixel = image.pixels.data() + index * 4;
        pixel[0] = static_cast<std::uint8_t>(argb);
        pixel[1] = static_cast<std::uint8_t>(argb >> 8);
        pixel[2] = static_cast<std::uint8_t>(argb >> 16);
        pixel[3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return CursorArtwork{std::move(image), Size{double(width), double(height)},
                         Point{double(cursor.xhot), double(cursor.yhot)}};
}

}  // namespace

std::optional<CursorArtwork> arrowCursorArtwork() {
    std::vector<std::string> themes;
    if (std::string theme = desktopCursorTheme(); !theme.empty()) themes.push_back(std::move(theme));
    themes.insert(themes.end(), {"default", "Adwaita"});
    const int size = cursorSize();
    for (const std::string& theme : themes)
        if (CursorImage cursor = loadArrow(theme, size); cursor && cursor->width > 0 && cursor->height > 0)
            return artwork(*cursor);
    return std::nullopt;
}

}  // namespace tamso
