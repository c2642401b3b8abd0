// The find bar's binding: the tab it searches and the plug-in that opened
// it. There is one such record in the process and the browser core holds
// it: `reading.find` sets it through the core's services, and only the
// core's paths that end a search (the bar closed, the tab switched away,
// navigated, torn down or lost its process, the owner's right withdrawn)
// clear it.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace vell {

struct FindSession {
  std::uint64_t findTab = 0;  // 0: the bar is not bound to a tab
  FixedText<95> owner;        // empty: none
};

}  // namespace vell
