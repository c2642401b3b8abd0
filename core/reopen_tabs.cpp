/*
 * Brings closed tabs back into the tab strip and lays the strip out as rows. Reopening runs every
 * check first, then takes the entry off the closed list and fills either the active blank slot or
 * a new one at the end. Reopening and session restore both answer only to the active tab,
 * identified by its id. The row builder changes no tab; it walks the slots in order and puts a
 * header row before each run of grouped tabs.
 */
#include "core/reopen_tabs.h"

#include <cstring>

#include "core/browser_core.h"
#include "core/content_status.h"
#include "core/tab_life_cycle.h"
#include "core/tab_sleep.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

bool isEmptyBlankTab(const TabSlot& tab) {
  return tab.state == TabState::Blank && tab.waitReason == WaitReason::None && tab.view == nullptr;
}

bool callerIsActiveTab(const BrowserCore& core, std::uint64_t callerTabId) {
  return core.tabs.count != 0 && !core.tabs.shuttingDown &&
         core.tabs.slots[core.tabs.activeIndex].tabId == callerTabId;
}

// Without an id the last entry of the list is chosen; an id that is not in the list gives no
// index.
std::optional<std::size_t> closedEntryIndex(const ClosedTabList& list, bool byId, std::uint32_t closedId) {
  if (list.count == 0) return std::nullopt;
  if (!byId) return list.count - 1;
  for (std::size_t i = 0; i < list.count; ++i) {
    if (list.entries[i].closedId == closedId) return i;
  }
  return std::nullopt;
}

// Needs index < count. With five entries and index 2, entries 3 and 4 move down to 2 and 3, and
// the old place 4 is zeroed so that no second copy of an entry stays behind.
ClosedTab takeClosedEntry(ClosedTabList& list, std::size_t index) {
  ClosedTab entry = list.entries[index];
  std::memmove(static_cast<void*>(&list.entries[index]), &list.entries[index + 1],
               sizeof(ClosedTab) * (list.count - index - 1));
  list.count -= 1;
  std::memset(static_cast<void*>(&list.entries[list.count]), 0, sizeof(ClosedTab));
  return entry;
}

// The blank slot gives up what it still holds before it is refilled: its
// place in a selection, its group and any snapshot.
void vacateBlankSlot(BrowserCore& core, TabSlot& tab) {
  if (tab.selected) endMultiSelection(core);
  const std::uint32_t groupId = tab.groupId;
  // Cleared before the group is checked, so that this tab no longer counts as a member.
  tab.groupId = 0;
  releaseTabGroupIfEmpty(core.groups, core.tabs, groupId);
  releaseTabSnapshot(core, tab);
}

void fillReopened(BrowserCore& core, TabSlot& tab, const ClosedTab& entry) {
  // Wipes whatever the slot held without releasing it, which is why a reused slot goes through
  // vacateBlankSlot first.
  std::memset(static_cast<void*>(&tab), 0, sizeof tab);
  // The tab gets a fresh id, so a caller still using the blank tab's old id is turned away
  // afterwards.
  tab.tabId = core.tabs.nextTabId++;
  tab.state = TabState::Dormant;
  std::memcpy(tab.url, entry.url, sizeof tab.url);
  std::memcpy(tab.title, entry.title, sizeof tab.title);
  tab.sessionSnapshot = entry.sessionSnapshot;
  tab.lastActiveMs = coreNowMs(core);
}

TabStripRow tabRow(const BrowserCore& core, std::uint64_t index, const TabGroup* group) {
  TabStripRow row{};
  row.tabIndex = index;
  if (group != nullptr) {
    row.groupId = static_cast<std::int32_t>(group->id);
    row.colour = static_cast<std::uint32_t>(group->color);
  }
  row.active = index == core.tabs.activeIndex ? 1 : 0;
  return row;
}

}  // namespace

