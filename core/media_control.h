// The pending media-control request of a tab's page. Media control of tabs
// fills in its fields; the tab life cycle only clears it.
#pragma once

#include <cstdint>

namespace vell {

struct MediaControlRequest {
  std::uint64_t requestId;
  std::uint8_t pending;
};

}  // namespace vell
