// The main window operations that the browser core calls, as far as they
// are built: the address boxes, the content status line, blank-tab mode,
// GDI painting and the repaints of the tab strip and bookmark bar.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/browser_types.h"

namespace vell {

class ShellWiring;

void setAddressTextInShell(std::string_view address, bool force);
void setContentStatusTextInShell(std::string_view text);
// Both leave full screen first (blank-tab mode only when turned on), whoever
// asks (the core, a key, a click): full screen hides the address box, and
// the user would type into it unseen.
void setBlankTabModeInShell(ShellWiring& wiring, bool on);
// Then gives the address box the focus with all its text selected.
void focusAddressBoxInShell(ShellWiring& wiring);
void setGdiChromeInShell(bool on);
void repaintChromeInShell();

// Appends "<name>\t<first>\t<second>\n" (or "<name>\t<first>\n") to the
// file that the test-only VELL_TEST_CORE_LOG names; nothing when it is not set.
void traceCoreCall(std::string_view name, std::string_view first, std::string_view second);
void traceCoreCall(std::string_view name, std::string_view first);
// "runBrowserCommand\t<id>\t<argument>\t<text>".
void traceBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text);

}  // namespace vell
