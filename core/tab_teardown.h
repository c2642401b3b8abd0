// Tearing down a tab's view: the page tools bound to the tab end, the slot's
// per-page state resets and the view goes; a web content process that no
// other tab uses is watched until it has exited.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

struct BrowserCore;
struct TabSlot;

inline constexpr std::size_t kMaxWatchedProcesses = 128;

struct WatchedProcess {
  std::uint64_t handle;
  std::uint32_t pid;
};

struct WebProcessWatchList {
  WatchedProcess entries[kMaxWatchedProcesses];  // in the order added
  std::uint64_t count;
};

void destroyTabView(BrowserCore& core, TabSlot& tab);
// What the tab's page held ends once its view stops showing it (hidden after
// its web process ended, or destroyed): the page-source and article
// sessions, the blocked pop-up, the media controls, and the page's
// committed state, with a new navigation count.
void resetPageStateOfTab(BrowserCore& core, TabSlot& tab);
// True when the find bar was bound to the tab; it is unbound, and the
// caller hides the bar as its path asks.
bool unbindFindBarOfTab(BrowserCore& core, const TabSlot& tab);
// The plug-in API's page-source and article sessions bound to the tab end.
void endPageSessionsOfTab(BrowserCore& core, std::uint64_t tabId);
// A network capture of the tab (captured or showing the capture) ends and stops recording.
void stopNetworkCaptureForTab(BrowserCore& core, std::uint64_t tabId);

// The tick: drops exited processes, keeping the order of the others.
void removeExitedWebProcesses(BrowserCore& core);
// Shut-down: closes every handle.
void clearWebProcessWatchList(BrowserCore& core);

}  // namespace vell
