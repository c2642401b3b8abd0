/*
 * Engine callbacks enter through handleViewEvent, which finds the tab by id, runs the handler for
 * the event's kind, then refreshes the content status or the tab strip. A load normally passes
 * through onStarted, onCommitted and onFinished, while onFailed and onProcessEnded decide what
 * stays on screen when it breaks off. The handlers communicate through the tab slot: state,
 * finished, hasContent and similar fields written by one event steer the next. syncTitleAndUrl
 * pulls address and title from the view, and the visit id kept by recordVisitForTab lets a later
 * title rename that visit.
 */
#include "core/tab_events.h"

#include <cstring>

#include "common/text.h"
#include "core/browser_core.h"
#include "core/content_status.h"
#include "core/pinned_tabs.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "pluginhost/plugin_host.h"
#include "profile/address.h"
#include "profile/site_rules.h"

namespace vell {
namespace {

constexpr std::string_view kDownloadToastTitle = "下载";

bool providerUsable(const BrowserCore& core, Permission permission) {
  return core.host != nullptr && hasActivePermission(core.host->table, permission);
}

// The comparison is by address, so tab must be a reference into core.tabs.slots; a copy would not
// count as active.
bool isActiveTab(const BrowserCore& core, const TabSlot& tab) {
  return core.tabs.count > 0 && &core.tabs.slots[core.tabs.activeIndex] == &tab;
}

// History takes titles below 512 bytes of whole characters only: a longer
// one is cut at a character boundary rather than losing the visit.
std::string_view historyTitle(std::string_view title) {
  // Invalid UTF-8 gives an empty title: recordVisitForTab still passes the visit on, while
  // syncTitleAndUrl skips the rename.
  if (!isValidUtf8(title)) return {};
  // For example, 600 bytes of three-byte characters are cut to 510, since 511 would split the
  // 171st character.
  return title.substr(0, utf8PrefixLength(title, 511));
}

void recordVisitForTab(BrowserCore& core, TabSlot& tab) {
  if (!providerUsable(core, Permission::HistoryManage)) return;
  auto id = core.services.profile->recordVisit(slotUrl(tab), historyTitle(slotTitle(tab)),
                                               core.services.platform->unixTimeMs());
  // A visit that was not recorded clears both fields, so no later title is sent to an older visit.
  tab.hasVisitId = id ? 1 : 0;
  tab.visitId = id ? *id : 0;
}

void endSiteInspectionOfTab(BrowserCore& core, const TabSlot& tab) {
  endInspectionOfTab(core.siteData, tab.tabId);
}

void releasePageBuffers(BrowserCore& core, const TabSlot& tab) {
  if (core.pageToolEvents != nullptr) core.pageToolEvents->releaseBuffers(tab.tabId);
}

void applySiteMute(BrowserCore& core, TabSlot& tab) {
  if (tab.view != nullptr) core.services.profile->applySiteMuteToView(tab.view, tab.internalPage != 0);
}

void onStarted(BrowserCore& core, TabSlot& tab) {
  endSiteInspectionOfTab(core, tab);
  releasePageBuffers(core, tab);
  clearBlockedPopupOfTab(core.profileTables.siteRules, tab.tabId);
  tab.mediaControl = {};
  // hasContent is left alone here: it tells onFailed that an earlier document is still there to
  // show.
  tab.committed = 0;
  tab.navigationCounter += 1;
  if (core.findBar.findTab == tab.tabId) closeFindBar(core, true);
  tab.loading = 1;
  tab.finished = 0;
  // Forget the previous page's visit now; a title arriving during the new load would otherwise
  // rename it.
  tab.hasVisitId = 0;
  tab.visitId = 0;
}

void onCommitted(BrowserCore& core, TabSlot& tab) {
  // A failure hid the view of a tab without content. The engine reports a
  // load that a newer one replaced in the same view as failed (a market page
  // given the catalog's new state while its first page loads, an address
  // typed again at once), so a commit can follow the failure: the active tab
  // then shows its view again.
  const bool hiddenByFailure = tab.state == TabState::Failed;
  releasePageBuffers(core, tab);
  tab.committed = 1;
  tab.inputSeen = 0;
  tab.hasContent = 1;
  tab.restoreDeadlineMs = 0;
  // hiddenByFailure has to be read before this line overwrites Failed.
  tab.state = TabState::Live;
  syncTitleAndUrl(core, tab);
  if (tab.view == nullptr) return;
  if (hiddenByFailure && isActiveTab(core, tab)) core.services.engine->showWebView(tab.view, true);
  applySiteMute(core, tab);
  if (isPrivateWindow(core)) return;
  char committed[kUrlCapacity];
  // Zoom is set even when nothing is stored, so a view going from a site at 150 percent to one
  // without an entry gets 100 and does not keep 150.
  std::uint32_t percent = 100;
  // The address is asked from the engine because tab.url is not updated for internal pages or
  // about:blank.
  if (core.services.engine->copyCommittedUrl(tab.view, committed)) {
    if (auto site = checkReopenAddress(fieldText(committed))) {
      std::uint32_t stored = core.services.profile->zoomPercentForOrigin(*site);
      if (stored != 0) percent = stored;
    }
  }
  core.services.engine->setZoomPercent(tab.view, percent);
}

void onFinished(BrowserCore& core, TabSlot& tab) {
  tab.loading = 0;
  tab.finished = 1;
  tab.state = TabState::Live;
  tab.restoreDeadlineMs = 0;
  syncTitleAndUrl(core, tab);
  // Internal pages stop here, with no visit, snapshot or user scripts, and a skipHistoryOnce that
  // was set stays set.
  if (tab.internalPage) return;
  if (!tab.skipHistoryOnce) recordVisitForTab(core, tab);
  tab.skipHistoryOnce = 0;
  takeSessionSnapshot(core, tab);
  if (tab.view != nullptr) core.services.profile->runUserScriptsAtFinish(tab.view);
}

void onFailed(BrowserCore& core, TabSlot& tab, std::string_view error) {
  core.selfTestHooks->onNavigationFailed(tab, error);
  if (isActiveTab(core, tab)) copyValidText(core.statusLine, kStatusLineCapacity, error);
  tab.loading = 0;
  tab.finished = tab.hasContent;
  if (tab.hasContent) applySiteMute(core, tab);
  // A crashed tab stays Crashed when its broken load is afterwards reported as failed.
  if (tab.state == TabState::Crashed) return;
  // A failed restore keeps its state and gets deadline 1, distinct from the 0 that a commit or
  // finish writes.
  if (tab.state == TabState::Restoring) {
    tab.restoreDeadlineMs = 1;
    return;
  }
  // A load that ends before its commit (a link that became a download, a
  // refused address) leaves the previous document showing and usable.
  if (tab.hasContent) tab.committed = 1;
  // An empty tab whose load turned into a download is not marked Failed, provided DownloadStarted
  // was counted before this event.
  if (!tab.hasContent && tab.downloadsRunning == 0) {
    tab.state = TabState::Failed;
    if (tab.view != nullptr) core.services.engine->showWebView(tab.view, false);
  }
}

void onProcessEnded(BrowserCore& core, TabSlot& tab, std::string_view reason) {
  stopNetworkCaptureForTab(core, tab.tabId);
  endSiteSessionForTab(core.siteData, tab.tabId);
  resetPageStateOfTab(core, tab);
  // Focus moves to the address box only if the find bar belonged to this tab and hideFindBar
  // returned true; the order of the && leaves another tab's bar alone.
  if (unbindFindBarOfTab(core, tab) && core.services.window->hideFindBar()) core.services.window->focusAddressBox();
  tab.state = TabState::Crashed;
  tab.loading = 0;
  tab.finished = 0;
  if (tab.view != nullptr) core.services.engine->showWebView(tab.view, false);
  core.selfTestHooks->onProcessEnded(tab, reason);
}

void onDownloadEnded(BrowserCore& core, TabSlot& tab, const char* notice) {
  // The count drops before the toast conditions are tested, because onFailed relies on it; it
  // stops at 0 instead of wrapping.
  if (tab.downloadsRunning > 0) tab.downloadsRunning -= 1;
  if (notice == nullptr || !isActiveTab(core, tab) || core.selfTestHooks->isRunning()) return;
  // The toast is a fallback: while DownloadsManage is active in the plug-in host, none is shown.
  if (providerUsable(core, Permission::DownloadsManage)) return;
  core.services.window->showToast(kDownloadToastTitle, notice);
}

void onNewTabRequested(BrowserCore& core, const char* address) {
  // One address can be parked at a time: a second request made before the first is taken is
  // dropped, not queued.
  if (address == nullptr || core.parkedNewTabAddress[0] != '\0') return;
  copyValidText(core.parkedNewTabAddress, 4096, address, std::strlen(address));
}

void onSameDocument(BrowserCore& core, TabSlot& tab) {
  endSiteInspectionOfTab(core, tab);
  releasePageBuffers(core, tab);
  tab.navigationCounter += 1;
  syncTitleAndUrl(core, tab);
  // skipHistoryOnce is tested but not cleared, so it still covers the next onFinished.
  if (!tab.internalPage && !tab.skipHistoryOnce) recordVisitForTab(core, tab);
}

// TitleChanged is not among these kinds, so a new title alone schedules no save of the pinned
// tabs.
bool schedulesPinnedSave(std::int32_t kind) {
  return kind == static_cast<std::int32_t>(TabEventKind::NavigationCommitted) ||
         kind == static_cast<std::int32_t>(TabEventKind::NavigationFinished) ||
         kind == static_cast<std::int32_t>(TabEventKind::NonGetNavigation) ||
         kind == static_cast<std::int32_t>(TabEventKind::SameDocumentNavigation);
}

}  // namespace

void syncTitleAndUrl(BrowserCore& core, TabSlot& tab) {
  if (tab.view == nullptr) return;
  ViewTitleAndUrl taken{};
  core.services.engine->copyTitleAndUrl(tab.view, taken);
  std::string_view url = fieldText(taken.url);
  // An empty address or about:blank leaves the last real address in the slot.
  if (!tab.internalPage && !url.empty() && url != "about:blank") copyValidText(tab.url, kUrlCapacity, url);
  std::string_view title = fieldText(taken.title);
  // An unchanged title ends the sync here, so repeated events cause no further renames.
  if (title.empty() || title == slotTitle(tab)) return;
  copyValidText(tab.title, kTitleCapacity, title);
  if (!tab.hasVisitId || !providerUsable(core, Permission::HistoryManage)) return;
  std::string_view renamed = historyTitle(title);
  if (renamed.empty()) return;
  core.services.profile->renameVisit(tab.visitId, slotUrl(tab), renamed);
}

void handleViewEvent(BrowserCore& core, std::int32_t kind, std::uint64_t tabId, const char* text) {
  if (core.tabs.shuttingDown) return;
  auto index = findTabIndex(core.tabs, tabId);
  // An event whose tab is no longer in the table is dropped.
  if (!index) return;
  TabSlot& tab = core.tabs.slots[*index];
  switch (static_cast<TabEventKind>(kind)) {
    case TabEventKind::NavigationStarted: onStarted(core, tab); break;
    case TabEventKind::NavigationCommitted: onCommitted(core, tab); break;
    case TabEventKind::NavigationFinished: onFinished(core, tab); break;
    case TabEventKind::NavigationFailed: onFailed(core, tab, cStringView(text)); break;
    case TabEventKind::TitleChanged: syncTitleAndUrl(core, tab); break;
    case TabEventKind::WebProcessTerminated: onProcessEnded(core, tab, cStringView(text)); break;
    case TabEventKind::NonGetNavigation:
      tab.nonGet = 1;
      releaseTabSnapshot(core, tab);
      break;
    case TabEventKind::DownloadStarted: tab.downloadsRunning += 1; break;
    case TabEventKind::DownloadEnded: onDownloadEnded(core, tab, text); break;
    case TabEventKind::OpenInNewTab: onNewTabRequested(core, text); break;
    case TabEventKind::FirstPaint: core.selfTestHooks->onFirstPaint(tab, text); break;
    case TabEventKind::SameDocumentNavigation: onSameDocument(core, tab); break;
    default: break;
  }
  // While a save is pending, further events such as the finish after a commit do not schedule
  // another.
  if (tab.pinned && !core.tabs.pinnedSavePending && schedulesPinnedSave(kind)) schedulePinnedSave(core);
  if (isActiveTab(core, tab)) {
    refreshContentStatus(core, false);
  } else {
    core.services.window->refreshTabStrip();
  }
}

}  // namespace vell
