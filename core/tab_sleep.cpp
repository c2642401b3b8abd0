/*
 * Decides whether a tab may lose its view, takes the view away and later brings the page back.
 * sleepTab saves a session snapshot, destroys the view and leaves the slot Dormant; restoreTab
 * creates a new view from that snapshot, or loads the stored address when that fails. Under memory
 * pressure, or with several watched processes, mustWaitForProcess can postpone a restore by
 * recording a wait in the slot, and the restore then has to be tried again. `core.sleeping` holds
 * the deadlines and counters these steps share.
 */
#include "core/tab_sleep.h"

#include <limits>

#include "core/browser_core.h"
#include "core/tab_loading.h"
#include "core/tab_teardown.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::uint64_t kRestoreTimeoutMs = 8000;
constexpr std::uint64_t kAfterMeasurementDelayMs = 500;
constexpr std::uint64_t kEvictionGapMs = 150;
constexpr std::uint64_t kEvictionGapUnderPressureMs = 350;
constexpr std::uint64_t kProcessWaitLimitMs = 5000;

bool isSiteInspectionSubject(const BrowserCore& core, const TabSlot& tab) {
  const std::uint64_t activeTabId = core.tabs.count == 0 ? 0 : core.tabs.slots[core.tabs.activeIndex].tabId;
  // The qualified name reaches the three-argument function outside this unnamed namespace, not
  // this helper.
  return vell::isSiteInspectionSubject(core.siteData, tab.tabId, activeTabId);
}

}  // namespace

// The first matching reason wins, so a loading tab with typed input reports Input, not Loading.
// The closing code relies on Loading coming after the other activity checks. The active tab gets
// no special treatment here; callers must exclude it themselves, as countTabViews does.
std::optional<SleepProtection> tabSleepEligibility(BrowserCore& core, const TabSlot& tab) {
  if (isSiteInspectionSubject(core, tab)) return SleepProtection::SiteInspection;
  if (tab.view != nullptr && core.services.engine->hasDeveloperToolsOpen(tab.view)) {
    return SleepProtection::DeveloperTools;
  }
  if (tab.downloadsRunning != 0) return SleepProtection::Download;
  if (tab.mediaPlaying) return SleepProtection::Media;
  if (tab.nonGet) return SleepProtection::NonGet;
  if (tab.inputSeen) return SleepProtection::Input;
  if (tab.loading || !tab.finished) return SleepProtection::Loading;
  if (!isHttpAddress(slotUrl(tab))) return SleepProtection::Internal;
  return std::nullopt;
}

TabViewCounts countTabViews(BrowserCore& core) {
  TabViewCounts counts{};
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    if (tab.state == TabState::Dormant) counts.dormant += 1;
    if (tab.view == nullptr) continue;
    counts.withView += 1;
    // A returned protection makes the condition true, so this counts tabs with a view that are
    // active or have a reason to stay.
    if (i == core.tabs.activeIndex || tabSleepEligibility(core, tab)) counts.keptAwake += 1;
  }
  return counts;
}

std::uint64_t sampleProcessMemory(BrowserCore& core, ProcessMemoryList& list) {
  list.count = core.services.platform->walkProcessTree(list.entries, kProcessSampleCapacity);
  if (list.count > kProcessSampleCapacity) list.count = kProcessSampleCapacity;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < list.count; ++i) {
    std::uint32_t pid = list.entries[i].pid;
    if (pid == 0) continue;
    bool seen = false;
    // A process listed twice counts once, with the bytes of its first entry: pids 10, 12, 10 add
    // two values.
    for (std::size_t j = 0; j < i && !seen; ++j) seen = list.entries[j].pid == pid;
    if (seen) continue;
    std::uint64_t bytes = list.entries[i].privateBytes;
    // Comparing against the room left avoids the addition that would wrap; the total stays at the
    // maximum instead.
    total = bytes > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + bytes;
  }
  return total;
}

void releaseTabSnapshot(BrowserCore& core, TabSlot& tab) {
  if (tab.sessionSnapshot == nullptr) return;
  core.services.engine->releaseSessionState(tab.sessionSnapshot);
  tab.sessionSnapshot = nullptr;
}

// The old snapshot is released only after the new copy exists, so a failed copy leaves the earlier
// one usable. `snapshotCount` counts snapshots taken, not those still held.
void takeSessionSnapshot(BrowserCore& core, TabSlot& tab) {
  if (tab.nonGet || tab.view == nullptr) return;
  EngineSessionState* copy = core.services.engine->copySessionState(tab.view);
  if (copy == nullptr) return;
  releaseTabSnapshot(core, tab);
  tab.sessionSnapshot = copy;
  core.sleeping.snapshotCount += 1;
  core.selfTestHooks->onSnapshotTaken(tab);
}

