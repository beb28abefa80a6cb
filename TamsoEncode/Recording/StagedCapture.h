#pragma once

#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/RecordingEvents.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tamso {

// A Recording package being written: the capture engine writes "raw.mov" into a hidden staging
// folder beside the destination; publishing writes "events.json", validates the folder and moves
// it into place in one step, so a half-written package never shows under its final name.
// Usable from any thread; the lock guards only the state, never file work.
//
// While a StagedCapture exists it holds an exclusive lock (flock) on its staging folder, which the
// system lets go when the process ends however it ends: a staging folder nobody holds is the
// leftover of a capture whose process is gone, and another process may claim it.
class StagedCapture {
public:
    // Creates the destination's parent folders and the staging folder; throws
    // std::filesystem::filesystem_error.
    static std::shared_ptr<StagedCapture> make(const std::filesystem::path& destination);

    // The staged capture of the leftover staging folder at `stagingURL`, to publish at
    // `destination`; none while another StagedCapture (of this or another process) holds it, or
    // when it cannot be locked, is not a folder (a link to one is not) or is not the user's own.
    static std::shared_ptr<StagedCapture> claimLeftover(const std::filesystem::path& stagingURL,
                                                        const std::filesystem::path& destination);

    // The name of the package a staging folder named `folderName` was made for (the part between
    // the leading dot and ".capture-" with its UUID); none for any other name.
    static std::optional<std::string> stagedPackageName(std::string_view folderName);

    ~StagedCapture();

    const std::filesystem::path& movieURL() const { return movieURL_; }
    const std::filesystem::path& destinationURL() const { return destinationURL_; }
    const std::filesystem::path& stagingURL() const { return stagingURL_; }

    // Writes the events, validates and moves the package into place, and returns it opened.
    // After a failure before the move the capture is staged again and may be retried or discarded.
    Recording publish(const RecordingEvents& events);

    // Removes what the capture wrote into the staging folder (the movie, the events and the
    // partial files of writing them), and then the folder unless something else is in it; nothing
    // while the capture is publishing or once it finished.
    void discard() noexcept;

    StagedCapture(const StagedCapture&) = delete;
    StagedCapture& operator=(const StagedCapture&) = delete;

private:
    enum class State { staged, publishing, published, discarded };

    explicit StagedCapture(std::filesystem::path destination);
    void setState(State state);

    std::filesystem::path movieURL_;
    std::filesystem::path destinationURL_;
    std::filesystem::path stagingURL_;
    std::mutex lock_;
    State state_ = State::staged;
    int folderLock_ = -1;  // descriptor of the staging folder holding its flock
};

// Moves `from` to `to` in one step, refusing to replace anything at `to` (even an empty folder,
// which a plain rename would silently replace). Returns false when `to` exists; throws
// std::filesystem::filesystem_error on any other failure.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tamso
