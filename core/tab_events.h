// Tab events from the web engine: each engine callback arrives as a kind, the
// tab id of its view and an optional borrowed text, and drives the tab's
// state, address, title, history visit, snapshot and page tools.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/browser_types.h"

namespace vell {

struct BrowserCore;
struct TabSlot;

void handleViewEvent(BrowserCore& core, std::int32_t kind, std::uint64_t tabId, const char* text);
void syncTitleAndUrl(BrowserCore& core, TabSlot& tab);

}  // namespace vell
