#pragma once

// The desktop a window test runs on. The test command names it (scripts/with-display starts it):
// openbox unless the test's registration lists others (tamso_discover_desktop_tests).
#include <cstdlib>
#include <string>

namespace tamso::testing {

inline std::string testDesktop() {
    const char* desktop = std::getenv("TAMSO_TEST_DESKTOP");
    return desktop && *desktop ? desktop : "openbox";
}

}  // namespace tamso::testing
