#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tamso {

// Writes `bytes` to a temporary file in the target's folder, flushes it and renames it over
// `target`, so readers see either the old file or the whole new one. On failure the temporary
// file is removed and a std::filesystem::filesystem_error is thrown; the target is untouched.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tamso
