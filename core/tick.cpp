/*
 * Serves the work that has become due in BrowserCore, measured against one clock reading that
 * runTick passes to its steps. Crashed tabs and overdue restores are dealt with before the memory
 * step, and the active tab's own wait after it. Within the memory step the order also counts: the
 * sample sets the pressure flag, and the cache clearing and putOneTabToSleep then act on it. Once
 * the tabs are shutting down, only the update step still runs.
 */
#include "core/tick.h"

#include <cstring>
#include <optional>

#include "core/browser_core.h"
#include "core/commands.h"
#include "core/pending_work.h"
#include "core/run_requests.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "core/update_requests.h"

namespace vell {
namespace {

void writeDuePinnedTabs(BrowserCore& core, std::uint64_t nowMs) {
  TabTable& tabs = core.tabs;
  if (!tabs.pinnedSavePending || nowMs < tabs.pinnedSaveDeadline) return;
  // A failed write moves the deadline five seconds on, so it is not repeated on each tick.
  if (!writePinnedTabs(core)) tabs.pinnedSaveDeadline = nowMs + kPinnedRetryMs;
}

void openParkedNewTab(BrowserCore& core) {
  if (core.parkedNewTabAddress[0] == '\0') return;
  char address[sizeof core.parkedNewTabAddress];
  std::memcpy(address, core.parkedNewTabAddress, sizeof address);
  // The string view below is built by looking for a terminator, so one is forced into the last
  // byte.
  address[sizeof address - 1] = '\0';
  // Emptied before the tab opens, so the address is served once and one parked during the call is
  // not wiped.
  core.parkedNewTabAddress[0] = '\0';
  std::string_view text(address);
  if (text == kPluginsPageAddress) {
    // In a private window the request is used up without opening a page.
    if (!isPrivateWindow(core)) openBuiltinPage(core, text);
    return;
  }
  openTab(core, text, !core.selfTestHooks->isRunning());
}

// A restore that did not finish in time loads its address afresh.
void fallBackToLoad(BrowserCore& core, TabSlot& tab) {
  core.selfTestHooks->onRestoreFellBackToLoad(tab);
  // The teardown and the new load both work on this slot, so the address is copied out first. It
  // must be shorter than kUrlCapacity to leave room for the terminator.
  char address[kUrlCapacity];
  std::string_view stored = requireBoundedUrl(tab);
  std::memcpy(address, stored.data(), stored.size());
  address[stored.size()] = '\0';
  destroyTabView(core, tab);
  releaseTabSnapshot(core, tab);
  loadInTab(core, tab, std::string_view(address, stored.size()));
}

// A restoreDeadlineMs of 0 means no limit is set, so such a restore is left to run.
void serveCrashedAndRestoringTabs(BrowserCore& core, std::uint64_t nowMs) {
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    TabSlot& tab = tabAt(core.tabs, i);
    if (tab.state == TabState::Crashed) {
      destroyTabView(core, tab);
    } else if (tab.state == TabState::Restoring && tab.restoreDeadlineMs != 0 && nowMs >= tab.restoreDeadlineMs) {
      fallBackToLoad(core, tab);
    }
  }
}

void serveActiveTabWait(BrowserCore& core) {
  TabSlot* active = activeTab(core.tabs);
  if (active == nullptr) return;
  if (active->waitReason == WaitReason::Restore) restoreTab(core, *active);
  // waitReason is read again rather than in an else branch: if restoreTab leaves the tab waiting
  // for a load, that load starts in the same tick.
  if (active->waitReason == WaitReason::Load) {
    char address[kUrlCapacity];
    std::string_view stored = requireBoundedUrl(*active);
    std::memcpy(address, stored.data(), stored.size());
    address[stored.size()] = '\0';
    loadInTab(core, *active, std::string_view(address, stored.size()));
  }
}

void takeMemorySample(BrowserCore& core, std::uint64_t nowMs) {
  MemorySample& sample = core.process.memory;
  SleepRecord& sleeping = core.sleeping;
  bool lowMemory = core.services.platform->isLowMemory();
  std::uint64_t total = sampleProcessMemory(core, core.process.processes);
  sample.taken = 1;
  sample.lastSampleMs = nowMs;
  if (total > sample.peakBytes) sample.peakBytes = total;
  sleeping.currentTotal = total;
  const MemoryPolicy& policy = core.process.memoryPolicy;
  // Two limits keep the flag from flickering: it goes on above pressureBytes, and off only at or
  // below targetBytes with the platform not low on memory. With limits of 1000 and 800, a total of
  // 900 keeps pressure on but does not start it.
  bool pressure = sleeping.memoryPressure ? lowMemory || total > policy.targetBytes
                                          : lowMemory || total > policy.pressureBytes;
  sleeping.memoryPressure = pressure ? 1 : 0;
  // The first sample at or after the deadline is the one recorded; setting the deadline to 0 stops
  // later samples from replacing it.
  if (sleeping.afterMeasurementDeadline != 0 && nowMs >= sleeping.afterMeasurementDeadline) {
    sleeping.afterBytes = total;
    sleeping.afterMeasurementDeadline = 0;
  }
}

struct Candidate {
  std::uint64_t index;
  std::uint32_t pid;
};

// The web process ids of the active tab and of live tabs that may not sleep.
struct ProtectedProcesses {
  // A pid may appear more than once, which does not disturb holds(). Each tab adds at most one, so
  // kMaxTabs entries are enough.
  std::uint32_t pids[kMaxTabs];
  std::size_t count = 0;
  bool holds(std::uint32_t pid) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (pids[i] == pid) return true;
    }
    return false;
  }
};

bool isLiveWithView(const TabSlot& tab) { return tab.state == TabState::Live && tab.view != nullptr; }

