// Binds the request-filter plug-in's rules to the engine at start-up.
#pragma once

#include "profile/page_filtering.h"

namespace vell {

struct BrowserCore;

// The core's one filter binding as page filtering reads and changes it: the
// context that site tools and the plug-in API's filter methods pass on.
PageFilterContext corePageFilterContext(BrowserCore& core);

// Binds the first enabled filter plug-in, if any, to the loaded engine. A
// binding whose rules did not reach the engine stays inactive, which keeps
// loads and restores at the request-filter gate rather than unfiltered.
void bindRequestFilterPlugin(BrowserCore& core);

}  // namespace vell
