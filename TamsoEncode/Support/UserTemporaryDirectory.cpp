#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

std::string userFolderName() { return "Tamso-" + std::to_string(::geteuid()); }

// When process `pid` started, in clock ticks since the boot (field 22 of its stat file); none
// when there is no such process. With the pid it tells a process from a later one that got
// the same pid.
std::optional<std::uint64_t> processStartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold spaces and parentheses itself.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(end + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index)
        if (!(fields >> field)) return std::nullopt;
    std::uint64_t start = 0;
    const auto [rest, error] = std::from_chars(field.data(), field.data() + field.size(), start);
    if (error != std::errc() || rest != field.data() + field.size()) return std::nullopt;
    return start;
}

struct ProcessIdentity {
    pid_t pid;
    std::uint64_t start;
};

std::string processFolderName(const ProcessIdentity& process) {
    return std::to_string(process.pid) + "-" + std::to_string(process.start);
}

// The process a folder name "<pid>-<start time>" stands for; none for any other name.
std::optional<ProcessIdentity> processNamed(const std::string& name) {
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos) return std::nullopt;
    ProcessIdentity process{};
    const char* end = name.data() + name.size();
    const auto pid = std::from_chars(name.data(), name.data() + dash, process.pid);
    const auto start = std::from_chars(name.data() + dash + 1, end, process.start);
    if (dash == 0 || pid.ec != std::errc() || pid.ptr != name.data() + dash || start.ec != std::errc() ||
        start.ptr != end || process.pid <= 0)
        return std::nullopt;
    return process;
}

std::optional<ProcessIdentity> thisProcess() {
    const pid_t pid = ::getpid();
    const std::optional<std::uint64_t> start = processStartTime(pid);
    if (!start) return std::nullopt;
    return ProcessIdentity{pid, *start};
}

// Without /proc no process can be told from another: this one goes by its pid alone, and no
// folder is taken for abandoned.
std::string thisProcessFolderName() {
    if (const auto process = thisProcess()) return processFolderName(*process);
    return std::to_string(::getpid());
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    return entries;
}

}  // namespace

bool isPrivateFolder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

void createPrivateDirectories(const fs::path& folder) {
    std::error_code error;
    if (folder.empty() || fs::is_directory(folder, error)) return;
    const fs::path parent = folder.parent_path();
    if (parent != folder) createPrivateDirectories(parent);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("Could not create the folder", folder, errno);
}

void makePrivateFile(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

UserTemporaryDirectory::UserTemporaryDirectory(fs::path base) : base_(std::move(base)) {}

UserTemporaryDirectory& UserTemporaryDirectory::shared() {
    static UserTemporaryDirectory directory([] {
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        return error ? fs::path("/tmp") : base;
    }());
    return directory;
}

std::optional<fs::path> UserTemporaryDirectory::commonUserFolder() {
    std::lock_guard lock(mutex_);
    return makeCommonUserFolder();
}

std::optional<fs::path> UserTemporaryDirectory::makeCommonUserFolder() const {
    const fs::path folder = base_ / userFolderName();
    // Made here: exactly 0700, whatever the umask. Found here: used only if it passes the check.
    if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
    if (isPrivateFolder(folder)) return folder;
    return std::nullopt;
}

fs::path UserTemporaryDirectory::userFolder() {
    if (userFolder_ && isPrivateFolder(*userFolder_)) return *userFolder_;
    if (const std::optional<fs::path> folder = makeCommonUserFolder()) return *(userFolder_ = *folder);
    std::string pattern = (base_ / (userFolderName() + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) fail("Could not create a private temporary folder", base_, errno);
    return *(userFolder_ = fs::path(pattern));
}

fs::path UserTemporaryDirectory::processFolder() {
    std::lock_guard lock(mutex_);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path user = userFolder();
        const fs::path folder = user / thisProcessFolderName();
        const bool made = ::mkdir(folder.c_str(), 0700) == 0;
        const int error = made ? EEXIST : errno;
        // ENOENT: another process that quit removed the user's folder once it was empty.
        if (error != EEXIST && error != ENOENT) fail("Could not create a private temporary folder", folder, error);
        if (error == EEXIST && isPrivateFolder(user) && isPrivateFolder(folder)) return folder;
        // The user's folder went away or was replaced between the check and the creation.
        if (made) ::rmdir(folder.c_str());
        userFolder_.reset();
    }
    fail("Could not create a private temporary folder", base_, EAGAIN);
}

void UserTemporaryDirectory::removeProcessFolder() {
    std::lock_guard lock(mutex_);
    if (!userFolder_ || !isPrivateFolder(*userFolder_)) return;
    std::error_code error;
    fs::remove_all(*userFolder_ / thisProcessFolderName(), error);
    ::rmdir(userFolder_->c_str());  // fails while other processes keep folders there
    userFolder_.reset();
}

void UserTemporaryDirectory::removeAbandonedFolders() {
    std::lock_guard lock(mutex_);
    if (!thisProcess()) return;
    const std::string name = userFolderName();
    for (const fs::path& folder : entriesOf(base_)) {
        const std::string entry = folder.filename().string();
        if ((entry != name && !entry.starts_with(name + "-")) || !isPrivateFolder(folder)) continue;
        for (const fs::path& child : entriesOf(folder)) {
            const std::optional<ProcessIdentity> process = processNamed(child.filename().string());
            if (!process || processStartTime(process->pid) == process->start) continue;
            std::error_code error;
            fs::remove_all(child, error);
        }
        ::rmdir(folder.c_str());  // only once empty
    }
}

}  // namespace tamso
