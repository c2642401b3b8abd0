// The records that start-up fills for the life of the process and the tick
// keeps: the build and its update schedule, the memory policy and the
// tick's memory sample, the profile readers' values, the probe and self-test
// options. Part of the browser core's one value.
#pragma once

#include <cstdint>

#include "core/memory_policy.h"
#include "core/update_check.h"
#include "core/profile_startup.h"
#include "core/startup_options.h"
#include "core/tab_sleep.h"
#include "core/version_record.h"

namespace vell {

// The update check as the commands and the tick see it.
inline constexpr std::uint8_t kUpdateIdle = 0;
inline constexpr std::uint8_t kUpdateChecking = 1;
inline constexpr std::uint8_t kUpdateCurrent = 2;
inline constexpr std::uint8_t kUpdateReady = 3;
inline constexpr std::uint8_t kUpdateUnavailable = 4;
inline constexpr std::uint8_t kUpdateRejected = 5;
inline constexpr std::uint8_t kUpdateDownloadFailed = 6;

struct UpdateRequests {
  // The tick's view of the check, taken from `check` while it runs.
  std::uint8_t state = kUpdateIdle;
  UpdateCheck check;     // shared with the update thread
  PendingUpdate ready;   // copied from the check when it reports ready
  std::uint8_t userRequested = 0;
  std::uint64_t lastAnnouncedVersion = 0;
  std::uint64_t readyVersionCode = 0;  // the versionCode of a ready package
  char readyVersionName[66] = {};
};

inline constexpr std::uint64_t kUpdateCheckIntervalMs = 21600000;

// The tick's memory sample (the pressure flag and total live in the sleeping record).
struct MemorySample {
  std::uint8_t taken = 0;
  std::uint64_t lastSampleMs = 0;
  std::uint64_t peakBytes = 0;
  std::uint8_t cachesCleared = 0;
  std::uint64_t lastCacheClearMs = 0;
};

struct CoreProcessState {
  ReleaseState release;
  MemoryPolicy memoryPolicy;
  ProfileStartupState profile;
  ProbeSettings probe;
  SelfTestSettings selfTestOptions;  // the stage and report path go to the self-test state
  UpdateRequests update;
  MemorySample memory;
  ProcessMemoryList processes;  // the last sample's process tree
  std::uint8_t lastSeenCatalogState = 0;  // the tick rebuilds the market page when the catalog's state moves
};

}  // namespace vell
