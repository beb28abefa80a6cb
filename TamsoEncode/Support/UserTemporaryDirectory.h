#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace tamso {

// Whether `folder` is a folder of the user's own that nobody else can enter: a real folder (not
// a symbolic link), owned by the effective user, open to its owner and closed to group and
// others.
bool isPrivateFolder(const std::filesystem::path& folder);

// Creates `folder` and the folders missing above it, each 0700. Folders that exist keep their
// permissions. Throws std::filesystem::filesystem_error.
void createPrivateDirectories(const std::filesystem::path& folder);

// Makes `file` readable and writable by its owner only. Throws std::filesystem::filesystem_error.
void makePrivateFile(const std::filesystem::path& file);

// The user's own folder in the system's temporary directory, "Tamso-<uid>", and in it one folder
// per running process, "<pid>-<start time>", where that process keeps its working files (the
// copies of exports it shares). The user's folder is created 0700 and used only while
// `isPrivateFolder` holds for it: one that fails the check (another user's, open to others, a
// link) is never used, and a fresh private folder "Tamso-<uid>-XXXXXX" stands in for it. A
// process removes its folder when it quits; the folders of processes that are gone are removed
// at the next launch. Thread-safe.
class UserTemporaryDirectory {
public:
    // Works inside `base`, the system's temporary directory.
    explicit UserTemporaryDirectory(std::filesystem::path base);

    // The one of this process, inside the system's temporary directory ($TMPDIR, else /tmp) as
    // it is when first asked for.
    static UserTemporaryDirectory& shared();

    const std::filesystem::path& base() const { return base_; }

    // The user's folder "Tamso-<uid>" itself, which every process of the user finds at the same
    // place, created 0700 when missing; none when it fails the check. For what the user's
    // processes meet at, which a stand-in folder would keep apart.
    std::optional<std::filesystem::path> commonUserFolder();

    // This process's folder, created 0700 (with the user's folder) when missing. Throws
    // std::filesystem::filesystem_error when no private folder can be made.
    std::filesystem::path processFolder();

    // Removes this process's folder with everything in it, and the user's folder once empty.
    void removeProcessFolder();

    // Removes the folders of processes that are no longer running from every private folder of
    // the user's in `base`, and the stand-in folders that are then empty. Leaves alone what it
    // does not recognise and every folder that is not private.
    void removeAbandonedFolders();

private:
    std::optional<std::filesystem::path> makeCommonUserFolder() const;
    std::filesystem::path userFolder();

    std::mutex mutex_;
    std::filesystem::path base_;
    std::optional<std::filesystem::path> userFolder_;  // the one in use, once chosen
};

}  // namespace tamso
