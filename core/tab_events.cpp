#include "core/tab_events.h"

#include <cstdio>
#include <cstring>

#include "common/display_text.h"
#include "common/text.h"
#include "core/browser_core.h"
#include "core/content_status.h"
#include "core/pinned_tabs.h"
#include "core/self_test.h"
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
constexpr std::size_t kSelfTestLineCapacity = 4096;

bool providerUsable(const BrowserCore& core, Permission permission) {
  return core.host != nullptr && hasActivePermission(core.host->table, permission);
}

bool isActiveTab(const BrowserCore& core, const TabSlot& tab) {
  return core.tabs.count > 0 && &core.tabs.slots[core.tabs.activeIndex] == &tab;
}

std::string_view borrowed(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

// History takes titles below 512 bytes of whole characters only: a longer
// one is cut at a character boundary rather than losing the visit.
std::string_view historyTitle(std::string_view title) {
  if (!isValidUtf8(title)) return {};
  return title.substr(0, utf8PrefixLength(title, 511));
}

void recordVisitForTab(BrowserCore& core, TabSlot& tab) {
  if (!providerUsable(core, Permission::HistoryManage)) return;
  auto id = core.services.profile->recordVisit(slotUrl(tab), historyTitle(slotTitle(tab)),
                                               core.services.platform->unixTimeMs());
  tab.hasVisitId = id ? 1 : 0;
  tab.visitId = id ? *id : 0;
}

void endSiteInspectionOfTab(BrowserCore& core, const TabSlot& tab) {
  endInspectionOfTab(core.siteData, tab.tabId);
}

void releasePageBuffers(BrowserCore& core, const TabSlot& tab) {
  releasePageSourceBuffer(core.pageSessions, tab.tabId);
  releaseArticleBuffer(core.pageSessions, tab.tabId);
}

void applySiteMute(BrowserCore& core, TabSlot& tab) {
  if (tab.view != nullptr) core.services.profile->applySiteMuteToView(tab.view, tab.internalPage != 0);
}

void onStarted(BrowserCore& core, TabSlot& tab) {
  endSiteInspectionOfTab(core, tab);
  releasePageBuffers(core, tab);
  clearBlockedPopupOfTab(tab.tabId);
  tab.mediaControl = {};
  tab.committed = 0;
  tab.navigationCounter += 1;
  if (core.findBar.tabId == tab.tabId) closeFindBar(core, true);
  tab.loading = 1;
  tab.finished = 0;
  tab.hasVisitId = 0;
  tab.visitId = 0;
}

void onCommitted(BrowserCore& core, TabSlot& tab) {
  releasePageBuffers(core, tab);
  tab.committed = 1;
  tab.inputSeen = 0;
  tab.hasContent = 1;
  tab.restoreDeadlineMs = 0;
  tab.state = TabState::Live;
  syncTitleAndUrl(core, tab);
  if (tab.view == nullptr) return;
  applySiteMute(core, tab);
  if (isPrivateWindow(core)) return;
  char committed[kUrlCapacity];
  std::uint32_t percent = 100;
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
  if (tab.internalPage) return;
  if (!tab.skipHistoryOnce) recordVisitForTab(core, tab);
  tab.skipHistoryOnce = 0;
  takeSessionSnapshot(core, tab);
  if (tab.view != nullptr) core.services.profile->runUserScriptsAtFinish(tab.view);
}

void onFailed(BrowserCore& core, TabSlot& tab, std::string_view error) {
  if (selfTestRuns(core.selfTest)) noteSelfTestNavigationError(core, error);
  if (selfTestRuns(core.selfTest) && tab.tabId == 1) {
    writeNavigationFailureLine(core, smokeStageName(core.selfTest.stage), tabStateWord(tab.state), error);
  }
  if (isActiveTab(core, tab)) copyValidText(core.statusLine, kStatusLineCapacity, error);
  tab.loading = 0;
  tab.finished = tab.hasContent;
  if (tab.hasContent) applySiteMute(core, tab);
  if (tab.state == TabState::Crashed) return;
  if (tab.state == TabState::Restoring) {
    tab.restoreDeadlineMs = 1;
    return;
  }
  // A load that ends before its commit (a link that became a download, a
  // refused address) leaves the previous document showing and usable.
  if (tab.hasContent) tab.committed = 1;
  if (!tab.hasContent && tab.downloadsRunning == 0) {
    tab.state = TabState::Failed;
    if (tab.view != nullptr) core.services.engine->showWebView(tab.view, false);
  }
}

void onProcessEnded(BrowserCore& core, TabSlot& tab, std::string_view reason) {
  stopNetworkCaptureForTab(core, tab.tabId);
  endSiteSessionForTab(core.siteData, tab.tabId);
  endPageSourceSession(core.pageSessions, tab.tabId);
  endArticleSession(core.pageSessions, tab.tabId);
  clearBlockedPopupOfTab(tab.tabId);
  if (core.siteData.requestTabId == tab.tabId) core.siteData.requestTabId = 0;
  tab.mediaControl = {};
  tab.committed = 0;
  tab.navigationCounter += 1;
  if (core.findBar.tabId == tab.tabId) {
    core.findBar.tabId = 0;
    core.findBar.searchText.clear();
    if (core.services.window->hideFindBar()) core.services.window->focusAddressBox();
  }
  tab.state = TabState::Crashed;
  tab.loading = 0;
  tab.finished = 0;
  if (tab.view != nullptr) core.services.engine->showWebView(tab.view, false);
  if (selfTestRuns(core.selfTest)) {
    writeProcessEndedLine(core, tab.tabId);
    writeProcessEndReasonLine(core, reason, smokeStageName(core.selfTest.stage));
  }
}

void onDownloadEnded(BrowserCore& core, TabSlot& tab, const char* notice) {
  if (tab.downloadsRunning > 0) tab.downloadsRunning -= 1;
  if (notice == nullptr || !isActiveTab(core, tab) || selfTestRuns(core.selfTest)) return;
  if (providerUsable(core, Permission::DownloadsManage)) return;
  core.services.window->showToast(kDownloadToastTitle, notice);
}

void onNewTabRequested(BrowserCore& core, const char* address) {
  if (address == nullptr || core.parkedNewTabAddress[0] != '\0') return;
  copyValidText(core.parkedNewTabAddress, 4096, address, std::strlen(address));
}

void onFirstPaint(BrowserCore& core, TabSlot& tab, const char* signal) {
  SelfTestState& test = core.selfTest;
  if (!isActiveTab(core, tab) || !selfTestRuns(test) || test.firstPaintSeen) return;
  test.firstPaintSeen = 1;
  if (test.stage == SmokeStage::First) {
    writeFirstPaintLine(core, coreNowMs(core) - test.startMs, signal != nullptr ? signal : "unknown");
  }
  if (test.stage == SmokeStage::Warm && test.warmSampleCount < kWarmSwitchSamples) {
    std::uint64_t now = core.services.platform->monotonicMicros();
    test.warmSamples[test.warmSampleCount++] = now > test.warmSwitchStartMicros ? now - test.warmSwitchStartMicros : 0;
  }
}

void onSameDocument(BrowserCore& core, TabSlot& tab) {
  endSiteInspectionOfTab(core, tab);
  releasePageBuffers(core, tab);
  tab.navigationCounter += 1;
  syncTitleAndUrl(core, tab);
  if (!tab.internalPage && !tab.skipHistoryOnce) recordVisitForTab(core, tab);
}

bool schedulesPinnedSave(std::int32_t kind) {
  return kind == static_cast<std::int32_t>(TabEventKind::NavigationCommitted) ||
         kind == static_cast<std::int32_t>(TabEventKind::NavigationFinished) ||
         kind == static_cast<std::int32_t>(TabEventKind::NonGetNavigation) ||
         kind == static_cast<std::int32_t>(TabEventKind::SameDocumentNavigation);
}

void appendFormatted(BrowserCore& core, const char* format, std::string_view a, std::string_view b,
                     std::string_view c) {
  char line[kSelfTestLineCapacity];
  int length = std::snprintf(line, sizeof line, format, static_cast<int>(a.size()), a.data(),
                             static_cast<int>(b.size()), b.data(), static_cast<int>(c.size()), c.data());
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof line) return;
  appendSelfTestLine(core, std::string_view(line, static_cast<std::size_t>(length)));
}

}  // namespace

