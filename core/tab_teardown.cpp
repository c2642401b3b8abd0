/*
 * destroyTabView drives a teardown: it ends what is tied to the tab id, empties the slot, and lets
 * the process behind the view enter core.watchList before the engine destroys the view. Each list
 * entry owns an open platform handle. removeExitedWebProcesses closes the handles of exited
 * processes on each pass, and clearWebProcessWatchList closes whatever is left.
 */
#include "core/tab_teardown.h"

#include <cstring>

#include "core/browser_core.h"
#include "pluginhost/plugin_manager.h"
#include "profile/site_rules.h"

namespace vell {
namespace {

bool isWatched(const WebProcessWatchList& list, std::uint32_t pid) {
  for (std::uint64_t i = 0; i < list.count; ++i) {
    if (list.entries[i].pid == pid) return true;
  }
  return false;
}

bool anotherTabUsesProcess(BrowserCore& core, const TabSlot& tab, std::uint32_t pid) {
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& other = core.tabs.slots[i];
    if (&other == &tab || other.view == nullptr) continue;
    if (core.services.engine->webProcessId(other.view) == pid) return true;
  }
  return false;
}

void watchProcessOfView(BrowserCore& core, const TabSlot& tab, EngineView* view) {
  std::uint32_t pid = core.services.engine->webProcessId(view);
  WebProcessWatchList& list = core.watchList;
  // With no process id there is nothing to wait for, and when the list is full the process simply
  // goes unwatched.
  if (pid == 0 || list.count >= kMaxWatchedProcesses) return;
  // Of two tabs sharing a process, the first to close adds nothing and the second adds the entry.
  // The isWatched test keeps one pid from holding two handles.
  if (anotherTabUsesProcess(core, tab, pid) || isWatched(list, pid)) return;
  std::uint64_t handle = core.services.platform->openProcessForWait(pid);
  if (handle == 0) return;
  list.entries[list.count++] = WatchedProcess{handle, pid};
}

}  // namespace

void destroyTabView(BrowserCore& core, TabSlot& tab) {
  if (core.host != nullptr) endShortcutCaptureOfTab(*core.host, tab.tabId);
  stopNetworkCaptureForTab(core, tab.tabId);
  endInspectionOfTab(core.siteData, tab.tabId);
  resetPageStateOfTab(core, tab);
  if (unbindFindBarOfTab(core, tab)) {
    core.services.window->hideFindBar();
    if (tab.view != nullptr) core.services.engine->hideFindResults(tab.view);
  }
  if (tab.view == nullptr) return;
  EngineView* view = tab.view;
  // The slot lets go of the view first; the local pointer keeps it for the two calls below.
  tab.view = nullptr;
  tab.finished = 0;
  tab.hasVisitId = 0;
  tab.visitId = 0;
  // The process id is read from the view, so this must come before destroyWebView. During
  // shut-down no new handle is opened.
  if (!core.tabs.shuttingDown) watchProcessOfView(core, tab, view);
  core.services.engine->destroyWebView(view);
}

void resetPageStateOfTab(BrowserCore& core, TabSlot& tab) {
  endPageSessionsOfTab(core, tab.tabId);
  clearBlockedPopupOfTab(core.profileTables.siteRules, tab.tabId);
  tab.mediaControl = {};
  tab.committed = 0;
  tab.navigationCounter += 1;
}

bool unbindFindBarOfTab(BrowserCore& core, const TabSlot& tab) {
  // A findTab of 0 means the bar is unbound, so it must not match a tab id of 0.
  if (core.findBar.findTab == 0 || core.findBar.findTab != tab.tabId) return false;
  core.findBar = {};
  return true;
}

void endPageSessionsOfTab(BrowserCore& core, std::uint64_t tabId) {
  if (tabId != 0 && core.pageToolEvents != nullptr) core.pageToolEvents->endPageSessions(tabId);
}

void stopNetworkCaptureForTab(BrowserCore& core, std::uint64_t tabId) {
  if (tabId != 0 && core.pageToolEvents != nullptr) core.pageToolEvents->endCapture(tabId);
}

void removeExitedWebProcesses(BrowserCore& core) {
  WebProcessWatchList& list = core.watchList;
  // Compacts in place: kept never passes i, so no unread entry is overwritten. If B of A, B, C has
  // exited, C moves to index 1 and count becomes 2.
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < list.count; ++i) {
    WatchedProcess entry = list.entries[i];
    if (core.services.platform->hasProcessExited(entry.handle)) {
      core.services.platform->closeProcessHandle(entry.handle);
    } else {
      list.entries[kept++] = entry;
    }
  }
  list.count = kept;
}

void clearWebProcessWatchList(BrowserCore& core) {
  for (std::uint64_t i = 0; i < core.watchList.count; ++i) {
    core.services.platform->closeProcessHandle(core.watchList.entries[i].handle);
  }
  core.watchList.count = 0;
}

}  // namespace vell
