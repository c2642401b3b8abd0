/*
 * Answers the task manager from state already held in BrowserCore and acts on single tabs. Process
 * rows come from the last memory sample, sorted in a local copy so that the sample keeps its own
 * order, and are joined to tabs by web process id. Tab rows are filtered and paged in one pass
 * over the slots. The counters gather the sleep record, the memory policy and the tab counts, and
 * a focus or discard request is accepted only from the active tab.
 */
#include "core/task_manager.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "core/tab_sleep.h"

namespace vell {
namespace {

using Entry = ProcessMemorySampleEntry;

// Equal memory falls back to the lower pid in both directions, so such rows do not trade places
// between two listings. Sample ranks no entry before another, which a stable sort turns into the
// input order.
bool comesBefore(const Entry& a, const Entry& b, ProcessSortKey key) {
  switch (key) {
    case ProcessSortKey::MemoryAsc:
      return a.privateBytes != b.privateBytes ? a.privateBytes < b.privateBytes : a.pid < b.pid;
    case ProcessSortKey::MemoryDesc:
      return a.privateBytes != b.privateBytes ? a.privateBytes > b.privateBytes : a.pid < b.pid;
    case ProcessSortKey::PidAsc:
      return a.pid < b.pid;
    case ProcessSortKey::PidDesc:
      return a.pid > b.pid;
    case ProcessSortKey::Sample:
      break;
  }
  return false;
}

// Bottom-up merge sort between two fixed tables: stable, and no allocation.
// Returns the table that holds the sorted entries.
Entry* stableSortEntries(Entry* entries, Entry* scratch, std::size_t n, ProcessSortKey key) {
  Entry* from = entries;
  Entry* to = scratch;
  // Each pass merges sorted runs of `width` entries into runs twice as long, then swaps the
  // tables. With n = 5 the widths are 1, 2 and 4, so after three swaps the result lies in scratch;
  // callers must use the returned pointer.
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t low = 0; low < n; low += 2 * width) {
      // Clamping to n handles a short last run: with n = 5, width 2 and low 4, mid and high are
      // both 5 and the single entry is just copied.
      const std::size_t mid = std::min(low + width, n);
      const std::size_t high = std::min(low + 2 * width, n);
      // The right run wins only when its entry comes strictly first, so ties keep their order.
      std::size_t i = low, j = mid, k = low;
      while (i < mid && j < high) to[k++] = comesBefore(from[j], from[i], key) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < high) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  return from;
}

// listTaskTabs searches this text, so a query can also find an untitled tab by its fallback words.
std::string_view displayTitle(const TabSlot& tab) {
  std::string_view title = slotTitle(tab);
  if (!title.empty()) return title;
  return tab.state == TabState::Blank ? std::string_view("新标签页") : std::string_view("网页");
}

// Bytes outside A to Z must match exactly, so other scripts are compared without being decoded.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view query) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  auto found = std::search(text.begin(), text.end(), query.begin(), query.end(),
                           [&](char a, char b) { return lower(a) == lower(b); });
  return found != text.end();
}

// The whole query must be a decimal number that fits 32 bits: "4120" gives 4120, while "4120a",
// "-1" and "4294967296" give 0, which listTaskTabs takes as no process filter.
std::uint32_t processFilter(std::string_view query) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(query.data(), query.data() + query.size(), value);
  if (error != std::errc() || end != query.data() + query.size()) return 0;
  return value;
}

// A plain cast would wrap, showing 4294967296 as 0 instead of 4294967295.
std::uint32_t saturate32(std::uint64_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(value);
}

std::uint32_t webProcessOf(BrowserCore& core, const TabSlot& tab) {
  return tab.view != nullptr ? core.services.engine->webProcessId(tab.view) : 0;
}

// The active tab reports Current whatever its state. For other tabs, -1 means either that the tab
// is not live with a view or that tabSleepEligibility found no reason to keep it awake.
std::int32_t protectionOf(BrowserCore& core, std::uint64_t index, const TabSlot& tab) {
  if (index == core.tabs.activeIndex) return static_cast<std::int32_t>(SleepProtection::Current);
  if (tab.state != TabState::Live || tab.view == nullptr) return -1;
  auto protection = tabSleepEligibility(core, tab);
  return protection ? static_cast<std::int32_t>(*protection) : -1;
}

}  // namespace

