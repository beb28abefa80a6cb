// Working files on disk: the user's private temporary folder, its checks and its clean-up, and
// files replaced atomically under the longest names.
#include "TamsoEncode/Support/AtomicFile.h"
#include "TamsoEncode/Support/ErrorDescription.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr uid_t nobody = 65534;

std::string userFolderName() { return "Tamso-" + std::to_string(::geteuid()); }

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Whether the user "nobody" can read `path` (list it, for a folder). Needs root to switch users.
bool nobodyCanRead(const fs::path& path) {
    const std::string command = "runuser -u nobody -- test -r '" + path.string() + "' -a -x '" +
                                path.parent_path().string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A stand-in for the system's temporary directory: open to everyone, sticky, like /tmp.
class UserTemporaryDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { fs::permissions(scratch.path(), fs::perms(01777)); }
    fs::path base() const { return scratch.path(); }

    TemporaryDirectory scratch;
};

TEST_F(UserTemporaryDirectoryTest, ProcessFolderIsPrivateAndRemovingItLeavesNothing) {
    UserTemporaryDirectory temporary(base());
    const fs::path folder = temporary.processFolder();
    EXPECT_EQ(folder.parent_path(), base() / userFolderName());
    EXPECT_EQ(folder.filename().string().rfind(std::to_string(::getpid()) + "-", 0), 0u) << folder;
    EXPECT_EQ(modeOf(folder.parent_path()), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(temporary.processFolder(), folder);
    EXPECT_EQ(temporary.commonUserFolder(), folder.parent_path()) << "what every process of the user finds";

    const fs::path file = folder / "Demo" / "SESSION" / "runs" / "export.gif";
    createPrivateDirectories(file.parent_path());
    writeFile(file, "GIF89a");
    makePrivateFile(file);
    for (fs::path step = file.parent_path(); step != folder; step = step.parent_path()) EXPECT_EQ(modeOf(step), 0700) << step;
    EXPECT_EQ(modeOf(file), 0600);
    if (::geteuid() == 0) {
        EXPECT_TRUE(nobodyCanRead(base())) << "the check itself works";
        EXPECT_FALSE(nobodyCanRead(folder.parent_path()));
        EXPECT_FALSE(nobodyCanRead(file));
    }

    temporary.removeProcessFolder();
    EXPECT_TRUE(namesIn(base()).empty());
    // Asked again after that, the folder comes back.
    EXPECT_TRUE(isPrivateFolder(temporary.processFolder()));
    temporary.removeProcessFolder();
}

// Whatever stands at the user's folder's name and fails the check is neither used nor touched:
// a private folder of a new name takes its place, and goes away with the process's folder.
TEST_F(UserTemporaryDirectoryTest, AFolderThatFailsTheCheckIsNeverUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    };
    const std::vector<Case> cases = {
        {"another user's",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms(0700));
             ASSERT_EQ(::chown(at.c_str(), nobody, nobody), 0);
         }},
        {"open to everyone",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms(0777));
         }},
        {"open to the group",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms(0750));
         }},
        {"a link to a private folder",
         [](const fs::path& at, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms(0700));
             fs::create_directory_symlink(elsewhere, at);
         }},
        {"a file", [](const fs::path& at, const fs::path&) { writeFile(at, "not a folder"); }},
    };
    for (const Case& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        if (std::string(hostile.name) == "another user's" && ::geteuid() != 0) continue;  // chown needs root
        TemporaryDirectory scratch;
        fs::permissions(scratch.path(), fs::perms(01777));
        const fs::path at = scratch / userFolderName();
        const fs::path elsewhere = scratch / "elsewhere";
        ASSERT_NO_FATAL_FAILURE(hostile.make(at, elsewhere));
        const std::vector<std::string> before = namesIn(scratch.path());

        UserTemporaryDirectory temporary(scratch.path());
        EXPECT_FALSE(temporary.commonUserFolder()) << "a stand-in is never common to the user's processes";
        const fs::path folder = temporary.processFolder();
        const fs::path user = folder.parent_path();
        EXPECT_EQ(user.parent_path(), scratch.path());
        EXPECT_EQ(user.filename().string().rfind(userFolderName() + "-", 0), 0u) << user;
        EXPECT_TRUE(isPrivateFolder(user));
        EXPECT_TRUE(isPrivateFolder(folder));
        EXPECT_FALSE(fs::exists(at / folder.filename()));
        if (fs::exists(elsewhere)) {
            EXPECT_TRUE(namesIn(elsewhere).empty());
        }

        temporary.removeProcessFolder();
        EXPECT_EQ(namesIn(scratch.path()), before);
    }
}

