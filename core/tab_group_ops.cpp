/*
 * Group membership is a groupId in each tab slot, and setTabGroup changes it for one tab, moving
 * the slot so that a group's tabs stay side by side and then freeing a group left empty. The
 * groups page's operations first check their caller with isGroupsPageCaller, and those about a
 * single tab use the one remembered by openTabGroupsPage. A multi-selection leaves through
 * requestGroupCreate, which starts a plug-in run, and is applied in applySelectionToGroup, where
 * the selection generation guards against a selection that has changed. listGroupRows depends on
 * the side-by-side order to count members.
 */
#include "core/tab_group_ops.h"

#include <cstring>

#include "common/text.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/tab_actions.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_pages.h"
#include "pluginhost/runs.h"

namespace vell {
namespace {

bool groupsUsable(const BrowserCore& core) {
  return core.host != nullptr && hasActivePermission(core.host->table, Permission::TabsGroups);
}

std::optional<std::uint64_t> lastMemberIndex(const TabTable& tabs, std::uint32_t groupId) {
  // The test uses the value before the decrement, so the body sees count - 1 down to 0 and an
  // empty table gives none.
  for (std::uint64_t i = tabs.count; i-- > 0;) {
    if (tabs.slots[i].groupId == groupId) return i;
  }
  return std::nullopt;
}

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isAcceptableGroupName(std::string_view name) {
  // The limit is in bytes: 96 bytes hold 32 three-byte characters.
  if (name.empty() || name.size() > kGroupNameLimit || !isValidUtf8(name)) return false;
  if (trimSpacesAndTabs(name).empty()) return false;
  // The explicit length 4 is needed because the set begins with a NUL; a length measured from the
  // literal would be 0 and nothing would be found.
  return name.find_first_of(std::string_view("\0\t\n\r", 4)) == std::string_view::npos;
}

// The groups page context names the caller's page and an open, unpinned about tab.
std::optional<std::uint64_t> boundAboutTab(BrowserCore& core, std::uint64_t callerTabId) {
  const GroupsPageContext& page = core.groupsPage;
  if (!page.valid || page.pageTabId != callerTabId) return std::nullopt;
  auto about = findTabIndex(core.tabs, page.aboutTabId);
  if (!about || core.tabs.slots[*about].pinned) return std::nullopt;
  return about;
}

GroupMenuRow groupRow(const TabGroup& group, std::uint32_t members) {
  GroupMenuRow row{};
  row.groupId = static_cast<std::int32_t>(group.id);
  row.color = static_cast<std::uint32_t>(group.color);
  row.memberCount = members;
  row.collapsed = group.collapsed;
  std::string_view name = fieldText(group.name);
  // The row starts zeroed and at most 96 of its 97 name bytes are written, so the name stays
  // terminated.
  std::memcpy(row.name, name.data(), name.size() < kGroupNameLimit ? name.size() : kGroupNameLimit);
  return row;
}

// Turns an action into a target id. 0 is a real answer, out of any group, while none means
// refused, with the reason in refusal; an action outside the three values ends as Unavailable.
std::optional<std::uint32_t> selectionTargetGroup(BrowserCore& core, std::uint32_t action, std::uint32_t groupId,
                                                  GroupResult& refusal) {
  refusal = GroupResult::Unavailable;
  switch (static_cast<GroupSelectionAction>(action)) {
    case GroupSelectionAction::Create: {
      TabGroup* created = createTabGroup(core.groups, {});
      if (created == nullptr) {
        refusal = GroupResult::LimitReached;
        return std::nullopt;
      }
      return created->id;
    }
    case GroupSelectionAction::Assign:
      // Id 0 is refused here as well, since findTabGroup returns null for it; taking tabs out
      // needs Remove.
      if (findTabGroup(core.groups, groupId) == nullptr) return std::nullopt;
      return groupId;
    case GroupSelectionAction::Remove:
      return 0u;
  }
  return std::nullopt;
}

}  // namespace

void setTabGroup(BrowserCore& core, std::uint64_t index, std::uint32_t groupId) {
  TabTable& tabs = core.tabs;
  if (index >= tabs.count) return;
  const std::uint32_t oldId = tabs.slots[index].groupId;
  if (oldId == groupId) return;
  std::uint64_t target = index;
  // Id 0 must not be searched for: it would match the last ungrouped tab.
  std::optional<std::uint64_t> last = groupId != 0 ? lastMemberIndex(tabs, groupId) : std::nullopt;
  if (last) {
    // The target counts positions after the tab is lifted out. With the last member at 2 and the
    // tab at 5, it is 3. With the tab at 1 and the last member at 4, lifting shifts that member to
    // 3, so 4 lands right behind it.
    target = *last < index ? *last + 1 : *last;
  } else if (oldId != 0) {
    // The tab itself still carries oldId, so a member is always found; this has to stay ahead of
    // the write below. If slots 2 to 4 form a group, the tab leaving from 2 goes to 4 and the
    // others close up at 2 and 3.
    target = *lastMemberIndex(tabs, oldId);
  }
  // Written before the move, while index still names this tab.
  tabs.slots[index].groupId = groupId;
  moveTabSlot(core, index, target);
  // The old group can only turn out empty after the write above; for oldId 0 nothing is released.
  releaseTabGroupIfEmpty(core.groups, tabs, oldId);
}

// The caller's tab must be the active one and show this plug-in's own page; being enabled and
// holding TabsGroups is not enough. The count test comes first because activeIndex names no tab in
// an empty table.
bool isGroupsPageCaller(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId) {
  if (core.tabs.count == 0 || core.tabs.shuttingDown || core.host == nullptr) return false;
  const TabSlot& active = core.tabs.slots[core.tabs.activeIndex];
  if (active.tabId != callerTabId || !active.internalPage) return false;
  auto slot = findEnabledPlugin(core.host->table, pluginId);
  if (!slot || !slotGrants(pluginSlot(core.host->table, *slot), Permission::TabsGroups)) return false;
  char page[kPluginPageUrlCapacity];
  auto address = pluginPageUrlById(core.host->table, pluginId, page);
  return address && slotUrl(active) == *address;
}

bool openTabGroupsPage(BrowserCore& core, std::string_view pluginId, std::uint64_t aboutTabId) {
  if (core.tabs.shuttingDown || core.host == nullptr || !findTabIndex(core.tabs, aboutTabId)) return false;
  auto slot = findEnabledPlugin(core.host->table, pluginId);
  if (!slot || !slotGrants(pluginSlot(core.host->table, *slot), Permission::TabsGroups)) return false;
  char page[kPluginPageUrlCapacity];
  auto address = pluginPageUrlById(core.host->table, pluginId, page);
  if (!address || !openBuiltinPage(core, *address)) return false;
  // The active tab is taken to be the page just opened, so nothing may switch tabs between
  // openBuiltinPage and this line.
  const std::uint64_t pageTabId = core.tabs.slots[core.tabs.activeIndex].tabId;
  GroupsPageContext& context = core.groupsPage;
  const std::uint64_t previousAbout = context.aboutTabId;
  context.valid = 1;
  context.pageTabId = pageTabId;
  // Opening the page from itself keeps the earlier about tab; otherwise the page would become the
  // tab to be grouped.
  context.aboutTabId = pageTabId == aboutTabId ? previousAbout : aboutTabId;
  return true;
}

bool groupStateForTab(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId, GroupMenuRow* rows,
                      std::size_t cap, std::uint64_t& count, std::int32_t& groupId, bool& hasTab) {
  if (!isGroupsPageCaller(core, callerTabId, pluginId)) return false;
  auto about = boundAboutTab(core, callerTabId);
  // hasTab separates a bound tab outside any group from no bound tab, since groupId is 0 in both
  // cases. When the caller is refused, the outputs are left unwritten.
  hasTab = about.has_value();
  groupId = about ? static_cast<std::int32_t>(core.tabs.slots[*about].groupId) : 0;
  count = listGroupRows(core, rows, cap);
  return true;
}

GroupResult assignTabToGroup(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                             std::uint32_t groupId) {
  if (!isGroupsPageCaller(core, callerTabId, pluginId)) return GroupResult::Unavailable;
  // 0 is let through and takes the tab out of its group.
  if (groupId != 0 && findTabGroup(core.groups, groupId) == nullptr) return GroupResult::Unavailable;
  auto about = boundAboutTab(core, callerTabId);
  if (!about) return GroupResult::Unavailable;
  setTabGroup(core, *about, groupId);
  core.services.window->refreshTabStrip();
  return GroupResult::Saved;
}

GroupResult updateTabGroup(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                           std::uint32_t groupId, std::string_view name, std::uint32_t color, bool collapsed) {
  if (!isGroupsPageCaller(core, callerTabId, pluginId)) return GroupResult::Unavailable;
  TabGroup* group = findTabGroup(core.groups, groupId);
  if (group == nullptr) return GroupResult::Unavailable;
  // Only spaces are trimmed: " Work " becomes "Work", while a leading tab character stays and
  // makes the name invalid.
  const std::string_view trimmed = trimSpaces(name);
  if (!isAcceptableGroupName(trimmed)) return GroupResult::InvalidName;
  if (color >= kGroupColorCount) return GroupResult::Unavailable;
  // The checks come before the first write, so a refusal leaves the group unchanged. Clearing the
  // field supplies the terminator that the memcpy does not copy.
  std::memset(group->name, 0, sizeof group->name);
  std::memcpy(group->name, trimmed.data(), trimmed.size());
  group->color = static_cast<GroupColor>(color);
  group->collapsed = collapsed ? 1 : 0;
  core.services.window->refreshTabStrip();
  return GroupResult::Saved;
}

GroupResult dissolveTabGroup(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                             std::uint32_t groupId) {
  if (!isGroupsPageCaller(core, callerTabId, pluginId)) return GroupResult::Unavailable;
  TabGroup* group = findTabGroup(core.groups, groupId);
  if (group == nullptr) return GroupResult::Unavailable;
  // Members are let go in place: ungrouped tabs need not be side by side, so no slot moves and
  // plain indexes stay right throughout the loop.
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    if (core.tabs.slots[i].groupId == groupId) core.tabs.slots[i].groupId = 0;
  }
  releaseTabGroupIfEmpty(core.groups, core.tabs, groupId);
  core.services.window->refreshTabStrip();
  return GroupResult::Saved;
}

