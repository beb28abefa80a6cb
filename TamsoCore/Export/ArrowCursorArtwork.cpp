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
constexpr int largestCursorSize = 1024;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct CursorSettings {
    std::string theme;  // empty when none is set
    int size = defaultCursorSize;
};

bool usableSize(long size) { return size > 0 && size <= largestCursorSize; }

// XCURSOR_SIZE alone, for a process without a display.
int environmentCursorSize() {
    const std::string text = environment("XCURSOR_SIZE");
    char* end = nullptr;
    const long size = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && usableSize(size) ? static_cast<int>(size) : defaultCursorSize;
}

// What libXcursor gives every new pointer: the environment first, then the display's resources
// (Xcursor.theme, Xcursor.size, else a size from Xft.dpi or the screen's size).
CursorSettings desktopCursorSettings() {
    CursorSettings settings{environment("XCURSOR_THEME"), defaultCursorSize};
    Display* display = environment("DISPLAY").empty() ? nullptr : XOpenDisplay(nullptr);
    if (!display) {
        settings.size = environmentCursorSize();
        return settings;
    }
    if (const char* theme = XcursorGetTheme(display); settings.theme.empty() && theme) settings.theme = theme;
    if (const int size = XcursorGetDefaultSize(display); usableSize(size)) settings.size = size;
    XCloseDisplay(display);
    return settings;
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

// Xcursor pixels are premultiplied ARGB words; exports take B, G, R, A bytes. On screen one image
// pixel covers one root pixel, `pointPixelScale` of which make a point.
CursorArtwork artwork(const XcursorImage& cursor, double pointPixelScale) {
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
    return CursorArtwork{std::move(image), Size{width / pointPixelScale, height / pointPixelScale},
                         Point{cursor.xhot / pointPixelScale, cursor.yhot / pointPixelScale}};
}

}  // namespace

std::optional<CursorArtwork> arrowCursorArtwork(double pointPixelScale) {
    CursorSettings settings = desktopCursorSettings();
    std::vector<std::string> themes;
    if (!settings.theme.empty()) themes.push_back(std::move(settings.theme));
    themes.insert(themes.end(), {"default", "Adwaita"});
    for (const std::string& theme : themes)
        if (CursorImage cursor = loadArrow(theme, settings.size); cursor && cursor->width > 0 && cursor->height > 0)
            return artwork(*cursor, pointPixelScale);
    return std::nullopt;
}

}  // namespace tamso
