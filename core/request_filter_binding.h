// Binds the request-filter plug-in's rules to the engine at start-up.
#pragma once

namespace vell {

struct BrowserCore;

// Until page filtering is built no plug-in's rules are bound.
void bindRequestFilterPlugin(BrowserCore& core);

}  // namespace vell