GroupResult createGroupForTab(BrowserCore& core, std::uint64_t tabId) {
  if (core.tabs.shuttingDown) return GroupResult::Unavailable;
  auto index = findTabIndex(core.tabs, tabId);
  if (!index || core.tabs.slots[*index].pinned) return GroupResult::Unavailable;
  // The new record is taken before the old group can be freed, so with all 24 in use this ends in
  // LimitReached even if the tab is alone in its group.
  TabGroup* group = createTabGroup(core.groups, {});
  if (group == nullptr) return GroupResult::LimitReached;
  setTabGroup(core, *index, group->id);
  core.services.window->refreshTabStrip();
  return GroupResult::Saved;
}

GroupResult removeTabFromGroup(BrowserCore& core, std::uint64_t tabId) {
  if (core.tabs.shuttingDown) return GroupResult::Unavailable;
  auto index = findTabIndex(core.tabs, tabId);
  if (!index || core.tabs.slots[*index].groupId == 0) return GroupResult::Unavailable;
  setTabGroup(core, *index, 0);
  core.services.window->refreshTabStrip();
  return GroupResult::Saved;
}

GroupResult applySelectionToGroup(BrowserCore& core, std::uint64_t generation, std::uint32_t action,
                                  std::uint32_t groupId, GroupMoveCounters& counters) {
  counters = {};
  // An answer worked out for an earlier selection is refused, as its generation no longer matches;
  // 0 is not accepted at all.
  if (generation == 0 || core.tabs.shuttingDown || generation != selectionGeneration(core)) {
    return GroupResult::Unavailable;
  }
  TabTable& tabs = core.tabs;
  // Ids are collected rather than indexes, because each setTabGroup can shift slots.
  std::uint64_t collected[kMaxTabs];
  std::size_t count = 0;
  for (std::uint64_t i = 0; i < tabs.count; ++i) {
    const TabSlot& tab = tabs.slots[i];
    if (!tab.selected) continue;
    if (tab.pinned) {
      counters.kept += 1;
    } else {
      collected[count++] = tab.tabId;
    }
  }
  // Tested before the target is chosen, so that Create does not make a group for a selection of
  // pinned tabs alone.
  if (count == 0) return GroupResult::Unavailable;
  GroupResult refusal = GroupResult::Unavailable;
  auto target = selectionTargetGroup(core, action, groupId, refusal);
  if (!target) return refusal;
  const TabSlot& active = tabs.slots[tabs.activeIndex];
  // Decided before the moves: active refers to a slot, and that slot may hold another tab
  // afterwards.
  const bool revealActive = active.selected && !active.pinned && active.groupId != *target;
  if (*target != 0) {
    // Going forward keeps the strip order, as each tab lands behind the one moved before it. Tabs
    // already in the target are not counted as moved.
    for (std::size_t k = 0; k < count; ++k) {
      auto index = findTabIndex(tabs, collected[k]);
      if (!index || tabs.slots[*index].groupId == *target) continue;
      setTabGroup(core, *index, *target);
      counters.moved += 1;
    }
  } else {
    // Going backward keeps the order here, as each tab goes to the end of its run. When B and C
    // leave the group A B C D, C gives A B D C and then B gives A D B C; going forward would end
    // in A D C B.
    for (std::size_t k = count; k-- > 0;) {
      auto index = findTabIndex(tabs, collected[k]);
      if (!index || tabs.slots[*index].groupId == 0) continue;
      setTabGroup(core, *index, 0);
      counters.moved += 1;
    }
  }
  // Expands the target group when the active tab has just joined it; with Remove the target is 0
  // and no group is found.
  if (revealActive) {
    if (TabGroup* group = findTabGroup(core.groups, *target)) group->collapsed = 0;
  }
  if (core.selection.selectedCount != 0) endMultiSelection(core);
  core.services.window->refreshTabStrip();
  return GroupResult::Saved;
}