std::size_t listTaskProcesses(BrowserCore& core, std::uint32_t offset, std::uint32_t sortKey, ProcessRow* rows,
                              std::size_t cap) {
  const ProcessMemoryList& sample = core.process.processes;
  const std::size_t n = std::min(sample.count, kProcessSampleCapacity);
  // Also keeps the unsigned n - offset below from wrapping.
  if (offset >= n) return 0;
  const std::size_t count = std::min<std::size_t>(n - offset, cap);
  if (count == 0) return 0;
  Entry copy[kProcessSampleCapacity];
  Entry scratch[kProcessSampleCapacity];
  const Entry* ordered = sample.entries;
  // The key arrives as a plain number; 0 and values above 4 read the sample in place, without a
  // copy.
  if (sortKey >= 1 && sortKey <= 4) {
    std::copy(sample.entries, sample.entries + n, copy);
    // The whole sample is sorted before the page is cut, so for an unchanged sample successive
    // offsets neither repeat nor skip a process.
    ordered = stableSortEntries(copy, scratch, n, static_cast<ProcessSortKey>(sortKey));
  }
  std::uint32_t tabPids[kMaxTabs] = {};
  // The engine is asked once per tab here, not once per tab for each row. A slot without a view
  // holds 0.
  for (std::uint64_t t = 0; t < core.tabs.count; ++t) tabPids[t] = webProcessOf(core, core.tabs.slots[t]);
  const std::uint32_t browserPid = core.services.platform->currentProcessId();
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = ordered[offset + i];
    ProcessRow& row = rows[i];
    row = ProcessRow{};
    row.privateBytes = entry.privateBytes;
    row.pid = entry.pid;
    row.tabs = static_cast<std::uint32_t>(std::count(tabPids, tabPids + core.tabs.count, entry.pid));
    row.browser = entry.pid == browserPid ? 1 : 0;
  }
  return count;
}

std::size_t listTaskTabs(BrowserCore& core, std::uint32_t offset, std::string_view query, TaskTabRow* rows,
                         std::size_t cap, std::uint32_t& total) {
  total = 0;
  const std::uint32_t filter = processFilter(query);
  std::size_t filled = 0;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    const std::string_view title = displayTitle(tab);
    const std::uint32_t pid = webProcessOf(core, tab);
    // A number is tried both ways: "12" finds the tabs of process 12 and also titles that contain
    // 12.
    if (!query.empty() && !((filter != 0 && filter == pid) || containsIgnoringAsciiCase(title, query))) continue;
    total += 1;
    // total goes on counting after the page is full, so the caller learns the number of matches.
    // With offset 2, cap 2 and five matches, the third and fourth are filled in and total ends at
    // 5.
    if (total <= offset || filled >= cap) continue;
    TaskTabRow& row = rows[filled++];
    row = TaskTabRow{};
    row.tabId = tab.tabId;
    row.state = static_cast<std::uint32_t>(tab.state);
    row.webProcessId = pid;
    row.protection = protectionOf(core, i, tab);
    copyRowTitle(row.title, title);
  }
  return filled;
}

void readBrowserCounters(BrowserCore& core, BrowserCounters& out) {
  out = BrowserCounters{};
  const SleepRecord& sleeping = core.sleeping;
  const MemoryPolicy& policy = core.process.memoryPolicy;
  const TabViewCounts views = countTabViews(core);
  out.privateBytes = sleeping.currentTotal;
  out.peakBytes = core.process.memory.peakBytes;
  out.highBytes = policy.pressureBytes;
  out.targetBytes = policy.targetBytes;
  out.beforeBytes = sleeping.beforeBytes;
  out.afterBytes = sleeping.afterBytes;
  out.open = saturate32(core.tabs.count);
  out.live = saturate32(views.withView);
  out.dormant = saturate32(views.dormant);
  out.protectedTabs = saturate32(views.keptAwake);
  out.processes = saturate32(core.process.processes.count);
  out.evictions = saturate32(sleeping.evictions);
  out.retiring = saturate32(core.watchList.count);
  out.warmLimit = saturate32(policy.warmTabs);
  out.idleSeconds = saturate32(policy.idleMs / 1000);
  out.pressure = sleeping.memoryPressure;
  out.evicted = sleeping.evictions != 0 ? 1 : 0;
  // Until takeMemorySample clears this deadline, afterBytes has not yet been measured for it.
  out.afterPending = sleeping.afterMeasurementDeadline != 0 ? 1 : 0;
}

TaskActionResult focusOrDiscardTab(BrowserCore& core, std::uint64_t callerTabId, std::uint64_t targetTabId,
                                   bool discard) {
  TabTable& tabs = core.tabs;
  // The count test has to come first, as activeIndex names a real slot only when there is a tab.
  if (tabs.count == 0 || tabs.shuttingDown || tabs.slots[tabs.activeIndex].tabId != callerTabId) {
    return TaskActionResult::Unavailable;
  }
  auto index = findTabIndex(tabs, targetTabId);
  if (!index) return TaskActionResult::NotFound;
  if (!discard) {
    activateTab(core, *index, true, true);
    return TaskActionResult::Done;
  }
  if (*index == tabs.activeIndex) return TaskActionResult::Protected;
  TabSlot& tab = tabs.slots[*index];
  if (tab.state != TabState::Live || tab.view == nullptr) return TaskActionResult::Unavailable;
  // The engine is asked about media directly, so the answer does not depend on when
  // putOneTabToSleep last refreshed mediaPlaying.
  if (tabSleepEligibility(core, tab) || core.services.engine->isMediaActive(tab.view)) {
    return TaskActionResult::Protected;
  }
  sleepTab(core, tab, core.services.engine->webProcessId(tab.view), coreNowMs(core));
  return TaskActionResult::Done;
}

}  // namespace vell
