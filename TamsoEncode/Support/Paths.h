#pragma once

#include <filesystem>

namespace tamso {

// An absolute, lexically normal path without a trailing separator: the one spelling of a
// location used for comparing and naming packages.
inline std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path result = std::filesystem::absolute(path).lexically_normal();
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

}  // namespace tamso