void requestGroupCreate(BrowserCore& core, std::uint64_t generation, std::uint32_t action, std::uint32_t groupId) {
  // Actions 0 to 2 are the GroupSelectionAction values, so assigning and removing take this route
  // too, not just creating.
  if (generation == 0 || generation != selectionGeneration(core) || !groupsUsable(core) || action > 2) return;
  if (core.tabs.count == 0 || core.tabs.shuttingDown || core.services.runs == nullptr) return;
  RunOptions options;
  options.groupSelection = GroupSelection{action, groupId};
  core.services.runs->runPluginCommandForTab("vell.tab-tools", "groupCreate", buildActiveTabContext(core),
                                                     options);
}

std::uint64_t listTabGroupsForMenu(BrowserCore& core, GroupMenuRow* rows, std::size_t cap, bool& selectionMovable,
                                   bool& selectionGrouped) {
  selectionMovable = false;
  selectionGrouped = false;
  if (core.tabs.shuttingDown || !groupsUsable(core)) return 0;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    if (!tab.selected || tab.pinned) continue;
    selectionMovable = true;
    if (tab.groupId != 0) selectionGrouped = true;
  }
  // Rows are filled only if an unpinned tab is selected, so 0 can mean either nothing to move or
  // no groups yet; selectionMovable tells them apart.
  return selectionMovable ? listGroupRows(core, rows, cap) : 0;
}