void appendSelfTestLine(BrowserCore& core, std::string_view line) {
  if (core.selfTest.reportPath.empty() || line.size() >= kSelfTestLineCapacity) return;
  core.services.platform->appendLine(core.selfTest.reportPath.c_str(), line);
}

void writeFirstPaintLine(BrowserCore& core, std::uint64_t milliseconds, std::string_view signal) {
  char number[24];
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(milliseconds));
  appendFormatted(core, "first_page_paint_ms=%.*s signal=%.*s%.*s\n", number, signal, "");
}

void writeProcessEndReasonLine(BrowserCore& core, std::string_view reason, std::string_view stage) {
  appendFormatted(core, "process_termination_reason=%.*s stage=%.*s%.*s\n", reason, stage, "");
}

void writeProcessEndedLine(BrowserCore& core, std::uint64_t tabId) {
  char line[64];
  std::snprintf(line, sizeof line, "process_terminated tab=%llu\n", static_cast<unsigned long long>(tabId));
  appendSelfTestLine(core, line);
}

void writeNavigationFailureLine(BrowserCore& core, std::string_view stage, std::string_view stateWord,
                                std::string_view detail) {
  // The detail is the engine's or the page's text: a line feed in it would
  // forge report lines of its own.
  char line[kSelfTestLineCapacity];
  std::size_t length = 0;
  if (appendPlainText(line, sizeof line, length, "navigation_failure stage=") &&
      appendPlainText(line, sizeof line, length, stage) && appendPlainText(line, sizeof line, length, " phase=") &&
      appendPlainText(line, sizeof line, length, stateWord) && appendPlainText(line, sizeof line, length, " detail=") &&
      appendDisplayText(line, sizeof line, length, detail) && appendPlainText(line, sizeof line, length, "\n")) {
    appendSelfTestLine(core, std::string_view(line, length));
  }
}

