// Binds the request-filter plug-in's rules to the engine at start-up.
#pragma once

namespace vell {

struct BrowserCore;

// Binds the first enabled filter plug-in, if any, to the loaded engine. A
// binding whose rules did not reach the engine stays inactive, which keeps
// loads and restores at the request-filter gate rather than unfiltered.
void bindRequestFilterPlugin(BrowserCore& core);

}  // namespace vell
