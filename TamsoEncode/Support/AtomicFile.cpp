/*
 * Builds a file in a hidden temporary beside its target and puts it in place only on commit. The
 * writer opens the temporary under a random name with O_EXCL, appends at its tracked size with
 * pwrite, lets callers rewrite earlier bytes, then fsyncs, closes and renames. Every failure path
 * closes and unlinks the temporary before throwing filesystem_error. The one-shot helpers drive a
 * writer from a buffer or from another file, and removePartialFiles deletes leftovers recognised
 * by the exact name shape createPartialFile gives.
 */
#include "TamsoEncode/Support/AtomicFile.h"

#include "TamsoEncode/Support/UUID.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamso {
namespace fs = std::filesystem;

namespace {

// The errno value goes into generic_category so describeError can append its number; the path
// reported is the target, never the temporary.
[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A new, empty, hidden file beside `target` to build its content in. The name is short and does
// not grow with the target's, so a target whose name is as long as the file system allows still
// has one; the file gets the permissions of any new file (0666 less the umask).
constexpr std::string_view partialPrefix = ".tamso-";
constexpr std::string_view partialSuffix = ".part";
// isPartialFileName depends on these three constants, so changing one changes which leftovers
// removePartialFiles finds.
constexpr std::size_t partialTagLength = 8;

struct PartialFile {
    int fd = -1;
    fs::path path;
};

PartialFile createPartialFile(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // O_EXCL makes a taken name fail with EEXIST; only that error leads to another random name,
    // and any other errno throws at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Eight letters of a random UUID: ".tamso-0A1B2C3D.part" is 20 bytes.
        const fs::path path = folder / (std::string(partialPrefix) + makeUUIDString().substr(0, partialTagLength) +
                                         std::string(partialSuffix));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, path};
        if (errno != EEXIST) fail("Could not create a temporary file", target, errno);
    }
    // After sixteen collisions in a row the failure is reported as EEXIST.
    fail("Could not create a temporary file", target, EEXIST);
}

// Whether `fileName` is that of a file `createPartialFile` makes.
bool isPartialFileName(std::string_view fileName) {
    // The length is checked first: 7 + 8 + 5 = 20 bytes, so a longer name with the same prefix and
    // suffix is refused.
    if (fileName.size() != partialPrefix.size() + partialTagLength + partialSuffix.size() ||
        !fileName.starts_with(partialPrefix) || !fileName.ends_with(partialSuffix))
        return false;
    const std::string_view tag = fileName.substr(partialPrefix.size(), partialTagLength);
    // The cast to unsigned char keeps isxdigit defined for bytes above 127; either letter case
    // passes.
    return std::all_of(tag.begin(), tag.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Writes all of `data` at `offset`; 0, or the errno value of the failure.
int writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // pwrite may write fewer bytes than asked, so the loop advances by what was written; EINTR
        // repeats the call. pwrite leaves the file position alone, so appends and overwrites never
        // disturb each other.
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        offset += static_cast<std::uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const fs::path& target) : target_(target) {
    PartialFile file = createPartialFile(target);
    fd_ = file.fd;
    partial_ = std::move(file.path);
}

AtomicFileWriter::~AtomicFileWriter() {
    // fd_ is -1 after commit() or abandon(), so a committed target or an already removed temporary
    // is left alone here.
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(partial_.c_str());
}

void AtomicFileWriter::abandon(const char* what, int error) {
    ::close(fd_);
    // Cleared before throwing so the destructor does not close or unlink a second time.
    fd_ = -1;
    ::unlink(partial_.c_str());
    fail(what, target_, error);
}

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    // size_ grows only after the whole piece is written; a failure abandons the writer instead.
    if (const int error = writeAllAt(fd_, size_, bytes.data(), bytes.size()))
        abandon("Could not write the file", error);
    size_ += bytes.size();
}

void AtomicFileWriter::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // size_ is left unchanged: an overwrite never extends the file.
    assert(offset <= size_ && bytes.size() <= size_ - offset);
    if (const int error = writeAllAt(fd_, offset, bytes.data(), bytes.size()))
        abandon("Could not write the file", error);
}

void AtomicFileWriter::commit() {
    // The fsync comes before the rename so the renamed file already holds its content on disk.
    if (::fsync(fd_) != 0) abandon("Could not write the file", errno);
    // fd_ is cleared before close so that, whatever close returns, the destructor never closes it
    // again; this path unlinks by hand.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(partial_.c_str());
        fail("Could not write the file", target_, error);
    }
    // Both paths are in one folder, so rename replaces the target in one step; when it fails the
    // target keeps its old content.
    if (::rename(partial_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial_.c_str());
        fail("Could not replace the file", target_, error);
    }
}

void writeFileAtomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
    AtomicFileWriter file(target);
    file.write(bytes);
    file.commit();
}

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    writeFileAtomically(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void copyFileAtomically(const fs::path& source, const fs::path& target) {
    struct Source {
        int fd;
        ~Source() {
            if (fd >= 0) ::close(fd);
        }
    };
    // Source closes the descriptor on every exit, including a throw from the writer.
    const Source in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) fail("Could not open the file", source, errno);
    // Made after the source opens, so a missing source leaves no temporary behind.
    AtomicFileWriter file(target);
    std::array<std::uint8_t, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // Throwing here destroys the writer, which removes the temporary; a read of 0 bytes ends
        // the copy, so an empty source gives an empty target.
        if (got < 0) fail("Could not write the file", target, errno);
        if (got == 0) break;
        file.write(std::span(buffer.data(), static_cast<std::size_t>(got)));
    }
    file.commit();
}

void removePartialFiles(const fs::path& folder) noexcept {
    std::error_code ignored;
    std::vector<fs::path> partialFiles;
    // Paths are collected first and removed after the scan, so the folder is not changed while it
    // is read; an iteration error ends the scan with what was found.
    for (fs::directory_iterator entry(folder, ignored), end; !ignored && entry != end; entry.increment(ignored))
        if (isPartialFileName(entry->path().filename().string())) partialFiles.push_back(entry->path());
    for (const fs::path& file : partialFiles) fs::remove(file, ignored);
}

}  // namespace tamso
