/*
 * Keeps the tab table, the active index, the engine views and the find bar in step while tabs
 * open, switch and close. Opening appends a slot, switches to it when other tabs exist and then
 * hands a non-empty address to loadInTab. Closing saves what the closed-tabs list may keep,
 * destroys the view, shifts the later slots down and picks the next active tab; closing the last
 * one opens a blank tab. Both switching and closing show the new active tab through bringForward.
 * Slots shift in memory, so a slot reference names its tab only until the next close.
 */
#include "core/tab_life_cycle.h"

#include <cstring>

#include "core/browser_core.h"
#include "core/closed_tabs.h"
#include "core/content_status.h"
#include "core/pinned_tabs.h"
#include "core/tab_loading.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/plugin_manager.h"
#include "profile/address.h"

namespace vell {
namespace {

// Form 0 needs only the subscription; a slot with another form must hold TabsRead as well.
bool listensToTabChanges(const PluginSlot& slot) {
  if (!isPluginEnabled(slot) || !slot.subscribesTabsChanged) return false;
  return slot.currentForm == 0 || slotGrants(slot, Permission::TabsRead);
}

void notifyTabChange(BrowserCore& core) { broadcastTabChange(core, buildActiveTabContext(core)); }

// The tab that became active by a close comes forward.
void bringForward(BrowserCore& core, TabSlot& tab) {
  // Crashed and failed tabs are left as they are, even when they still have a view.
  if (tab.state == TabState::Dormant) {
    restoreTab(core, tab);
  } else if (tab.state != TabState::Crashed && tab.state != TabState::Failed && tab.view != nullptr) {
    core.services.engine->showWebView(tab.view, true);
  }
}

// The search ends with the switch: the bar and the highlights go, and the
// focus stays where the switch puts it.
void unbindFindBarForSwitch(BrowserCore& core) {
  if (core.findBar.findTab == 0) return;
  // The id is read before the reset clears it. The tab is then looked up by id, because its index
  // may have changed since the search began.
  std::uint64_t bound = core.findBar.findTab;
  core.findBar = {};
  core.services.window->hideFindBar();
  auto index = findTabIndex(core.tabs, bound);
  if (index && core.tabs.slots[*index].view != nullptr) {
    core.services.engine->hideFindResults(core.tabs.slots[*index].view);
  }
}

bool closedTabsFeatureActive(const BrowserCore& core) {
  return core.host != nullptr && hasActivePermission(core.host->table, Permission::TabsClosedManage);
}

// A tab that fails one of these tests still closes, but leaves no record.
bool qualifiesForClosedList(const TabSlot& tab) {
  return !tab.internalPage && tab.hasContent && !tab.inputSeen && !tab.nonGet && !tab.loading &&
         tab.waitReason == WaitReason::None && tab.downloadsRunning == 0 && isAcceptableAddress(slotUrl(tab));
}

// Must run before destroyTabView, because a live tab's snapshot is taken while its view exists. A
// dormant tab hands over the snapshot it already holds.
void recordClosedTab(BrowserCore& core, TabSlot& tab) {
  if (!closedTabsFeatureActive(core) || !qualifiesForClosedList(tab)) return;
  if (tab.state == TabState::Live) {
    if (tab.view == nullptr || !tab.finished || core.services.engine->isMediaActive(tab.view)) return;
    releaseTabSnapshot(core, tab);
    takeSessionSnapshot(core, tab);
  } else if (tab.state != TabState::Dormant) {
    return;
  }
  ClosedTab record{};
  record.sessionSnapshot = tab.sessionSnapshot;
  // The record takes over the snapshot. If the tab kept the pointer, releaseTabSnapshot in
  // closeTab would release it under the list.
  tab.sessionSnapshot = nullptr;
  std::memcpy(record.title, tab.title, sizeof record.title);
  std::memcpy(record.url, tab.url, sizeof record.url);
  pushClosedTab(core.closedTabs, *core.services.engine, record);
}

void endToolsOfClosingTab(BrowserCore& core, const TabSlot& tab) {
  endSiteSessionForTab(core.siteData, tab.tabId);
  endPageSessionsOfTab(core, tab.tabId);
  if (core.groupsPage.valid && core.groupsPage.pageTabId == tab.tabId) core.groupsPage = {};
}

// Closing 1 with 3 active and 4 left gives 2, the same tab at its new index. Closing 1 while
// active keeps 1, now the right neighbour; closing the active last tab 3 with 3 left gives 2.
// `remaining` must not be 0, or the subtraction wraps.
std::uint64_t activeIndexAfterClose(std::uint64_t closed, std::uint64_t active, std::uint64_t remaining) {
  std::uint64_t index = active;
  if (closed < active) index = active - 1;
  if (index >= remaining) index = remaining - 1;
  return index;
}

}  // namespace

void endMultiSelection(BrowserCore& core) {
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) core.tabs.slots[i].selected = 0;
  core.selection.selectedCount = 0;
  core.selection.anchorTabId = 0;
  core.selection.generation += 1;
}

