// The per-tab actions that plug-ins reach through the plug-in API (pin,
// mute, duplicate, copy the address) and the table primitive that moves
// one slot.
#pragma once

#include <cstdint>

#include "common/browser_types.h"

namespace vell {

struct BrowserCore;

enum class TabActionResult : std::uint32_t {
  Pinned = 0,
  Unpinned = 1,
  Muted = 2,
  Unmuted = 3,
  Refused = 4,
  LimitReached = 5,
  SaveFailed = 6,
  Duplicated = 7,
  Copied = 8,
  ClipboardBusy = 9,
};

// Actions 4 and above are refused.
TabActionResult runTabAction(BrowserCore& core, std::uint64_t tabId, std::uint32_t action);

// Lifts the slot at `from` out and puts it at `to`; the active tab stays active.
void moveTabSlot(BrowserCore& core, std::uint64_t from, std::uint64_t to);

}  // namespace vell
