// The find bar's binding to a tab: the tab it searches and its search text.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace vell {

struct FindBarBinding {
  std::uint64_t tabId;  // 0: not bound to a tab
  FixedText<511> searchText;
};

}  // namespace vell