CommandTabContext buildActiveTabContext(const BrowserCore& core) {
  CommandTabContext context{};
  // With no tabs the context goes back before `valid` is set.
  if (core.tabs.count == 0) return context;
  const TabSlot& tab = tabAt(core.tabs, core.tabs.activeIndex);
  context.tabId = tab.tabId;
  context.navigationCounter = tab.navigationCounter;
  std::memcpy(context.title, tab.title, sizeof context.title);
  std::memcpy(context.address, tab.url, sizeof context.address);
  context.ready = (tab.hasContent && !tab.internalPage && !tab.loading) ? 1 : 0;
  context.valid = 1;
  return context;
}

void broadcastTabChange(BrowserCore& core, const CommandTabContext& context) {
  if (core.host == nullptr || core.services.runs == nullptr) return;
  PluginTable& table = core.host->table;
  for (std::size_t i = 0; i < table.count && i < kMaxPlugins; ++i) {
    PluginSlot& slot = table.slots[i];
    if (!listensToTabChanges(slot)) continue;
    // A run that does not start leaves a mark on the slot. It is a flag and not a queue, so
    // several missed changes leave one mark.
    if (!core.services.runs->startPluginRun(i, 0, RunKind::TabsChanged, context)) slot.tabsChangedPending = 1;
  }
}

void openTab(BrowserCore& core, std::string_view address, bool notify) {
  if (core.tabs.count >= kMaxTabs) {
    if (!core.selfTestHooks->isRunning()) core.services.window->showInfoDialog(kTabLimitTitle, kTabLimitText);
    return;
  }
  // Read before the append raises the count. A first tab lands at index 0, where the active index
  // already stands, so it needs no switch.
  bool othersOpen = core.tabs.count > 0;
  TabSlot* slot = appendNewSlot(core.tabs, coreNowMs(core));
  std::uint64_t index = core.tabs.count - 1;
  // The switch stays silent, because this function sends its own notice once loading has begun.
  if (othersOpen) activateTab(core, index, false, true);
  if (!address.empty()) {
    loadInTab(core, *slot, address);
  } else {
    refreshContentStatus(core, true);
    core.services.window->focusAddressBox();
  }
  if (notify) notifyTabChange(core);
}

void activateTab(BrowserCore& core, std::uint64_t index, bool notify, bool expandGroup) {
  TabTable& tabs = core.tabs;
  if (index >= tabs.count) return;
  // Activating a tab ends a multi-selection, even when that tab is already active; then only the
  // strip needs redrawing.
  if (core.selection.selectedCount != 0) {
    endMultiSelection(core);
    if (index == tabs.activeIndex) {
      core.services.window->updateTabStrip(false);
      return;
    }
  }
  if (index == tabs.activeIndex) return;
  if (core.host != nullptr) endShortcutCapture(*core.host);
  unbindFindBarForSwitch(core);
  std::uint64_t now = coreNowMs(core);
  TabSlot& old = tabAt(tabs, tabs.activeIndex);
  old.lastActiveMs = now;
  onSiteInspectorTabSwitch(core.siteData, old.tabId, tabs.slots[index].tabId);
  if (old.view != nullptr && &old != &tabs.slots[index]) core.services.engine->showWebView(old.view, false);
  tabs.activeIndex = index;
  TabSlot& tab = tabAt(tabs, index);
  if (expandGroup) {
    if (TabGroup* group = findTabGroup(core.groups, tab.groupId)) group->collapsed = 0;
  }
  tab.lastActiveMs = now;
  // Refreshed before the tab comes forward and again afterwards, since restoring a dormant tab can
  // change what there is to show.
  refreshContentStatus(core, true);
  bringForward(core, tab);
  refreshContentStatus(core, false);
  if (notify) notifyTabChange(core);
}

