/*
 * Turns clicks on tabs into a selection and then closes or mutes what is selected. The choice
 * lives in two places that must agree: the `selected` byte of each slot, and the count, anchor and
 * generation in `core.selection`. Menu requests come back later with the generation they were
 * offered under and are refused when it no longer matches. Closing first turns the choice into a
 * byte array indexed by tab position, moves activation to a tab that stays, and then lets
 * closeMarkedTabs test each marked tab again before it goes.
 */
#include "core/tab_selection.h"

#include <algorithm>

#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "core/tab_sleep.h"
#include "pluginhost/runs.h"
#include "profile/address.h"

namespace vell {
namespace {

bool featureUsable(const BrowserCore& core, Permission permission) {
  return core.host != nullptr && hasActivePermission(core.host->table, permission);
}

// True only for a tab whose group is found and collapsed; a tab without a known group counts as
// visible.
bool inCollapsedGroup(BrowserCore& core, const TabSlot& tab) {
  const TabGroup* group = findTabGroup(core.groups, tab.groupId);
  return group != nullptr && group->collapsed != 0;
}

// Replaces the selection with the span between the anchor and the clicked tab, in either
// direction. The anchor is the remembered tab if it is still open, otherwise the active one. With
// the anchor at 5 and a click on 2, tabs 2 to 5 become selected and all others are cleared.
bool selectRange(BrowserCore& core, std::uint64_t index) {
  TabTable& tabs = core.tabs;
  std::uint64_t anchor = tabs.activeIndex;
  if (auto found = findTabIndex(tabs, core.selection.anchorTabId)) anchor = *found;
  const std::uint64_t low = std::min(index, anchor);
  const std::uint64_t high = std::max(index, anchor);
  // Collapsed groups are left out of a range only while the groups permission is active; without
  // it their tabs count like any other.
  const bool groupsShown = featureUsable(core, Permission::TabsGroups);
  std::uint64_t selected = 0;
  for (std::uint64_t i = 0; i < tabs.count; ++i) {
    TabSlot& tab = tabs.slots[i];
    const bool counts = i >= low && i <= high && !(groupsShown && inCollapsedGroup(core, tab));
    tab.selected = counts ? 1 : 0;
    if (counts) selected += 1;
  }
  core.selection.selectedCount = selected;
  // The anchor stays where it was, so a second range click stretches or shrinks the span from the
  // same tab.
  core.selection.anchorTabId = selected != 0 ? tabs.slots[anchor].tabId : 0;
  return true;
}

void toggleOne(BrowserCore& core, std::uint64_t index) {
  TabTable& tabs = core.tabs;
  // The first toggle also takes in the active tab: with tab 2 active and nothing selected,
  // clicking tab 5 selects both. Clicking the active tab itself sets it and then clears it again,
  // which ends at a count of 0.
  if (core.selection.selectedCount == 0) {
    TabSlot& active = tabs.slots[tabs.activeIndex];
    if (!(featureUsable(core, Permission::TabsGroups) && inCollapsedGroup(core, active))) {
      active.selected = 1;
      core.selection.selectedCount = 1;
    }
  }
  TabSlot& clicked = tabs.slots[index];
  clicked.selected = clicked.selected ? 0 : 1;
  if (clicked.selected) {
    core.selection.selectedCount += 1;
  } else {
    core.selection.selectedCount -= 1;
  }
  core.selection.anchorTabId = core.selection.selectedCount != 0 ? clicked.tabId : 0;
}

// selectionGeneration gives 0 while nothing is selected, so a request also fails here once the
// selection has been cleared.
bool isCurrentGeneration(const BrowserCore& core, std::uint64_t generation) {
  return generation != 0 && !core.tabs.shuttingDown && generation == selectionGeneration(core);
}

bool mayMuteSiteOf(const TabSlot& tab) { return !tab.internalPage && isHttpAddress(slotUrl(tab)); }

// Accepts a dormant tab that tabSleepEligibility reports as Loading merely because `finished` is
// 0. That function tests Loading after inspection, developer tools, downloads, media, non-GET and
// input, so this answer also means none of those applies.
bool sleepEligibleOrQuietDormant(BrowserCore& core, const TabSlot& tab) {
  auto protection = tabSleepEligibility(core, tab);
  if (!protection) return true;
  return *protection == SleepProtection::Loading && tab.state == TabState::Dormant && !tab.loading &&
         tab.hasContent;
}

// Tests again at the moment of closing, because activating another tab or closing earlier ones may
// have changed this tab since it was marked.
void closeMarkedIfStillClosable(BrowserCore& core, std::uint64_t index, CloseCounters& counters) {
  if (isClosableUnattended(core, tabAt(core.tabs, index))) {
    closeTab(core, index);
    counters.closed += 1;
  } else {
    counters.kept += 1;
  }
}

}  // namespace

// Crashed, Failed and Restoring tabs fall through with `stateAllows` false and are kept. A Blank
// tab qualifies only while it has no view. The engine is asked about media last, in addition to
// the slot's own `mediaPlaying` flag.
bool isClosableUnattended(BrowserCore& core, const TabSlot& tab) {
  if (tab.pinned || tab.waitReason != WaitReason::None) return false;
  bool stateAllows = false;
  if (tab.state == TabState::Blank) {
    stateAllows = tab.view == nullptr;
  } else if (tab.state == TabState::Live || tab.state == TabState::Dormant) {
    stateAllows = sleepEligibleOrQuietDormant(core, tab);
  }
  if (!stateAllows) return false;
  return tab.view == nullptr || !core.services.engine->isMediaActive(tab.view);
}

bool selectTabRange(BrowserCore& core, std::uint64_t index, bool extend) {
  if (index >= core.tabs.count || core.tabs.shuttingDown || !featureUsable(core, Permission::TabsManage)) {
    return false;
  }
  if (extend) {
    selectRange(core, index);
  } else {
    toggleOne(core, index);
  }
  // Each change gets a new generation, so a request prepared for the earlier set of tabs is
  // refused by isCurrentGeneration.
  core.selection.generation += 1;
  core.services.window->updateTabStrip(false);
  return true;
}

bool clearTabSelection(BrowserCore& core) {
  if (core.selection.selectedCount == 0 || core.tabs.shuttingDown) return false;
  endMultiSelection(core);
  core.services.window->updateTabStrip(false);
  return true;
}

std::uint64_t selectedTabTotal(const BrowserCore& core) { return core.selection.selectedCount; }

// One unmuted tab that may be muted decides the answer at once. A muted tab beside an unmuted
// internal page gives 0, since the internal page cannot be muted.
std::int32_t selectionAudioState(const BrowserCore& core) {
  bool someMuted = false;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    if (!tab.selected) continue;
    if (!tab.muted && mayMuteSiteOf(tab)) return 1;
    if (tab.muted) someMuted = true;
  }
  return someMuted ? 0 : -1;
}

