// Stored tab data back into visible tabs: reopening a recently closed tab,
// restoring the saved session on request, and the rows of the vertical tab
// list, where group headers stand before their tabs and collapsed groups
// fold their tabs away.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/chrome/chrome_paint_input.h"
#include "core/session_file.h"

namespace vell {

struct BrowserCore;

enum class ReopenResult : std::uint32_t { Reopened = 0, NotFound = 1, TabLimit = 2, Unavailable = 3 };

// Without `byId` the newest closed tab comes back.
ReopenResult reopenClosedTab(BrowserCore& core, std::uint64_t callerTabId, bool byId, std::uint32_t closedId);
// Unavailable unless the caller is the active tab.
RestoreSessionResult restoreSessionForTab(BrowserCore& core, std::uint64_t callerTabId);
std::uint64_t buildTabListRows(BrowserCore& core, TabStripRow* rows, std::size_t cap, std::uint64_t& activeRow);

}  // namespace vell