void syncTitleAndUrl(BrowserCore& core, TabSlot& tab) {
  if (tab.view == nullptr) return;
  ViewTitleAndUrl taken{};
  core.services.engine->copyTitleAndUrl(tab.view, taken);
  std::string_view url = fieldText(taken.url);
  if (!tab.internalPage && !url.empty() && url != "about:blank") copyValidText(tab.url, kUrlCapacity, url);
  std::string_view title = fieldText(taken.title);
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
  if (!index) return;
  TabSlot& tab = core.tabs.slots[*index];
  switch (static_cast<TabEventKind>(kind)) {
    case TabEventKind::NavigationStarted: onStarted(core, tab); break;
    case TabEventKind::NavigationCommitted: onCommitted(core, tab); break;
    case TabEventKind::NavigationFinished: onFinished(core, tab); break;
    case TabEventKind::NavigationFailed: onFailed(core, tab, borrowed(text)); break;
    case TabEventKind::TitleChanged: syncTitleAndUrl(core, tab); break;
    case TabEventKind::WebProcessTerminated: onProcessEnded(core, tab, borrowed(text)); break;
    case TabEventKind::NonGetNavigation:
      tab.nonGet = 1;
      releaseTabSnapshot(core, tab);
      break;
    case TabEventKind::DownloadStarted: tab.downloadsRunning += 1; break;
    case TabEventKind::DownloadEnded: onDownloadEnded(core, tab, text); break;
    case TabEventKind::OpenInNewTab: onNewTabRequested(core, text); break;
    case TabEventKind::FirstPaint: onFirstPaint(core, tab, text); break;
    case TabEventKind::SameDocumentNavigation: onSameDocument(core, tab); break;
    default: break;
  }
  if (tab.pinned && !core.tabs.pinnedSavePending && schedulesPinnedSave(kind)) schedulePinnedSave(core);
  if (isActiveTab(core, tab)) {
    refreshContentStatus(core, false);
  } else {
    core.services.window->refreshTabStrip();
  }
}

}  // namespace vell
