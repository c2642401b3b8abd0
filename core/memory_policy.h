// The four numbers that decide when background tabs go to sleep, with their
// defaults and the optional "memory.json" of the profile folder that may
// change each of them. Read once at start-up, never in a private window.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/file_access.h"

namespace vell {

inline constexpr std::uint64_t kMebibyte = 1048576;

struct MemoryPolicy {
  std::uint64_t warmTabs = 6;                       // background tabs that may stay live
  std::uint64_t idleMs = 300000;                    // idle time after which one may sleep
  std::uint64_t pressureBytes = 1024 * kMebibyte;   // pressure begins above this total
  std::uint64_t targetBytes = 800 * kMebibyte;      // and lasts until the total is back here
};

// Applies the keys of the text, each on its own; a text that is not one
// JSON object leaves every field as it is.
void applyMemoryPolicyText(std::string_view text, MemoryPolicy& policy);

// Start-up: "memory.json" of the profile folder (smaller than 4,096 bytes).
void readMemoryPolicy(MemoryPolicy& policy, FileAccess& files, std::string_view profileFolder);

}  // namespace vell
