// Real files for the fixture-tree tests: the POSIX file access natively; a
// small Win32 one under Wine until the shell's own implementation exists.
#pragma once

#include <string>

#include "common/file_access.h"

namespace vell::test {

FileAccess& platformFiles();

// A path under the checked-in fixtures, as the platform spells it.
std::string fixturePath(const std::string& relative);

}  // namespace vell::test
