// Where a stored save folder points and where the folder dialogs about it open.
#include "TamsoCore/Workflow/SaveDirectory.h"

#include <gtest/gtest.h>

#include <set>

namespace tamso {
namespace {

namespace fs = std::filesystem;

const fs::path home = "/home/ada";

TEST(SaveDirectory, StoredPathsAreReadAgainstTheHomeFolderUnlessAbsolute) {
    struct Case {
        const char* stored;
        fs::path expected;
    };
    for (const Case& c : {
             Case{"/srv/recordings", "/srv/recordings"},
             Case{"~", home},
             Case{"~/Videos/Tamso", home / "Videos/Tamso"},
             Case{"Videos/Tamso", home / "Videos/Tamso"},
             Case{"./clips", home / "./clips"},
             Case{"~clips", home / "~clips"},  // a folder of that name, not another user's home
         })
        EXPECT_EQ(resolveSaveDirectory(c.stored, home), c.expected) << c.stored;
}

TEST(SaveDirectory, DialogsOpenInTheFolderOrItsNearestExistingParentOrHome) {
    const std::set<fs::path> folders{"/", "/home", home, home / "Videos"};
    const auto isFolder = [&](const fs::path& path) { return folders.contains(path); };
    struct Case {
        fs::path folder;
        fs::path expected;
    };
    for (const Case& c : {
             Case{home / "Videos", home / "Videos"},
             Case{home / "Videos/Tamso", home / "Videos"},  // a fresh installation
             Case{home / "Videos/Tamso/", home / "Videos"},
             Case{"/media/usb/clips", "/"},
             Case{"relative/clips", home},
             Case{"", home},
         })
        EXPECT_EQ(dialogStartDirectory(c.folder, home, isFolder), c.expected) << c.folder;
    // Nothing exists at all: the home folder.
    EXPECT_EQ(dialogStartDirectory("/a/b", home, [](const fs::path&) { return false; }), home);
}

}  // namespace
}  // namespace tamso
