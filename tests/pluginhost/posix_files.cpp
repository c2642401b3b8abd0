/*
 * Backs the plug-in host tests with POSIX file access and a fixture directory.
 */
#include "tests/pluginhost/platform_files.h"

namespace vell::test {

FileAccess& platformFiles() { return posixFileAccess(); }

std::string fixturePath(const std::string& relative) { return std::string(VELL_PLUGINHOST_FIXTURES) + "/" + relative; }

}  // namespace vell::test
