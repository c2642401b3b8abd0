// Addresses from outside: the command line's address test, and an address
// that a second start of the same profile handed over to this one.
#pragma once

#include <string_view>

namespace vell {

struct BrowserCore;

// An http or https address in any letter case, valid UTF-8, that typed-text
// rules turn into an address; the address goes to `out` (4,096 bytes).
bool normalizeStartupUrl(const char* text, char (&out)[4096]);

// Loads the address into a blank active tab, else opens it in a new active
// tab; false while shutting down, without tabs, in a private window, for a
// text that fails the test, and at 128 tabs.
bool openHandedOverUrl(BrowserCore& core, const char* text);

}  // namespace vell
