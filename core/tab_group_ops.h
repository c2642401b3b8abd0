// Everything that changes group membership or a group's properties: the
// membership primitive that keeps each group's tabs together, the groups
// page's operations, the selection-to-group flow and the group lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vell {

struct BrowserCore;

enum class GroupResult : std::uint32_t { Saved = 0, Unavailable = 1, LimitReached = 2, InvalidName = 3 };

enum class GroupSelectionAction : std::uint32_t { Create = 0, Assign = 1, Remove = 2 };

inline constexpr std::size_t kGroupNameLimit = 96;

struct GroupMenuRow {
  std::int32_t groupId;
  std::uint32_t color;
  std::uint32_t memberCount;
  std::uint8_t collapsed;
  char name[kGroupNameLimit + 1];
};

struct GroupMoveCounters {
  std::uint32_t moved;
  std::uint32_t kept;
};

// Moves the tab into the group (0: out of any), landing after the group's
// last member; a tab leaving a group first goes to the end of its run.
void setTabGroup(BrowserCore& core, std::uint64_t index, std::uint32_t groupId);

bool isGroupsPageCaller(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId);
bool openTabGroupsPage(BrowserCore& core, std::string_view pluginId, std::uint64_t aboutTabId);
bool groupStateForTab(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId, GroupMenuRow* rows,
                      std::size_t cap, std::uint64_t& count, std::int32_t& groupId, bool& hasTab);
GroupResult assignTabToGroup(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                             std::uint32_t groupId);
GroupResult updateTabGroup(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                           std::uint32_t groupId, std::string_view name, std::uint32_t color, bool collapsed);
GroupResult dissolveTabGroup(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                             std::uint32_t groupId);
GroupResult createGroupForTab(BrowserCore& core, std::uint64_t tabId);
GroupResult removeTabFromGroup(BrowserCore& core, std::uint64_t tabId);
GroupResult applySelectionToGroup(BrowserCore& core, std::uint64_t generation, std::uint32_t action,
                                  std::uint32_t groupId, GroupMoveCounters& counters);
// Hands the selection to the tab tools, which answer through applySelectionToGroup.
void requestGroupCreate(BrowserCore& core, std::uint64_t generation, std::uint32_t action, std::uint32_t groupId);
std::uint64_t listTabGroupsForMenu(BrowserCore& core, GroupMenuRow* rows, std::size_t cap, bool& selectionMovable,
                                   bool& selectionGrouped);
std::uint64_t listGroupRows(BrowserCore& core, GroupMenuRow* rows, std::size_t cap);
void toggleGroupCollapsed(BrowserCore& core, std::uint32_t groupId);
// Empty when the group does not exist.
std::string_view tabGroupName(BrowserCore& core, std::uint32_t groupId);

}  // namespace vell
