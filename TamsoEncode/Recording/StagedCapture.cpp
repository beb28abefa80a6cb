#include "TamsoEncode/Recording/StagedCapture.h"

#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/Paths.h"
#include "TamsoEncode/Support/UUID.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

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

StagedCapture::StagedCapture(fs::path destination) : destinationURL_(std::move(destination)) {}

std::shared_ptr<StagedCapture> StagedCapture::make(const fs::path& destination) {
    std::shared_ptr<StagedCapture> capture(new StagedCapture(standardizedPath(destination)));
    const fs::path parent = capture->destinationURL_.parent_path();
    fs::create_directories(parent);
    capture->stagingURL_ =
        parent / ("." + capture->destinationURL_.filename().string() + ".capture-" + makeUUIDString());
    capture->movieURL_ = capture->stagingURL_ / "raw.mov";
    if (!fs::create_directory(capture->stagingURL_))
        throw fs::filesystem_error("The staging folder already exists", capture->stagingURL_,
                                   std::make_error_code(std::errc::file_exists));
    return capture;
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
    std::error_code ignored;
    fs::remove_all(stagingURL_, ignored);
}

}  // namespace tamso
