// The multi-selection of tabs: how many tabs are selected, the anchor of a
// range and a generation that grows whenever the selection ends, and the
// operations on it: selecting, closing and muting the selected tabs.
#pragma once

#include <cstdint>

namespace vell {

struct BrowserCore;
struct TabSlot;

struct TabSelection {
  std::uint64_t selectedCount;
  std::uint64_t anchorTabId;
  std::uint64_t generation;
};

// What a close operation did: tabs closed, and tabs left open because they
// were not closable unattended.
struct CloseCounters {
  std::uint32_t closed;
  std::uint32_t kept;
};

// Ctrl-click (`extend` false) toggles a tab, Shift-click selects a range;
// false when nothing was done.
bool selectTabRange(BrowserCore& core, std::uint64_t index, bool extend);
// False when there was no selection.
bool clearTabSelection(BrowserCore& core);
std::uint64_t selectedTabTotal(const BrowserCore& core);
// 1 the selection can be muted, 0 unmuted, -1 neither.
std::int32_t selectionAudioState(const BrowserCore& core);
// False for a stale or zero generation or without the tab manager.
bool closeSelectedTabs(BrowserCore& core, std::uint64_t generation, CloseCounters& counters);
// The other tabs, or (`below`) the tabs after the given one.
bool collectOtherTabs(BrowserCore& core, std::uint64_t tabId, bool below, CloseCounters& counters);
// The number of tabs changed; -1 for a stale or zero generation.
std::int32_t muteTabSelection(BrowserCore& core, std::uint64_t generation, bool mute);
// Hands the selection mute to the tab tools, which answer through muteTabSelection.
void sendMuteSelection(BrowserCore& core, std::uint64_t generation, bool mute);

// Not pinned, not waiting, nothing the user would lose, no media playing.
bool isClosableUnattended(BrowserCore& core, const TabSlot& tab);
// Closes the marked tabs (one byte per index of the first `count`) that
// are still closable unattended; the active tab goes last, so closing it
// never brings forward a neighbour that is itself about to close.
void closeMarkedTabs(BrowserCore& core, const std::uint8_t* marks, std::uint64_t count, CloseCounters& counters);

}  // namespace vell
