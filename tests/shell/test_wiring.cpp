/*
 * Sends the shell's commands and handed-over addresses to the trace functions and nowhere else,
 * while key chords go on to the plug-in manager when a test has set a host.
 */
#include "test_wiring.h"

#include "pluginhost/plugin_manager.h"
#include "shell/core_shell.h"

namespace vell::testing {

void TestWiring::runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  traceBrowserCommand(command, argument, text);
}

bool TestWiring::openHandedOverUrl(const char* text) {
  traceCoreCall("openHandedOverUrl", text == nullptr ? "" : text);
  return false;
}

bool TestWiring::forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key) {
  return pluginHost != nullptr && vell::forwardCapturedChord(*pluginHost, modifiers, key);
}

}  // namespace vell::testing