// `marks` describes positions at the time of the call, so no tab may be moved or closed between
// marking and this call. The active tab is remembered by id because its index shifts: with 1, 3
// and 4 marked and 3 active, 4 and 1 close first and the active tab is then found at 2.
void closeMarkedTabs(BrowserCore& core, const std::uint8_t* marks, std::uint64_t count, CloseCounters& counters) {
  count = std::min<std::uint64_t>(count, core.tabs.count);
  if (count == 0) return;
  const std::uint64_t activeId = tabAt(core.tabs, core.tabs.activeIndex).tabId;
  bool activeMarked = false;
  // From the end: closing shifts only the tabs after the closed one.
  for (std::uint64_t i = count; i-- > 0;) {
    if (!marks[i]) continue;
    if (tabAt(core.tabs, i).tabId == activeId) {
      activeMarked = true;
      continue;
    }
    closeMarkedIfStillClosable(core, i, counters);
  }
  if (!activeMarked) return;
  if (auto index = findTabIndex(core.tabs, activeId)) closeMarkedIfStillClosable(core, *index, counters);
}

bool closeSelectedTabs(BrowserCore& core, std::uint64_t generation, CloseCounters& counters) {
  if (!isCurrentGeneration(core, generation)) return false;
  if (!featureUsable(core, Permission::TabsManage)) return false;
  counters = {};
  // From here on the marks carry the choice, so the selection can end before any tab closes.
  std::uint8_t marks[kMaxTabs] = {};
  TabTable& tabs = core.tabs;
  for (std::uint64_t i = 0; i < tabs.count; ++i) {
    if (!tabs.slots[i].selected) continue;
    if (isClosableUnattended(core, tabs.slots[i])) {
      marks[i] = 1;
    } else {
      counters.kept += 1;
    }
  }
  // Picks the tab to bring forward: the first unmarked one after the active tab, else the lowest
  // unmarked one. With five tabs and 2 active, marks on 2 and 3 choose 4, while marks on 2, 3 and
  // 4 choose 0. When every tab is marked, nothing is chosen and no activation takes place.
  std::optional<std::uint64_t> chosen;
  for (std::uint64_t i = tabs.activeIndex + 1; i < tabs.count && !chosen; ++i) {
    if (!marks[i]) chosen = i;
  }
  for (std::uint64_t i = 0; i < tabs.count && !chosen; ++i) {
    if (!marks[i]) chosen = i;
  }
  endMultiSelection(core);
  if (marks[tabs.activeIndex] && chosen) activateTab(core, *chosen, true, true);
  closeMarkedTabs(core, marks, tabs.count, counters);
  core.services.window->updateTabStrip(false);
  return true;
}

