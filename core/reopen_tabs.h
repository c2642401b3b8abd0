// Stored tab data back into visible tabs: reopening a recently closed tab,
// restoring the saved session on request, and the rows of the vertical tab
// list, where group headers stand before their tabs and collapsed groups
// fold their tabs away.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/session_file.h"

namespace vell {

struct BrowserCore;

inline constexpr std::size_t kTabListRowCapacity = 152;

struct TabStripRow {
  std::uint64_t tabIndex;  // a header's: its group's first tab
  std::int32_t groupId;
  std::uint32_t color;
  std::uint32_t memberCount;  // headers only
  std::uint8_t header;
  std::uint8_t collapsed;
  std::uint8_t active;
};

enum class ReopenResult : std::uint32_t { Reopened = 0, NotFound = 1, TabLimit = 2, Unavailable = 3 };
const char* reopenResultWord(ReopenResult result);

// Without `byId` the newest closed tab comes back.
ReopenResult reopenClosedTab(BrowserCore& core, std::uint64_t callerTabId, bool byId, std::uint32_t closedId);
// Unavailable unless the caller is the active tab.
RestoreSessionResult restoreSessionForTab(BrowserCore& core, std::uint64_t callerTabId);
std::uint64_t buildTabListRows(BrowserCore& core, TabStripRow* rows, std::size_t cap, std::uint64_t& activeRow);

}  // namespace vell
