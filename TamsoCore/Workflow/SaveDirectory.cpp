/*
 * Resolves the stored save-folder text against the home folder Qt reports, and picks a file
 * dialog's start folder by asking the file system.
 */
#include "TamsoCore/Workflow/SaveDirectory.h"

#include <QDir>

#include <system_error>

namespace tamso {

namespace fs = std::filesystem;

fs::path homeDirectory() { return fs::path(QDir::homePath().toStdString()); }

fs::path resolveSaveDirectory(const std::string& stored, const fs::path& home) {
    // "~user" does not start with "~/" and is relative, so it becomes home / "~user", not another
    // user's home.
    if (stored == "~") return home;
    if (stored.starts_with("~/")) return home / stored.substr(2);
    const fs::path path(stored);
    return path.is_absolute() ? path : home / path;
}

fs::path dialogStartDirectory(const fs::path& folder, const fs::path& home) {
    return dialogStartDirectory(folder, home, [](const fs::path& path) {
        // The error_code overload makes a missing or unreadable path count as not a folder instead
        // of throwing, so the search moves on to its parent.
        std::error_code error;
        return fs::is_directory(path, error);
    });
}

}  // namespace tamso
