#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tamso {

// A file built piece by piece and put in place at once: the pieces go to a temporary file in the
// target's folder, which commit() flushes and renames over `target`, so readers see either the
// old file or the whole new one, and the content is never held in memory. The temporary file has
// a short hidden name of its own (any name the file system takes for the target works) and the
// permissions of a new file. A failure throws std::filesystem::filesystem_error and removes the
// temporary file, as does destroying the writer before commit(); the target is untouched then.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends `bytes`; call only before commit() and while no call has failed.
    void write(std::span<const std::uint8_t> bytes);
    // Replaces bytes already written, from `offset` on, with `bytes` (for a header whose fields
    // are known only at the end); the same conditions as write(), and offset + bytes.size()
    // must not exceed size().
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Makes the content durable and replaces the target with it; call at most once.
    void commit();

    // The bytes written so far.
    std::uint64_t size() const { return size_; }

private:
    [[noreturn]] void abandon(const char* what, int error);

    std::filesystem::path target_;
    std::filesystem::path partial_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Writes `bytes` to a temporary file in the target's folder, flushes it and renames it over
// `target`, so readers see either the old file or the whole new one. The temporary file has a
// short hidden name of its own (any name the file system takes for the target works) and the
// permissions of a new file. On failure the temporary file is removed and a
// std::filesystem::filesystem_error is thrown; the target is untouched.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The same with the content of the file at `source`, read piece by piece. The copy has the
// permissions of a new file, not those of `source`.
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes from `folder` the temporary files these functions left there: a process killed while
// writing leaves one. Nothing else is touched; errors are ignored.
void removePartialFiles(const std::filesystem::path& folder) noexcept;

}  // namespace tamso
