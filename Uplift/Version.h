#pragma once

#include <QString>

namespace uplift {

// Orders two version texts component by component ("1.10" is newer than "1.9"; "1.2" equals
// "1.2.0"). Components are separated by dots; each compares by its leading number first, and a
// component with a suffix after its number ("0-beta") comes before the same number without one.
// Returns a negative number when `a` is older than `b`, 0 when they are equal, positive when newer.
int compareVersions(const QString& a, const QString& b);

// True when `version` starts with a number (digits 0 to 9): the least a feed's version must be to be compared.
bool isComparableVersion(const QString& version);

}  // namespace uplift