void closeTab(BrowserCore& core, std::uint64_t index) {
  TabTable& tabs = core.tabs;
  if (index >= tabs.count) return;
  if (core.selection.selectedCount != 0) endMultiSelection(core);
  TabSlot& tab = tabAt(tabs, index);
  endToolsOfClosingTab(core, tab);
  // These values are copied out now, because after the shift below `tab` refers to the slot that
  // followed.
  const std::uint64_t active = tabs.activeIndex;
  const bool wasPinned = tab.pinned != 0;
  const std::uint32_t groupId = tab.groupId;
  recordClosedTab(core, tab);
  destroyTabView(core, tab);
  releaseTabSnapshot(core, tab);
  // Closing index 1 of 4 moves 4 - 1 - 1 = 2 slots; closing the last tab moves none.
  std::memmove(static_cast<void*>(&tabs.slots[index]), &tabs.slots[index + 1],
               sizeof(TabSlot) * (tabs.count - index - 1));
  tabs.count -= 1;
  if (groupId != 0) releaseTabGroupIfEmpty(core.groups, tabs, groupId);
  // A failed save does not undo the close; it is marked pending with a deadline for another try.
  if (wasPinned && !writePinnedTabs(core)) {
    tabs.pinnedSavePending = 1;
    tabs.pinnedSaveDeadline = coreNowMs(core) + kPinnedCloseRetryMs;
  }
  if (tabs.count == 0) {
    tabs.activeIndex = 0;
    openTab(core, {}, true);
    return;
  }
  tabs.activeIndex = activeIndexAfterClose(index, active, tabs.count);
  // When another tab was closed, the shown tab stays the same and only its index may shift, so
  // plug-ins get no notice.
  const bool closedActive = index == active;
  if (closedActive) {
    TabSlot& next = tabAt(tabs, tabs.activeIndex);
    bringForward(core, next);
    next.lastActiveMs = coreNowMs(core);
    notifyTabChange(core);
  }
  refreshContentStatus(core, closedActive);
}

void closeFindBar(BrowserCore& core, bool refocus) {
  if (core.findBar.findTab == 0) return;
  std::uint64_t bound = core.findBar.findTab;
  core.findBar = {};
  bool focusWasInside = core.services.window->hideFindBar();
  auto index = findTabIndex(core.tabs, bound);
  if (!index) return;
  TabSlot& tab = core.tabs.slots[*index];
  if (tab.view == nullptr) return;
  core.services.engine->hideFindResults(tab.view);
  if (refocus && focusWasInside && *index == core.tabs.activeIndex) core.services.engine->showWebView(tab.view, true);
}

// True means that an enabled plug-in has the command, not that a run started: a busy plug-in or an
// absent runner also gives true.
bool startPluginCommandById(BrowserCore& core, std::string_view pluginId, std::string_view commandId,
                            const CommandTabContext& context) {
  if (core.host == nullptr) return false;
  auto slotIndex = findEnabledPlugin(core.host->table, pluginId);
  if (!slotIndex) return false;
  PluginSlot& slot = pluginSlot(core.host->table, *slotIndex);
  auto command = findPluginCommand(slot, commandId);
  if (!command) return false;
  if (!slotIsBusy(slot) && core.services.runs != nullptr) {
    core.services.runs->startUserPluginCommand(*slotIndex, *command, context);
  }
  return true;
}

}  // namespace vell
