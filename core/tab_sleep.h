// Tab sleeping and restore: which background tabs may sleep, taking the
// session snapshot, putting a tab to sleep and bringing it back, and making
// new views wait while old web processes are still exiting under pressure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/core_platform.h"

namespace vell {

struct BrowserCore;
struct TabSlot;

enum class SleepProtection : std::uint32_t {
  Current = 0,
  Loading = 1,
  Input = 2,
  NonGet = 3,
  Download = 4,
  Media = 5,
  SiteInspection = 6,
  Internal = 7,
  DeveloperTools = 8,
};

// What the sleeping logic counts, and the tick's latest memory sample.
struct SleepRecord {
  std::uint64_t evictions;
  std::uint64_t afterMeasurementDeadline;  // tickMs; 0 when none
  std::uint64_t beforeBytes;
  std::uint64_t afterBytes;
  std::uint64_t snapshotCount;
  // The tick's memory sample.
  std::uint64_t currentTotal;
  std::uint8_t memoryPressure;
  std::uint64_t nextEvictionCheckMs;
};

struct TabViewCounts {
  std::uint64_t withView;
  std::uint64_t dormant;
  std::uint64_t keptAwake;
};

struct ProcessMemoryList {
  ProcessMemorySampleEntry entries[kProcessSampleCapacity];
  std::size_t count;
};

// None: the tab may sleep.
std::optional<SleepProtection> tabSleepEligibility(BrowserCore& core, const TabSlot& tab);
TabViewCounts countTabViews(BrowserCore& core);
// The private bytes of the browser's process tree, each process once, saturating.
std::uint64_t sampleProcessMemory(BrowserCore& core, ProcessMemoryList& list);
void takeSessionSnapshot(BrowserCore& core, TabSlot& tab);
void sleepTab(BrowserCore& core, TabSlot& tab, std::uint32_t pid, std::uint64_t nowMs);
void restoreTab(BrowserCore& core, TabSlot& tab);
bool mustWaitForProcess(BrowserCore& core, TabSlot& tab, std::uint8_t reason);

// Drops the slot's snapshot reference and clears the field.
void releaseTabSnapshot(BrowserCore& core, TabSlot& tab);

}  // namespace vell