// Needs no selection and checks no permission itself. It returns true even when every candidate
// was kept; the counters tell the difference.
bool collectOtherTabs(BrowserCore& core, std::uint64_t tabId, bool below, CloseCounters& counters) {
  if (core.tabs.shuttingDown) return false;
  auto given = findTabIndex(core.tabs, tabId);
  if (!given) return false;
  counters = {};
  std::uint8_t marks[kMaxTabs] = {};
  TabTable& tabs = core.tabs;
  for (std::uint64_t i = below ? *given + 1 : 0; i < tabs.count; ++i) {
    if (i == *given) continue;
    if (isClosableUnattended(core, tabs.slots[i])) {
      marks[i] = 1;
    } else {
      counters.kept += 1;
    }
  }
  // The given tab is never marked, so a marked active tab is always a different one and the given
  // tab can take its place.
  if (marks[tabs.activeIndex]) activateTab(core, *given, true, true);
  closeMarkedTabs(core, marks, tabs.count, counters);
  return true;
}

std::int32_t muteTabSelection(BrowserCore& core, std::uint64_t generation, bool mute) {
  if (!isCurrentGeneration(core, generation)) return -1;
  std::int32_t changed = 0;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    TabSlot& tab = core.tabs.slots[i];
    if (!tab.selected) continue;
    // Unmuting accepts any muted tab, while muting is limited to web addresses. A tab without a
    // view changes only its flag; restoreTab applies the mute when it creates a view for a
    // snapshot.
    if (tab.muted && !mute) {
      tab.muted = 0;
      if (tab.view != nullptr && !tab.internalPage) core.services.engine->setSiteMuted(tab.view, false);
      changed += 1;
    } else if (!tab.muted && mute && mayMuteSiteOf(tab)) {
      tab.muted = 1;
      if (tab.view != nullptr) core.services.engine->setSiteMuted(tab.view, true);
      changed += 1;
    }
  }
  if (changed != 0) core.services.window->updateTabStrip(false);
  return changed;
}

// Changes no tab itself: it only starts the plug-in command, in the context of the active tab.
void sendMuteSelection(BrowserCore& core, std::uint64_t generation, bool mute) {
  if (!isCurrentGeneration(core, generation) || !featureUsable(core, Permission::TabsOrganize)) return;
  if (core.tabs.count == 0 || core.services.runs == nullptr) return;
  RunOptions options;
  options.muteSelection = mute;
  core.services.runs->runPluginCommandForTab("vell.tab-tools", "mute", buildActiveTabContext(core), options);
}

}  // namespace vell
