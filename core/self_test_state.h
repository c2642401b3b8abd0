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
inline constexpr std::size_t kSelfTestTextCapacity = 512;

// A plug-in run that ended while the self-test ran, as the runs pump hands it over.
struct SelfTestRunRecord {
  std::uint8_t present;
  std::uint8_t code;  // RunResult's two low bits
  char message[kSelfTestTextCapacity + 1];
};

struct SelfTestState {
  SmokeStage stage;
  FixedText<4095> reportPath;  // empty: no report lines are written
  std::uint64_t startMs;       // the start of the latest fixture load
  std::uint64_t warmSwitchStartMicros;
  std::uint8_t firstPaintSeen;
  std::uint64_t warmSamples[kWarmSwitchSamples];
  std::uint64_t warmSampleCount;
  // Set by start-up.
  std::uint8_t quick;
  FixedText<2048> baseAddress;
  FixedText<4095> downloadPath;
  std::uint64_t deadlineMs;
  // The stages' own.
  std::uint8_t paintRequested;
  std::uint8_t ended;  // PASS or FAIL written: no more steps
  std::uint64_t batchCounter;
  std::uint64_t pluginCase;
  std::uint64_t pluginCaseSlot;
  std::uint8_t crashSeen;
  SelfTestRunRecord run;
  char lastError[kSelfTestTextCapacity + 1];  // the latest navigation failure text
};

inline bool selfTestRuns(const SelfTestState& test) { return test.stage != SmokeStage::Off; }

}  // namespace vell