TEST_F(UserTemporaryDirectoryTest, LaunchRemovesTheFoldersOfEndedProcessesOnly) {
    UserTemporaryDirectory temporary(base());
    const fs::path running = temporary.processFolder();
    const fs::path user = running.parent_path();
    writeFile(running / "Demo" / "kept.gif", "x");
    const std::string pid = std::to_string(::getpid());
    const std::string start = running.filename().string().substr(pid.size() + 1);

    // This pid, started at another time: an ended process whose pid came back.
    writeFile(user / (pid + "-" + std::to_string(std::stoull(start) + 1)) / "Demo" / "old.gif", "x");
    writeFile(user / "2147483647-5" / "Demo" / "SESSION" / "copied" / "old.gif", "x");  // no such process
    writeFile(user / "notes" / "kept.txt", "x");  // not a process's folder: left alone
    // An earlier stand-in folder, private: emptied and removed.
    const fs::path standIn = base() / (userFolderName() + "-a1B2c3");
    writeFile(standIn / "2147483647-7" / "old.gif", "x");
    fs::permissions(standIn, fs::perms(0700));
    // Not private: not the user's to clean.
    const fs::path open = base() / (userFolderName() + "-open");
    writeFile(open / "2147483647-7" / "old.gif", "x");
    fs::permissions(open, fs::perms(0777));
    writeFile(base() / "Tamso" / "Demo" / "SESSION" / "old.gif", "x");

    temporary.removeAbandonedFolders();
    EXPECT_EQ(namesIn(base()), (std::vector<std::string>{"Tamso", userFolderName(), userFolderName() + "-open"}));
    EXPECT_EQ(namesIn(user), (std::vector<std::string>{running.filename().string(), "notes"}));
    EXPECT_TRUE(fs::exists(running / "Demo" / "kept.gif"));
    EXPECT_EQ(namesIn(open), std::vector<std::string>{"2147483647-7"});

    // With nothing of its own left, the user's folder goes too.
    fs::remove_all(user / "notes");
    temporary.removeProcessFolder();
    EXPECT_EQ(namesIn(base()), (std::vector<std::string>{"Tamso", userFolderName() + "-open"}));
}

// The longest name a file system takes: a temporary name built from the target's would not fit.
TEST(AtomicFileTest, ReplacesFilesOfTheLongestNameWithANewFilesPermissions) {
    TemporaryDirectory folder;
    const fs::path target = folder / (std::string(251, 'n') + ".gif");
    ASSERT_EQ(target.filename().string().size(), 255u);
    writeFile(target, "old");
    const fs::path source = folder / "export.gif";
    writeFile(source, std::string(200000, 'g'));
    makePrivateFile(source);

    const mode_t mask = ::umask(022);
    writeFileAtomically(target, std::string_view("written"));
    std::ifstream written(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "written");
    copyFileAtomically(source, target);
    ::umask(mask);
    std::ifstream copied(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), std::string(200000, 'g'));
    EXPECT_EQ(modeOf(target), 0644) << "a new file's permissions, not the source's";
    EXPECT_EQ(namesIn(folder.path()).size(), 2u) << "no temporary file left";

    EXPECT_THROW(copyFileAtomically(folder / "gone.gif", target), fs::filesystem_error);
    EXPECT_THROW(copyFileAtomically(source, folder / "no folder" / "x.gif"), fs::filesystem_error);
    EXPECT_EQ(namesIn(folder.path()).size(), 2u);
}

// What the user reads of an error keeps the system's error number where there is one; other
// errors read as they are, and one that is no std::exception reads as the generic description.
TEST(ErrorDescriptionTest, SystemErrorsKeepTheirNumber) {
    TemporaryDirectory folder;
    try {
        copyFileAtomically(folder / "gone.gif", folder / "copy.gif");
        FAIL() << "a missing file was copied";
    } catch (const fs::filesystem_error& error) {
        const std::string text = describeError(std::current_exception());
        EXPECT_EQ(text, std::string(error.what()) + " (error " + std::to_string(ENOENT) + ")");
    }
    EXPECT_EQ(describeError(std::make_exception_ptr(std::runtime_error("plain words"))), "plain words");
    EXPECT_EQ(describeError(std::make_exception_ptr(42)), "The operation couldn\u2019t be completed.");
}

}  // namespace
}  // namespace tamso
