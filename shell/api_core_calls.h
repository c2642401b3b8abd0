// Core operations whose result types share a name with the plug-in API's,
// called from a file that sees only the core's.
#pragma once

#include <cstdint>

namespace vell {

// The core's TabActionResult code of the action on the wired core.
std::uint8_t runCoreTabAction(std::uint64_t tabId, std::uint8_t mode);

}  // namespace vell