void putOneTabToSleep(BrowserCore& core, std::uint64_t nowMs) {
  TabTable& tabs = core.tabs;
  CoreEngine& views = *core.services.engine;
  std::uint32_t pids[kMaxTabs] = {};
  ProtectedProcesses protectedPids;
  std::optional<Candidate> oldest;
  std::optional<Candidate> oldestFreeing;
  std::uint64_t candidates = 0;
  // This pass finishes before any eligibility check, so those checks run with mediaPlaying fresh
  // for all live tabs. Slots it skips keep pid 0.
  for (std::uint64_t i = 0; i < tabs.count; ++i) {
    TabSlot& tab = tabAt(tabs, i);
    if (!isLiveWithView(tab)) continue;
    pids[i] = views.webProcessId(tab.view);
    tab.mediaPlaying = views.isMediaActive(tab.view) ? 1 : 0;
  }
  for (std::uint64_t i = 0; i < tabs.count; ++i) {
    TabSlot& tab = tabAt(tabs, i);
    if (!isLiveWithView(tab)) continue;
    // tabSleepEligibility returns the reason to stay awake; no value means the tab may sleep.
    bool candidate = i != tabs.activeIndex && !tabSleepEligibility(core, tab).has_value();
    if (!candidate) {
      if (pids[i] != 0) protectedPids.pids[protectedPids.count++] = pids[i];
      continue;
    }
    ++candidates;
    // The strict comparison keeps the lower index when two tabs were last active at the same time.
    if (!oldest || tab.lastActiveMs < tabAt(tabs, oldest->index).lastActiveMs) oldest = Candidate{i, pids[i]};
  }
  if (!oldest) return;
  const MemoryPolicy& policy = core.process.memoryPolicy;
  if (core.sleeping.memoryPressure) {
    // Needs the complete protected list, hence a separate pass. A process that also serves a
    // protected tab lives on, so sleeping its other tabs frees less. If the oldest candidate
    // shares pid 10 with the active tab and a newer one sits in pid 11, the newer one is chosen.
    for (std::uint64_t i = 0; i < tabs.count; ++i) {
      const TabSlot& tab = tabAt(tabs, i);
      if (!isLiveWithView(tab) || i == tabs.activeIndex || pids[i] == 0 || protectedPids.holds(pids[i])) continue;
      if (tabSleepEligibility(core, tabAt(tabs, i)).has_value()) continue;
      if (!oldestFreeing || tab.lastActiveMs < tabAt(tabs, oldestFreeing->index).lastActiveMs) {
        oldestFreeing = Candidate{i, pids[i]};
      }
    }
    // When no candidate passes that test, the oldest is put to sleep all the same.
    Candidate winner = oldestFreeing ? *oldestFreeing : *oldest;
    sleepTab(core, tabAt(tabs, winner.index), winner.pid, nowMs);
    return;
  }
  const TabSlot& least = tabAt(tabs, oldest->index);
  // The first comparison keeps the unsigned subtraction from wrapping if lastActiveMs is later
  // than nowMs.
  bool idle = nowMs >= least.lastActiveMs && nowMs - least.lastActiveMs >= policy.idleMs;
  // With warmTabs at 3, a fourth candidate sends the oldest to sleep at once; with three or fewer
  // it must first have been idle for idleMs.
  if (candidates > policy.warmTabs || idle) sleepTab(core, tabAt(tabs, oldest->index), oldest->pid, nowMs);
}

}  // namespace

void runMemoryStep(BrowserCore& core, std::uint64_t nowMs) {
  if (core.tabs.count == 0 || core.selfTestHooks->isTimingTabSwitches()) return;
  MemorySample& sample = core.process.memory;
  std::uint64_t interval = core.sleeping.memoryPressure ? kPressureSampleIntervalMs : kSampleIntervalMs;
  // sample.taken covers the first run, when lastSampleMs holds no time yet.
  if (!sample.taken || nowMs - sample.lastSampleMs >= interval) takeMemorySample(core, nowMs);
  // Reads the flag again after the sample, so caches can be cleared in the same tick in which
  // pressure begins.
  if (core.sleeping.memoryPressure && (!sample.cachesCleared || nowMs - sample.lastCacheClearMs >= kCacheClearIntervalMs)) {
    core.services.engine->clearMemoryCaches();
    sample.cachesCleared = 1;
    sample.lastCacheClearMs = nowMs;
  }
  if (nowMs >= core.sleeping.nextEvictionCheckMs) putOneTabToSleep(core, nowMs);
}

void runTick(BrowserCore& core) {
  std::uint64_t now = coreNowMs(core);
  // Stands before the shut-down test so that update work continues while the tabs close.
  runUpdateTickStep(core, now);
  if (core.tabs.shuttingDown) return;
  writeDuePinnedTabs(core, now);
  core.services.engine->tickInspectors();
  core.services.engine->pollLinkDownload(now);
  expireMediaRequests(core, now);
  writeFinishedDownloadRows(core);
  expireSiteDataRequests(core, now);
  expirePageFeatureSessions(core, now);
  refreshMarketPage(core);
  removeExitedWebProcesses(core);
  openParkedNewTab(core);
  serveCrashedAndRestoringTabs(core, now);
  runMemoryStep(core, now);
  serveActiveTabWait(core);
  // Built after the loads, restores and sleeping above, so plug-in runs get the active tab as this
  // tick leaves it.
  CommandTabContext activeContext = buildActiveTabContext(core);
  if (core.services.runs != nullptr && core.services.pluginApi != nullptr) {
    pumpPluginRuns(*core.services.runs, *core.services.pluginApi, core.pluginRequestGuard, activeContext);
  }
  core.selfTestHooks->onTick();
}

}  // namespace vell
