// STAND-INS until the tab operations are built (selection, moves, groups,
// page tools, tab list rows): the least the window chrome needs. No
// selection, group operation or tab-drop command exists yet, and the tab
// list has one row per tab. Delete this file when the real ones land.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/plugin_run.h"
#include "core/chrome/chrome_paint_input.h"

namespace vell {

struct BrowserCore;

// Rows of the vertical tab list; the index of the active tab's row in `activeRow`.
std::uint64_t buildTabListRows(BrowserCore& core, TabStripRow* rows, std::uint64_t capacity, std::uint64_t& activeRow);
std::uint64_t selectedTabTotal(const BrowserCore& core);
// True when a selection was cleared.
bool clearTabSelection(BrowserCore& core);
// True when the click changed the selection.
bool selectTabRange(BrowserCore& core, std::uint64_t tabIndex, bool extend);
bool hasTabDropCommand(BrowserCore& core);
bool checkTabMove(BrowserCore& core, const TabMove& move);
// Moves the dragged tab through the plug-in command that accepts dropped tabs.
void runTabDropCommand(BrowserCore& core, const TabMove& move);
void toggleGroupCollapsed(BrowserCore& core, std::int32_t groupId);
void moveActiveTabStep(BrowserCore& core, bool down);
// True when the active tab's element picker was running and is stopped.
bool stopElementPicker(BrowserCore& core);

// The selection menu's questions and requests.
// 1 all selected tabs play unmuted (offer mute), 0 all muted (offer unmute), else mixed.
std::uint32_t selectionAudioState(BrowserCore& core);
struct GroupMenuEntry {
  std::int32_t groupId;
  std::uint32_t memberCount;
  char name[98];
};
std::size_t listTabGroupsForMenu(BrowserCore& core, GroupMenuEntry* out, std::size_t capacity, bool& canMoveIn,
                                 bool& canMoveOut);
void sendMuteSelection(BrowserCore& core, std::uint64_t generation, bool mute);
void requestGroupCreate(BrowserCore& core, std::uint64_t generation, std::uint32_t kind, std::int32_t groupId);

}  // namespace vell
