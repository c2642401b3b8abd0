// Shut-down (command 12): pending pinned tabs, the session file, then the
// shutting-down flag, after which every entry point of the core returns at
// once; the stores close, views and engine objects are released.
#pragma once

namespace vell {

struct BrowserCore;

// A failure exit writes no session file.
void shutDownBrowserCore(BrowserCore& core, bool failureExit);

}  // namespace vell
