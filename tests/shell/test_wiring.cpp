#include "test_wiring.h"

#include "shell/core_shell.h"

namespace vell::testing {

void TestWiring::runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  traceBrowserCommand(command, argument, text);
}

bool TestWiring::openHandedOverUrl(const char* text) {
  traceCoreCall("openHandedOverUrl", text == nullptr ? "" : text);
  return false;
}

}  // namespace vell::testing
