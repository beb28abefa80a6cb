#include "TamsoEncode/Recording/StagedCapture.h"

#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/AtomicFile.h"
#include "TamsoEncode/Support/Paths.h"
#include "TamsoEncode/Support/UUID.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace tamso {
namespace fs = std::filesystem;

bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EEXIST) return false;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without no-replace renames: claim the name with an exclusive mkdir,
        // then rename over the empty folder we own.
        if (::mkdir(to.c_str(), 0700) != 0) {
            error = errno;
            if (error == EEXIST) return false;
        } else if (::rename(from.c_str(), to.c_str()) == 0) {
            return true;
        } else {
            error = errno;
            ::rmdir(to.c_str());
        }
    }
    throw fs::filesystem_error("Could not move the recording into place", from, to,
                               std::error_code(error, std::generic_category()));
}

namespace {

constexpr std::string_view stagingMarker = ".capture-";

// Whether the descriptor `folder` is still the folder at `url`: another process may have moved
// or removed it meanwhile.
bool stillAt(int folder, const fs::path& url) {
    struct stat opened {};
    struct stat current {};
    return ::fstat(folder, &opened) == 0 && ::lstat(url.c_str(), &current) == 0 && opened.st_dev == current.st_dev &&
           opened.st_ino == current.st_ino;
}

}  // namespace

StagedCapture::StagedCapture(fs::path destination) : destinationURL_(std::move(destination)) {}

StagedCapture::~StagedCapture() {
    if (folderLock_ >= 0) ::close(folderLock_);
}

std::shared_ptr<StagedCapture> StagedCapture::make(const fs::path& destination) {
    std::shared_ptr<StagedCapture> capture(new StagedCapture(standardizedPath(destination)));
    const fs::path parent = capture->destinationURL_.parent_path();
    fs::create_directories(parent);
    // A process recovering leftovers removes a staging folder that holds nothing, as a new one does
    // until it is locked: a folder that went before it was locked is made anew.
    constexpr int attempts = 8;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        capture->stagingURL_ = parent / ("." + capture->destinationURL_.filename().string() +
                                         std::string(stagingMarker) + makeUUIDString());
        capture->movieURL_ = capture->stagingURL_ / "raw.mov";
        if (!fs::create_directory(capture->stagingURL_))
            throw fs::filesystem_error("The staging folder already exists", capture->stagingURL_,
                                       std::make_error_code(std::errc::file_exists));
        // Waits, if need be, for a process that looked at the new folder as a possible leftover.
        // A folder that cannot be locked still records; it is only not told apart from a leftover.
        int folder = ::open(capture->stagingURL_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0 && ::flock(folder, LOCK_EX) != 0) {
            ::close(folder);
            folder = -1;
        }
        std::error_code error;
        if (folder >= 0 ? stillAt(folder, capture->stagingURL_)
                        : fs::is_directory(fs::symlink_status(capture->stagingURL_, error))) {
            capture->folderLock_ = folder;
            return capture;
        }
        if (folder >= 0) ::close(folder);
    }
    throw fs::filesystem_error("The staging folder was removed while it was made", capture->stagingURL_,
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

std::shared_ptr<StagedCapture> StagedCapture::claimLeftover(const fs::path& stagingURL, const fs::path& destination) {
    const int folder = ::open(stagingURL.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return nullptr;
    // Only a folder of the user's own: in a save folder shared with others, anyone may make a
    // folder with a staging name, and link its movie to a file of the user's.
    // Still the same folder once locked: another claimant may have moved it away meanwhile.
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid() || ::flock(folder, LOCK_EX | LOCK_NB) != 0 ||
        !stillAt(folder, stagingURL)) {
        ::close(folder);
        return nullptr;
    }
    std::shared_ptr<StagedCapture> capture(new StagedCapture(standardizedPath(destination)));
    capture->stagingURL_ = stagingURL;
    capture->movieURL_ = stagingURL / "raw.mov";
    capture->folderLock_ = folder;
    return capture;
}

std::optional<std::string> StagedCapture::stagedPackageName(std::string_view folderName) {
    constexpr std::size_t uuidLength = 36;
    if (folderName.size() < 1 + 1 + stagingMarker.size() + uuidLength || folderName.front() != '.') return std::nullopt;
    const std::string_view uuid = folderName.substr(folderName.size() - uuidLength);
    for (std::size_t index = 0; index < uuid.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? uuid[index] != '-' : !std::isxdigit(static_cast<unsigned char>(uuid[index]))) return std::nullopt;
    }
    const std::string_view rest = folderName.substr(1, folderName.size() - 1 - uuidLength);
    if (!rest.ends_with(stagingMarker)) return std::nullopt;
    const std::string_view name = rest.substr(0, rest.size() - stagingMarker.size());
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

void StagedCapture::setState(State state) {
    std::lock_guard guard(lock_);
    state_ = state;
}

Recording StagedCapture::publish(const RecordingEvents& events) {
    {
        std::lock_guard guard(lock_);
        if (state_ != State::staged) throw RecordingError::captureAlreadyFinished();
        state_ = State::publishing;
    }
    try {
        std::error_code error;
        if (fs::exists(fs::symlink_status(destinationURL_, error)))
            throw RecordingError::destinationExists(destinationURL_);
        events.write(stagingURL_ / "events.json");
        Recording::open(stagingURL_);
        if (!moveWithoutReplacing(stagingURL_, destinationURL_))
            throw RecordingError::destinationExists(destinationURL_);
    } catch (...) {
        setState(State::staged);
        throw;
    }
    try {
        Recording recording = Recording::open(destinationURL_);
        setState(State::published);
        return recording;
    } catch (...) {
        setState(State::published);
        throw;
    }
}

void StagedCapture::discard() noexcept {
    {
        std::lock_guard guard(lock_);
        if (state_ != State::staged) return;
        state_ = State::discarded;
    }
    // What the capture wrote: the movie, the events and the partial files of writing them. The
    // folder goes once that leaves it empty; anything else put there stays, and the folder with it.
    std::error_code ignored;
    fs::remove(movieURL_, ignored);
    fs::remove(stagingURL_ / "events.json", ignored);
    removePartialFiles(stagingURL_);
    fs::remove(stagingURL_, ignored);
}

}  // namespace tamso
