#include "TamsoEncode/Support/AtomicFile.h"

#include "TamsoEncode/Support/UUID.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tamso {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A new, empty, hidden file beside `target` to build its content in. The name is short and does
// not grow with the target's, so a target whose name is as long as the file system allows still
// has one; the file gets the permissions of any new file (0666 less the umask).
constexpr std::string_view partialPrefix = ".tamso-";
constexpr std::string_view partialSuffix = ".part";
constexpr std::size_t partialTagLength = 8;

struct PartialFile {
    int fd = -1;
    fs::path path;
};

PartialFile createPartialFile(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Eight letters of a random UUID: ".tamso-0A1B2C3D.part" is 20 bytes.
        const fs::path path = folder / (std::string(partialPrefix) + makeUUIDString().substr(0, partialTagLength) +
                                         std::string(partialSuffix));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, path};
        if (errno != EEXIST) fail("Could not create a temporary file", target, errno);
    }
    fail("Could not create a temporary file", target, EEXIST);
}

// Whether `fileName` is that of a file `createPartialFile` makes.
bool isPartialFileName(std::string_view fileName) {
    if (fileName.size() != partialPrefix.size() + partialTagLength + partialSuffix.size() ||
        !fileName.starts_with(partialPrefix) || !fileName.ends_with(partialSuffix))
        return false;
    const std::string_view tag = fileName.substr(partialPrefix.size(), partialTagLength);
    return std::all_of(tag.begin(), tag.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Writes all of `data`; 0, or the errno value of the failure.
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Fills a partial file through `fill(fd)` (0, or the errno value of its failure), makes it
// durable and renames it over `target`; removes it on any failure.
template <typename Fill>
void replaceAtomically(const fs::path& target, Fill fill) {
    const PartialFile file = createPartialFile(target);
    const auto abandon = [&](const char* what, int error) {
        ::close(file.fd);
        ::unlink(file.path.c_str());
        fail(what, target, error);
    };
    if (const int error = fill(file.fd)) abandon("Could not write the file", error);
    if (::fsync(file.fd) != 0) abandon("Could not write the file", errno);
    if (::close(file.fd) != 0) {
        ::unlink(file.path.c_str());
        fail("Could not write the file", target, errno);
    }
    if (::rename(file.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(file.path.c_str());
        fail("Could not replace the file", target, error);
    }
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
    writeFileAtomically(target, {bytes});
}

void writeFileAtomically(const fs::path& target, std::initializer_list<std::span<const std::uint8_t>> pieces) {
    replaceAtomically(target, [&](int fd) {
        for (const auto& piece : pieces)
            if (const int error = writeAll(fd, piece.data(), piece.size())) return error;
        return 0;
    });
}

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    writeFileAtomically(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void copyFileAtomically(const fs::path& source, const fs::path& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("Could not open the file", source, errno);
    try {
        replaceAtomically(target, [&](int fd) {
            std::array<std::uint8_t, 1 << 16> buffer;
            for (;;) {
                const ssize_t got = ::read(in, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return errno;
                if (got == 0) return 0;
                if (const int error = writeAll(fd, buffer.data(), static_cast<std::size_t>(got))) return error;
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

void removePartialFiles(const fs::path& folder) noexcept {
    std::error_code ignored;
    std::vector<fs::path> partialFiles;
    for (fs::directory_iterator entry(folder, ignored), end; !ignored && entry != end; entry.increment(ignored))
        if (isPartialFileName(entry->path().filename().string())) partialFiles.push_back(entry->path());
    for (const fs::path& file : partialFiles) fs::remove(file, ignored);
}

}  // namespace tamso
