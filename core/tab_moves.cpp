/*
 * Works out whether and where a tab may move, then passes the request to a plug-in or carries it
 * out. Drops and the keyboard step both go through runTabDropCommand, which starts a run or parks
 * the request and moves nothing itself. reorderTab makes the move and resolves the request again,
 * because requests name tabs by id and indexes can change in between.
 */
#include "core/tab_moves.h"

#include <cstring>
#include <optional>

#include "core/browser_core.h"
#include "core/pinned_tabs.h"
#include "core/tab_actions.h"
#include "core/tab_group_ops.h"
#include "pluginhost/runs.h"

namespace vell {
namespace {

struct DropCommand {
  std::size_t slot;
  std::size_t command;
};

// TabsOrganize is required in every case; coming from the program folder stands in for UiCommands
// only.
bool takesDroppedTabs(const PluginSlot& slot) {
  if (!isPluginEnabled(slot) || !slotGrants(slot, Permission::TabsOrganize)) return false;
  return slotGrants(slot, Permission::UiCommands) || slot.fromProgramFolder == 1;
}

// Table order decides: the first fitting slot with a drop command wins, and within it the first
// such command.
std::optional<DropCommand> firstDropCommand(const BrowserCore& core) {
  if (core.host == nullptr) return std::nullopt;
  const PluginTable& table = core.host->table;
  for (std::size_t s = 0; s < table.count && s < kMaxPlugins; ++s) {
    const PluginSlot& slot = table.slots[s];
    if (!takesDroppedTabs(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount && c < kMaxPluginCommands; ++c) {
      if (slot.commands[c].tabDrop == 1) return DropCommand{s, c};
    }
  }
  return std::nullopt;
}

// The context of the tab being moved, as plug-in runs take it.
CommandTabContext sourceContext(const TabSlot& tab) {
  // Describes the dragged tab, which need not be the active one.
  CommandTabContext context{};
  context.tabId = tab.tabId;
  context.navigationCounter = tab.navigationCounter;
  std::memcpy(context.title, tab.title, sizeof context.title);
  std::memcpy(context.address, tab.url, sizeof context.address);
  context.ready = (tab.hasContent && !tab.internalPage && !tab.loading) ? 1 : 0;
  context.valid = 1;
  return context;
}

void showNoSorter(BrowserCore& core) { core.services.window->showToast(kTabDropToastTitle, kTabDropToastText); }

}  // namespace

ResolvedTabMove resolveTabMove(BrowserCore& core, const TabMove& request) {
  ResolvedTabMove refused{false, 0, 0};
  if (core.tabs.shuttingDown || request.draggedTabId == request.targetTabId) return refused;
  auto from = findTabIndex(core.tabs, request.draggedTabId);
  auto target = findTabIndex(core.tabs, request.targetTabId);
  if (!from || !target) return refused;
  const TabSlot& source = core.tabs.slots[*from];
  const TabSlot& onto = core.tabs.slots[*target];
  // A move never crosses the border between pinned and unpinned tabs.
  if ((source.pinned != 0) != (onto.pinned != 0)) return refused;
  if (request.intoGroup) {
    const bool groupsUsable = core.host != nullptr && hasActivePermission(core.host->table, Permission::TabsGroups);
    if (findTabGroup(core.groups, onto.groupId) == nullptr || !groupsUsable || source.groupId == onto.groupId) {
      return refused;
    }
    // Here `to` is the target's own index, from which reorderTab reads the group; it is not a
    // destination.
    return {true, *from, *target};
  }
  // Without intoGroup, both tabs must share a group or both be in none.
  if (source.groupId != onto.groupId) return refused;
  // `to` is the index after the source has left its place. From 1 to target 3 gives 2 before it
  // and 3 after it; from 3 to target 1 gives 1 before it and 2 after it.
  std::uint64_t to = *target;
  if (request.placeAfter) {
    if (*target < *from) to = *target + 1;
  } else {
    if (*from < *target) to = *target - 1;
  }
  // Dropping tab 1 before tab 2 gives 1 again, which is no move.
  if (to == *from) return refused;
  return {true, *from, to};
}

bool checkTabMove(BrowserCore& core, const TabMove& request) { return resolveTabMove(core, request).ok; }

ReorderResult reorderTab(BrowserCore& core, const TabMove& request) {
  const ResolvedTabMove move = resolveTabMove(core, request);
  if (!move.ok) return ReorderResult::Unavailable;
  if (request.intoGroup) {
    setTabGroup(core, move.from, core.tabs.slots[move.to].groupId);
    core.services.window->refreshTabStrip();
    return ReorderResult::Moved;
  }
  // Read before the move, while both indexes still describe the old order.
  const bool movedActive = move.from == core.tabs.activeIndex;
  moveTabSlot(core, move.from, move.to);
  // When the pinned order cannot be saved, the reverse move restores the old order.
  if (core.tabs.slots[move.to].pinned && !writePinnedTabs(core)) {
    moveTabSlot(core, move.to, move.from);
    return ReorderResult::SaveFailed;
  }
  core.services.window->updateTabStrip(movedActive);
  return ReorderResult::Moved;
}

bool hasTabDropCommand(BrowserCore& core) {
  if (core.tabs.shuttingDown || core.tabs.count < 2) return false;
  return firstDropCommand(core).has_value();
}

bool runTabDropCommand(BrowserCore& core, const TabMove& request) {
  if (!resolveTabMove(core, request).ok) return false;
  auto drop = firstDropCommand(core);
  if (!drop || core.services.runs == nullptr) {
    showNoSorter(core);
    return false;
  }
  PluginSlot& slot = pluginSlot(core.host->table, drop->slot);
  if (slotIsBusy(slot)) {
    // A busy plug-in keeps one pending move, so a later drop replaces an earlier one. The result
    // is false although the request is kept.
    slot.pendingTabMove.move = request;
    slot.pendingTabMove.present = 1;
    return false;
  }
  // The lookup finds the tab, since resolveTabMove has just found the same id.
  const TabSlot& source = core.tabs.slots[*findTabIndex(core.tabs, request.draggedTabId)];
  if (core.services.runs->startTabMoveRun(drop->slot, drop->command, sourceContext(source), request)) {
    return true;
  }
  showNoSorter(core);
  return false;
}

void moveActiveTabStep(BrowserCore& core, bool forward) {
  TabTable& tabs = core.tabs;
  if (tabs.count < 2 || tabs.shuttingDown || !firstDropCommand(core)) return;
  const std::uint64_t active = tabs.activeIndex;
  // The step stops at both ends and does not wrap round; the test also keeps `active - 1` from
  // underflowing at 0.
  if (forward ? active + 1 >= tabs.count : active == 0) return;
  const std::uint64_t neighbour = forward ? active + 1 : active - 1;
  TabMove request{tabs.slots[active].tabId, tabs.slots[neighbour].tabId, static_cast<std::uint8_t>(forward ? 1 : 0),
                  0};
  runTabDropCommand(core, request);
}

}  // namespace vell
