// The browser core's start-up: after the main window exists and before the
// tick timer and the message loop start. Fills, in one fixed order, what the
// core and its neighbours read for the rest of the process, and opens the
// first tab. False ends the process with exit code 1.
#pragma once

namespace vell {

struct BrowserCore;

// argv[0] is the program; the shell may have rewritten the vector for an
// address handed over on the command line.
bool startBrowserCore(BrowserCore& core, int argc, const char16_t* const* argv);

}  // namespace vell
