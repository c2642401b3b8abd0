// The task manager's data: the sampled processes of the browser's process
// tree, the tab rows with the reason a tab may not sleep, the browser-wide
// counters, and focusing or putting to sleep one tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/browser_types.h"
#include "core/row_titles.h"

namespace vell {

struct BrowserCore;

enum class ProcessSortKey : std::uint32_t { Sample = 0, MemoryAsc = 1, MemoryDesc = 2, PidAsc = 3, PidDesc = 4 };

struct ProcessRow {
  std::uint64_t privateBytes;
  std::uint32_t pid;
  std::uint32_t tabs;
  std::uint8_t browser;
};

struct TaskTabRow {
  std::uint64_t tabId;
  std::uint32_t state;  // TabState
  std::uint32_t webProcessId;
  std::int32_t protection;  // SleepProtection, -1 none
  char title[kRowTitleLimit + 1];
};

struct BrowserCounters {
  std::uint64_t privateBytes;
  std::uint64_t peakBytes;
  std::uint64_t highBytes;
  std::uint64_t targetBytes;
  std::uint64_t beforeBytes;
  std::uint64_t afterBytes;
  std::uint32_t open;
  std::uint32_t live;
  std::uint32_t dormant;
  std::uint32_t protectedTabs;
  std::uint32_t processes;
  std::uint32_t evictions;
  std::uint32_t retiring;
  std::uint32_t warmLimit;
  std::uint32_t idleSeconds;
  std::uint8_t pressure;
  std::uint8_t evicted;
  std::uint8_t afterPending;
};

std::size_t listTaskProcesses(BrowserCore& core, std::uint32_t offset, std::uint32_t sortKey, ProcessRow* rows,
                              std::size_t cap);
// `query` empty: every tab; a decimal query also matches the tabs of that process.
std::size_t listTaskTabs(BrowserCore& core, std::uint32_t offset, std::string_view query, TaskTabRow* rows,
                         std::size_t cap, std::uint32_t& total);
void readBrowserCounters(BrowserCore& core, BrowserCounters& out);
TaskActionResult focusOrDiscardTab(BrowserCore& core, std::uint64_t callerTabId, std::uint64_t targetTabId,
                                   bool discard);

}  // namespace vell
