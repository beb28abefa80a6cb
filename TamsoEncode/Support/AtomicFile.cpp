#include "TamsoEncode/Support/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tamso {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
    writeFileAtomically(target, {bytes});
}

void writeFileAtomically(const fs::path& target, std::initializer_list<std::span<const std::uint8_t>> pieces) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail("Could not create a temporary file", target, errno);
    const fs::path temporary = pattern;

    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(what, target, error);
    };

    for (const auto& piece : pieces) {
        const std::uint8_t* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                abandon("Could not write the file", errno);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // mkstemp creates the file 0600; give it the permissions an ordinary new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0) abandon("Could not write the file", errno);
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        fail("Could not write the file", target, errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("Could not replace the file", target, error);
    }
}

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    writeFileAtomically(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tamso