std::uint64_t listGroupRows(BrowserCore& core, GroupMenuRow* rows, std::size_t cap) {
  std::uint64_t count = 0;
  const TabTable& tabs = core.tabs;
  std::uint64_t i = 0;
  while (i < tabs.count && count < cap) {
    const std::uint32_t id = tabs.slots[i].groupId;
    const TabGroup* group = findTabGroup(core.groups, id);
    // Ungrouped tabs are skipped here, since id 0 finds no group.
    if (group == nullptr) {
      ++i;
      continue;
    }
    std::uint64_t end = i;
    while (end < tabs.count && tabs.slots[end].groupId == id) ++end;
    // The run length is the member count: ids 0 5 5 5 7 give 3 for group 5 and 1 for group 7. A
    // group split into two runs would be listed twice.
    rows[count++] = groupRow(*group, static_cast<std::uint32_t>(end - i));
    i = end;
  }
  return count;
}

void toggleGroupCollapsed(BrowserCore& core, std::uint32_t groupId) {
  if (core.tabs.shuttingDown || !groupsUsable(core)) return;
  TabGroup* group = findTabGroup(core.groups, groupId);
  // An unknown id returns before the multi-selection is ended, so it changes nothing.
  if (group == nullptr) return;
  if (core.selection.selectedCount != 0) endMultiSelection(core);
  group->collapsed = group->collapsed ? 0 : 1;
  core.services.window->updateTabStrip(false);
}

std::string_view tabGroupName(BrowserCore& core, std::uint32_t groupId) {
  const TabGroup* group = findTabGroup(core.groups, groupId);
  return group != nullptr ? fieldText(group->name) : std::string_view();
}

}  // namespace vell
