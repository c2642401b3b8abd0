// The self-test mode behind the core's self-test hooks: its start lines, its
// first page, one step of its stages per tick and the lines of the
// browser's own events, against a local test server, with a report file of
// one line per finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/plugin_run.h"
#include "core/self_test_hooks.h"

namespace vell {

struct BrowserCore;
struct EngineView;

// What the self-test asks of the main window and the engine binding beyond
// the tab services: real in the program, a recording fake natively.
class SelfTestPlatform {
 public:
  virtual ~SelfTestPlatform() = default;
  // tickMs when the process started.
  virtual std::uint64_t processStartTick() = 0;
  // The simulated DPI when the layout followed a DPI change, else 0.
  virtual std::uint32_t runDpiReflowCheck() = 0;
  // A paint signal ("presentation") for the view's next presentation.
  virtual void requestPresentationSignal(EngineView* view) = 0;
  // Ends the view's web content process; false when it could not.
  virtual bool killWebProcess(EngineView* view) = 0;
  // With a path: every next download goes there. Answers 0 while running,
  // 1 finished, -1 failed or cancelled (a final answer is given once).
  virtual std::int32_t forceDownloadTarget(const char* path) = 0;
};

inline constexpr std::uint64_t kSelfTestBudgetMs = 300000;
inline constexpr std::string_view kSelfTestDownloadName = "smoke-download.txt";

// The core's hooks into the self-test, made with the core.
std::unique_ptr<SelfTestHooks> createSelfTestHooks(BrowserCore& core);
// The runs pump: a run of plug-in `slot` ended while the self-test runs.
void recordSelfTestRunResult(BrowserCore& core, std::size_t slot, RunResult result, std::string_view message);
// The report line of a failed navigation of the first tab; the detail is
// shown on that line whatever it holds.
void writeNavigationFailureLine(BrowserCore& core, std::string_view stage, std::string_view stateWord,
                                std::string_view detail);

}  // namespace vell
