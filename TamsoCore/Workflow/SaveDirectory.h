#pragma once

#include <filesystem>
#include <string>

namespace tamso {

// The user's home folder.
std::filesystem::path homeDirectory();

// The save folder that the stored path text `stored` names: an absolute path as it is; "~", a path
// starting with "~/" and a relative path are read against `home`, never against the working
// directory (which is "/" for an application the desktop starts at login).
std::filesystem::path resolveSaveDirectory(const std::string& stored, const std::filesystem::path& home);

// The folder a file dialog about `folder` opens in: `folder` when it is an existing folder, else
// its nearest existing parent folder, else `home` (also for an empty or relative `folder`).
// `isFolder` tells whether a path is an existing folder (the file system's answer by default).
template <typename IsFolder>
std::filesystem::path dialogStartDirectory(const std::filesystem::path& folder, const std::filesystem::path& home,
                                           IsFolder isFolder) {
    if (!folder.is_absolute()) return home;
    for (std::filesystem::path candidate = folder.lexically_normal();; candidate = candidate.parent_path()) {
        if (isFolder(candidate)) return candidate;
        if (candidate == candidate.parent_path()) return home;
    }
}
std::filesystem::path dialogStartDirectory(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace tamso
