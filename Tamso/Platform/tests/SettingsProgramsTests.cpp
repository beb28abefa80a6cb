// The desktop's settings program for the screen-recording permission: the current desktop's,
// else any known one installed, else none; opened detached. Fake programs on a PATH of their own.
#include "Tamso/Platform/SettingsPrograms.h"
#include "TamsoCore/tests/EventLoop.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// A fake settings program on the PATH that notes its arguments in `log`.
void installFakeProgram(const fs::path& folder, const std::string& name, const fs::path& log) {
    const fs::path program = folder / name;
    std::ofstream(program) << "#!/bin/sh\necho \"$0 $*\" > '" << log.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
}

TEST(SettingsProgramsTest, OpensTheCurrentDesktopsSettingsElseAnyKnownOneElseNothing) {
    TemporaryDirectory bin;
    const fs::path log = bin / "opened.txt";
    ScopedEnvironment path("PATH", bin.path().string());
    EXPECT_EQ(privacySettingsCommand("GNOME"), std::nullopt);

    installFakeProgram(bin.path(), "gnome-control-center", log);
    installFakeProgram(bin.path(), "xfce4-display-settings", log);
    const QString gnome = QString::fromStdString((bin / "gnome-control-center").string());
    const QString xfce = QString::fromStdString((bin / "xfce4-display-settings").string());
    EXPECT_EQ(privacySettingsCommand("XFCE"), (DesktopSettingsCommand{xfce, {}}));
    EXPECT_EQ(privacySettingsCommand("ubuntu:GNOME"), (DesktopSettingsCommand{gnome, {"privacy"}}));
    EXPECT_EQ(privacySettingsCommand("KDE"), (DesktopSettingsCommand{gnome, {"privacy"}}))
        << "without the desktop's own program, another installed one";

    ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "XFCE");
    openPrivacySettings();
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return fs::exists(log) && fs::file_size(log) > 0; }));
    std::string opened;
    std::getline(std::ifstream(log), opened);
    EXPECT_EQ(opened, xfce.toStdString() + " ");
}

}  // namespace
}  // namespace tamso
