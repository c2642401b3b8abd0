// The tick (command 8, every 100 ms): the update check and release probe,
// retries and time-outs of pending work, the memory sample and tab sleeping,
// deferred loads and restores, the plug-in request pump and finished runs,
// and the self-test.
#pragma once

#include <cstdint>

namespace vell {

struct BrowserCore;

void runTick(BrowserCore& core);

// Step 13: the memory sample, pressure and at most one tab put to sleep.
void runMemoryStep(BrowserCore& core, std::uint64_t nowMs);

inline constexpr std::uint64_t kSampleIntervalMs = 1000;
inline constexpr std::uint64_t kPressureSampleIntervalMs = 350;
inline constexpr std::uint64_t kCacheClearIntervalMs = 2500;
inline constexpr std::uint64_t kPinnedRetryMs = 5000;

}  // namespace vell
