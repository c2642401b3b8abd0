// The multi-selection of tabs: how many tabs are selected, the anchor of a
// range and a generation that grows whenever the selection ends.
#pragma once

#include <cstdint>

namespace vell {

struct TabSelection {
  std::uint64_t selectedCount;
  std::uint64_t anchorTabId;
  std::uint64_t generation;
};

}  // namespace vell
