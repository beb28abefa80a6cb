/*
 * Finds the desktop's arrow cursor image through libXcursor. desktopCursorSettings reads a theme
 * name and size from the environment and, when a display opens, from libXcursor's view of that
 * display. desktopArrowCursor then tries that theme and two fallback themes, and loadArrow tries
 * two cursor names in each. cursorImage copies the first non-empty image into a CursorImage. Each
 * call opens and closes its own display connection, and nothing is kept between calls.
 */
#include "Tamso/Platform/CursorTheme.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tamso {
namespace {

// Used when nothing sets a size, or when the size that is set fails usableSize.
constexpr int defaultCursorSize = 24;
constexpr int largestCursorSize = 1024;

// An unset variable and an empty one both give "", so callers only test for emptiness.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct CursorSettings {
    std::string theme;  // empty when none is set
    int size = defaultCursorSize;
};

// Takes long so that strtol's result is checked before it is narrowed to int: 48 passes, while 0,
// -5 and 2000 all fall back.
bool usableSize(long size) { return size > 0 && size <= largestCursorSize; }

// XCURSOR_SIZE alone, for a process without a display.
int environmentCursorSize() {
    const std::string text = environment("XCURSOR_SIZE");
    char* end = nullptr;
    // "32" gives 32. "32px" leaves end on 'p' and so gives 24. Empty text parses to 0 but is
    // already rejected by the emptiness test.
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
    // An XCURSOR_THEME that is set wins; the display's theme only fills an empty one. It is copied
    // into a std::string at once, so nothing read from the display is used after XCloseDisplay.
    if (const char* theme = XcursorGetTheme(display); settings.theme.empty() && theme) settings.theme = theme;
    if (const int size = XcursorGetDefaultSize(display); usableSize(size)) settings.size = size;
    XCloseDisplay(display);
    return settings;
}

struct ImageDeleter {
    void operator()(XcursorImage* image) const { XcursorImageDestroy(image); }
};
using LoadedImage = std::unique_ptr<XcursorImage, ImageDeleter>;

// Tries "left_ptr" and then "default", and returns the first image found; null when the theme has
// neither.
LoadedImage loadArrow(const std::string& theme, int size) {
    for (const char* name : {"left_ptr", "default"})
        if (XcursorImage* image = XcursorLibraryLoadImage(name, theme.c_str(), size)) return LoadedImage(image);
    return nullptr;
}

CursorImage cursorImage(const XcursorImage& loaded) {
    // Multiplied as size_t so that a large width times height cannot overflow int. The pixels are
    // copied because LoadedImage frees the libXcursor buffer.
    const std::size_t count = std::size_t(loaded.width) * std::size_t(loaded.height);
    return CursorImage{static_cast<int>(loaded.width), static_cast<int>(loaded.height), static_cast<int>(loaded.xhot),
                       static_cast<int>(loaded.yhot), std::vector<std::uint32_t>(loaded.pixels, loaded.pixels + count)};
}

}  // namespace

std::optional<CursorImage> desktopArrowCursor() {
    CursorSettings settings = desktopCursorSettings();
    std::vector<std::string> themes;
    // With XCURSOR_THEME=Foo the order is Foo, "default", "Adwaita". A theme that is itself named
    // "default" is tried twice.
    if (!settings.theme.empty()) themes.push_back(std::move(settings.theme));
    themes.insert(themes.end(), {"default", "Adwaita"});
    // An image of zero width or height counts as missing, so the next theme is tried.
    for (const std::string& theme : themes)
        if (LoadedImage loaded = loadArrow(theme, settings.size); loaded && loaded->width > 0 && loaded->height > 0)
            return cursorImage(*loaded);
    return std::nullopt;
}

}  // namespace tamso
