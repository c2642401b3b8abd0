// What the browser's behaviour tells the self-test, one call per event, and
// the two things it asks of it. Behaviour files know nothing more of the
// self-test: core/self_test.cpp answers, and ignores every event while no
// self-test runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

struct TabSlot;

class SelfTestHooks {
 public:
  virtual ~SelfTestHooks() = default;

  // A self-test runs: the browser shows no dialog or toast, reads and writes
  // no session, start-up preference or pinned-tab file, checks for no update
  // and tells plug-ins of no tab opened from a page.
  virtual bool isRunning() const = 0;
  // The warm tab switches are being timed: the memory step and the wait for
  // a free web process stand still.
  virtual bool isTimingTabSwitches() const = 0;

  // Start-up: the command-line options were read.
  virtual void onOptionsRead() = 0;
  // Start-up, before the web engine loads; false fails start-up.
  virtual bool onEngineLoading() = 0;
  virtual void onEngineLoadFailed(std::string_view message) = 0;
  // Start-up, after the first blank tab; false fails start-up.
  virtual bool onFirstTabOpened() = 0;
  // The tick's last step.
  virtual void onTick() = 0;

  // Tab events from the web engine; `signal` may be null.
  virtual void onNavigationFailed(const TabSlot& tab, std::string_view error) = 0;
  virtual void onProcessEnded(const TabSlot& tab, std::string_view reason) = 0;
  virtual void onFirstPaint(const TabSlot& tab, const char* signal) = 0;

  // Sleeping and restoring tabs.
  virtual void onSnapshotTaken(const TabSlot& tab) = 0;
  virtual void onTabSlept(const TabSlot& tab, std::uint32_t pid) = 0;
  virtual void onSessionRestoring(const TabSlot& tab) = 0;
  virtual void onRestoreFellBackToLoad(const TabSlot& tab) = 0;
};

}  // namespace vell