ReopenResult reopenClosedTab(BrowserCore& core, std::uint64_t callerTabId, bool byId, std::uint32_t closedId) {
  if (!callerIsActiveTab(core, callerTabId)) return ReopenResult::Unavailable;
  if (isRequestFilterGateClosed(core.elementHiding)) return ReopenResult::Unavailable;
  TabTable& tabs = core.tabs;
  const bool reuseActive = isEmptyBlankTab(tabs.slots[tabs.activeIndex]);
  // Reusing the blank slot adds no tab, so it works even with a full table.
  if (!reuseActive && tabs.count >= kMaxTabs) return ReopenResult::TabLimit;
  auto entryIndex = closedEntryIndex(core.closedTabs, byId, closedId);
  if (!entryIndex) return ReopenResult::NotFound;
  // Taken only once nothing can refuse any more; an earlier return leaves the closed list as it
  // was.
  const ClosedTab entry = takeClosedEntry(core.closedTabs, *entryIndex);

  if (reuseActive) {
    TabSlot& slot = tabs.slots[tabs.activeIndex];
    vacateBlankSlot(core, slot);
    fillReopened(core, slot, entry);
    refreshContentStatus(core, true);
    restoreTab(core, slot);
    refreshContentStatus(core, false);
    broadcastTabChange(core, buildActiveTabContext(core));
    return ReopenResult::Reopened;
  }
  TabSlot& slot = tabs.slots[tabs.count];
  fillReopened(core, slot, entry);
  // Counted before activation, since the new slot's index is valid only once the count includes
  // it.
  tabs.count += 1;
  activateTab(core, tabs.count - 1, true, true);
  return ReopenResult::Reopened;
}

RestoreSessionResult restoreSessionForTab(BrowserCore& core, std::uint64_t callerTabId) {
  if (!callerIsActiveTab(core, callerTabId)) return RestoreSessionResult::Unavailable;
  return restoreLastSession(core);
}

// Tab 0 is ungrouped, tabs 1 to 3 form a group, tab 4 is ungrouped and tab 2 is active. Expanded,
// this gives six rows with activeRow 3; collapsed, three rows with activeRow 1, the header. When
// `cap` cuts the list before the active row, activeRow stays 0.
std::uint64_t buildTabListRows(BrowserCore& core, TabStripRow* rows, std::size_t cap, std::uint64_t& activeRow) {
  activeRow = 0;
  const TabTable& tabs = core.tabs;
  if (tabs.shuttingDown || tabs.count == 0 || cap == 0) return 0;
  // Without an active plug-in permission for tab groups, a group marked collapsed is still shown
  // expanded, so its tabs stay reachable.
  const bool mayCollapse = core.host != nullptr && hasActivePermission(core.host->table, Permission::TabsGroups);
  std::uint64_t count = 0;
  std::uint64_t i = 0;
  while (i < tabs.count && count < cap) {
    const TabGroup* group = findTabGroup(core.groups, tabs.slots[i].groupId);
    if (group == nullptr) {
      if (i == tabs.activeIndex) activeRow = count;
      rows[count++] = tabRow(core, i, nullptr);
      ++i;
      continue;
    }
    // Finds the end of the run of neighbours in this group; `end` is one past its last tab.
    std::uint64_t end = i;
    while (end < tabs.count && tabs.slots[end].groupId == group->id) ++end;
    const bool collapsed = mayCollapse && group->collapsed != 0;
    const bool holdsActive = tabs.activeIndex >= i && tabs.activeIndex < end;
    TabStripRow header{};
    header.tabIndex = i;
    header.groupId = static_cast<std::int32_t>(group->id);
    header.colour = static_cast<std::uint32_t>(group->color);
    header.memberCount = static_cast<std::uint32_t>(end - i);
    header.header = 1;
    header.collapsed = collapsed ? 1 : 0;
    // The header stands in for the active tab only while its row is hidden; in an expanded group
    // the tab's own row is marked.
    header.active = collapsed && holdsActive ? 1 : 0;
    if (header.active) activeRow = count;
    rows[count++] = header;
    if (!collapsed) {
      for (std::uint64_t k = i; k < end && count < cap; ++k) {
        if (k == tabs.activeIndex) activeRow = count;
        rows[count++] = tabRow(core, k, group);
      }
    }
    // Steps over the whole run, whether or not its tabs were given rows.
    i = end;
  }
  return count;
}

}  // namespace vell
