/*
 * Lists the tabs as plain strip rows and gives fixed answers for selection, grouping, moving,
 * muting and the element picker. Those functions change no browser state; only selectedTabTotal
 * reads any.
 */
#include "core/tab_operation_stand_ins.h"

#include "core/browser_core.h"

namespace vell {

std::uint64_t buildTabListRows(BrowserCore& core, TabStripRow* rows, std::uint64_t capacity, std::uint64_t& activeRow) {
  // Set first, so it is defined when no rows come back or the active tab lies beyond the capacity:
  // 5 tabs, active 4 and capacity 3 give 3 rows and activeRow 0.
  activeRow = 0;
  if (core.tabs.shuttingDown || core.tabs.count == 0 || capacity == 0) return 0;
  std::uint64_t count = 0;
  for (std::uint64_t index = 0; index < core.tabs.count && count < capacity; ++index) {
    const bool active = index == core.tabs.activeIndex;
    rows[count] = TabStripRow{index, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(active ? 1 : 0)};
    if (active) activeRow = count;
    ++count;
  }
  return count;
}

std::uint64_t selectedTabTotal(const BrowserCore& core) { return core.selection.selectedCount; }
bool clearTabSelection(BrowserCore&) { return false; }
bool selectTabRange(BrowserCore&, std::uint64_t, bool) { return false; }
bool hasTabDropCommand(BrowserCore&) { return false; }
bool checkTabMove(BrowserCore&, const TabMove&) { return false; }
void runTabDropCommand(BrowserCore&, const TabMove&) {}
void toggleGroupCollapsed(BrowserCore&, std::int32_t) {}
void moveActiveTabStep(BrowserCore&, bool) {}
bool stopElementPicker(BrowserCore&) { return false; }
std::uint32_t selectionAudioState(BrowserCore&) { return 2; }
std::size_t listTabGroupsForMenu(BrowserCore&, GroupMenuEntry*, std::size_t, bool& canMoveIn, bool& canMoveOut) {
  // Both flags are written although no group is listed, so the caller does not read unset values;
  // the entries stay untouched.
  canMoveIn = false;
  canMoveOut = false;
  return 0;
}
void sendMuteSelection(BrowserCore&, std::uint64_t, bool) {}
void requestGroupCreate(BrowserCore&, std::uint64_t, std::uint32_t, std::int32_t) {}

}  // namespace vell
