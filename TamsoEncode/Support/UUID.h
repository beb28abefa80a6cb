#pragma once

#include <string>

namespace tamso {

// A new random (version 4) UUID in its standard upper-case hyphenated text form.
std::string makeUUIDString();

}  // namespace tamso
