#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tamso {

// Writes `bytes` to a temporary file in the target's folder, flushes it and renames it over
// `target`, so readers see either the old file or the whole new one. The temporary file has a
// short hidden name of its own (any name the file system takes for the target works) and the
// permissions of a new file. On failure the temporary file is removed and a
// std::filesystem::filesystem_error is thrown; the target is untouched.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The same for content held in several pieces, written one after another without joining them.
void writeFileAtomically(const std::filesystem::path& target,
                         std::initializer_list<std::span<const std::uint8_t>> pieces);

// The same with the content of the file at `source`, read piece by piece. The copy has the
// permissions of a new file, not those of `source`.
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes from `folder` the temporary files these functions left there: a process killed while
// writing leaves one. Nothing else is touched; errors are ignored.
void removePartialFiles(const std::filesystem::path& folder) noexcept;

}  // namespace tamso
