// The self-test's state as the tab Parts read it: the stage, the report
// path and the first-paint and warm-switch measurements. The self-test mode
// drives the stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace vell {

enum class SmokeStage : std::uint8_t {
  Off = 0,
  First = 1,
  Second = 2,
  LoadTabs = 3,
  Settle = 4,
  WarmPrepare = 5,
  Warm = 6,
  Restore = 7,
  Back = 8,
  Forward = 9,
  Plugin = 10,
  Download = 11,
  Crash = 12,
  Recover = 13,
};

std::string_view smokeStageName(SmokeStage stage);

inline constexpr std::size_t kWarmSwitchSamples = 20;

struct SelfTestState {
  SmokeStage stage;
  FixedText<4095> reportPath;  // empty: no report lines are written
  std::uint64_t startMs;
  std::uint64_t warmSwitchStartMicros;
  std::uint8_t firstPaintSeen;
  std::uint64_t warmSamples[kWarmSwitchSamples];
  std::uint64_t warmSampleCount;
};

inline bool selfTestRuns(const SelfTestState& test) { return test.stage != SmokeStage::Off; }

}  // namespace vell
