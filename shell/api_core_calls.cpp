/*
 * Hands a tab action to the wired core, which must exist by then, and returns its result code as a
 * byte.
 */
#include "shell/api_core_calls.h"

#include "core/browser_core.h"
#include "core/tab_actions.h"
#include "shell/core_calls.h"

namespace vell {

std::uint8_t runCoreTabAction(std::uint64_t tabId, std::uint8_t mode) {
  return static_cast<std::uint8_t>(runTabAction(*wiredBrowserCore(), tabId, mode));
}

}  // namespace vell
