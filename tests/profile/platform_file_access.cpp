/*
 * Picks the real file access at compile time: the Windows implementation or the POSIX one.
 */
#include "plugin_slots_support.h"

#ifdef _WIN32
#include "shell/platform.h"
#endif

namespace vell::testing {

#ifdef _WIN32
FileAccess& platformFileAccess() { return windowsFileAccess(); }
#else
FileAccess& platformFileAccess() { return posixFileAccess(); }
#endif

}  // namespace vell::testing