// Does not check eligibility; the caller must have done so. The snapshot has to come before
// destroyTabView because it is copied from the live view.
void sleepTab(BrowserCore& core, TabSlot& tab, std::uint32_t pid, std::uint64_t nowMs) {
  SleepRecord& record = core.sleeping;
  // Several sleeps in a row share one measurement: the first stores the total before, later ones
  // only push the deadline. Sleeps at 1000 and 1150 ms move it from 1500 to 1650 and keep the
  // first `beforeBytes`.
  if (record.afterMeasurementDeadline == 0) record.beforeBytes = record.currentTotal;
  record.afterMeasurementDeadline = nowMs + kAfterMeasurementDelayMs;
  takeSessionSnapshot(core, tab);
  tab.state = TabState::Dormant;
  destroyTabView(core, tab);
  record.evictions += 1;
  record.nextEvictionCheckMs = nowMs + (record.memoryPressure ? kEvictionGapUnderPressureMs : kEvictionGapMs);
  core.selfTestHooks->onTabSlept(tab, pid);
  core.services.window->refreshTabStrip();
}

void restoreTab(BrowserCore& core, TabSlot& tab) {
  if (isRequestFilterGateClosed(core.elementHiding)) return;
  // A page that came from a non-GET request is not requested again; it is shown as crashed
  // instead.
  if (tab.nonGet || !isHttpAddress(slotUrl(tab))) {
    tab.state = TabState::Crashed;
    return;
  }
  if (mustWaitForProcess(core, tab, 2)) return;
  // Must read `hasContent` before it is cleared for a new view below.
  tab.skipHistoryOnce = tab.hasContent;
  tab.waitReason = WaitReason::None;
  if (tab.sessionSnapshot != nullptr) {
    CoreEngine& views = *core.services.engine;
    // A crashed tab can still hold its old view, which must go before the snapshot gets a fresh
    // one.
    if (tab.state == TabState::Crashed && tab.view != nullptr) destroyTabView(core, tab);
    if (tab.view == nullptr) {
      tab.view = views.createWebPageView(tab.tabId);
      if (tab.view != nullptr) {
        // The mute flag outlives the view, so a new view has to be told about it.
        if (tab.muted) views.setSiteMuted(tab.view, true);
        tab.hasContent = 0;
      }
    }
    if (tab.view != nullptr) {
      tab.state = TabState::Restoring;
      tab.finished = 0;
      tab.loading = 1;
      tab.restoreDeadlineMs = coreNowMs(core) + kRestoreTimeoutMs;
      views.showWebView(tab.view, true);
      if (views.restoreSessionState(tab.view, tab.sessionSnapshot)) {
        core.selfTestHooks->onSessionRestoring(tab);
        return;
      }
    }
  }
  // slotUrl points into the slot itself, so the address is copied out before loadInTab works on
  // that slot.
  char address[kUrlCapacity];
  std::string_view url = slotUrl(tab);
  copyValidText(address, sizeof address, url);
  loadInTab(core, tab, std::string_view(address, url.size()));
}

// Returning false leaves `waitReason` as it is; restoreTab clears it afterwards. While it is set,
// the first start time is kept across retries: a wait begun at 10000 ms still holds at 14999 and
// ends at 15000.
bool mustWaitForProcess(BrowserCore& core, TabSlot& tab, std::uint8_t reason) {
  if (tab.view != nullptr) return false;
  if (core.selfTestHooks->isTimingTabSwitches()) return false;
  if (!core.sleeping.memoryPressure && core.watchList.count <= 1) return false;
  std::uint64_t now = coreNowMs(core);
  if (tab.waitReason != WaitReason::None) {
    if (now - tab.waitStartMs >= kProcessWaitLimitMs) return false;
  } else {
    tab.waitStartMs = now;
  }
  std::uint64_t loading = 0;
  bool sleepableLive = false;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& other = core.tabs.slots[i];
    if (&other == &tab || other.view == nullptr) continue;
    if (other.loading) loading += 1;
    if (other.state == TabState::Live && !tabSleepEligibility(core, other)) sleepableLive = true;
  }
  // With no watched process, waiting continues only if another live tab could be put to sleep or
  // at least two others are loading.
  if (core.watchList.count == 0 && !sleepableLive && loading < 2) return false;
  tab.waitReason = static_cast<WaitReason>(reason);
  return true;
}

}  // namespace vell
