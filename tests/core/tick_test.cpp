// The tick's memory step, restores past their deadline and the update schedule.
#include <gtest/gtest.h>

#include <string>

#include "core/tick.h"
#include "core/update_requests.h"
#include "tests/core/process_fakes.h"

namespace vell {
namespace {

using test::ProcessTest;

// The tests set the fake clock and the memory total, then send command 8 and look at what the tick
// did. Nothing happens between commands, so each step can be checked by itself.
class TickTest : public ProcessTest {
 protected:
  // The blank first tab, then `count` loaded tabs, each a second older than the next.
  void openLiveTabs(int count) {
    ASSERT_TRUE(start());
    for (int i = 0; i < count; ++i) {
      // The clock moves before each tab opens, which gives the tabs distinct ages: index 0 is the
      // blank tab, 1 the oldest loaded one and `count` the newest and active one.
      clock.advance(1000);
      openLoadedTab("http://127.0.0.1:8/" + std::to_string(i), "T");
    }
    clock.advance(1000);
  }
  void setTotalBytes(std::uint64_t bytes) { platform.tree = {{1, bytes}}; }
};

// Tabs 1 to 7 are candidates, one more than the six that may stay warm, so exactly the oldest goes
// to sleep. With 1000 bytes in use, memory plays no part.
TEST_F(TickTest, MoreCandidatesThanWarmTabsPutTheOldestToSleep) {
  openLiveTabs(8);  // the active one and seven candidates
  setTotalBytes(1000);
  command(8);
  EXPECT_EQ(tab(1).state, TabState::Dormant);
  for (std::uint64_t i = 2; i < 9; ++i) EXPECT_EQ(tab(i).state, TabState::Live) << i;
  EXPECT_FALSE(core->sleeping.memoryPressure);
}

// With tab 7 active, the candidates 1 to 6 just fit the limit, so only age can end their stay.
// After another 300,000 ms the oldest is past the idle time.
TEST_F(TickTest, SixCandidatesStayAwakeUntilIdle) {
  openLiveTabs(7);
  setTotalBytes(1000);
  command(8);
  for (std::uint64_t i = 1; i < 8; ++i) EXPECT_EQ(tab(i).state, TabState::Live) << i;
  clock.advance(300000);
  command(8);
  EXPECT_EQ(tab(1).state, TabState::Dormant);
}

// Putting tab 1 to sleep would not end its process, because the active tab still needs it. The
// younger tab 2 has a process of its own and goes first.
TEST_F(TickTest, UnderPressureATabWithAProcessOfItsOwnSleepsFirst) {
  openLiveTabs(3);
  std::uint32_t activePid = tab(3).view->pid;
  tab(1).view->pid = activePid;  // the oldest shares the active tab's process
  // 2 GiB, well above the pressure threshold.
  setTotalBytes(2ull << 30);
  command(8);
  EXPECT_TRUE(core->sleeping.memoryPressure);
  EXPECT_EQ(engine.cacheClears, 1);
  EXPECT_EQ(tab(1).state, TabState::Live);
  EXPECT_EQ(tab(2).state, TabState::Dormant);
}

// Here the only candidate shares the active tab's process. Sharing puts a tab last in line but
// does not exempt it.
TEST_F(TickTest, UnderPressureASharedProcessSleepsWhenNoOtherIsLeft) {
  openLiveTabs(1);
  tab(1).view->pid = tab(1).view->pid;  // keep
  std::uint32_t activePid = tab(1).view->pid;
  openLoadedTab("http://127.0.0.1:8/active", "A");
  tab(2).view->pid = activePid;
  setTotalBytes(2ull << 30);
  command(8);
  EXPECT_EQ(tab(1).state, TabState::Dormant);
}

// Two limits keep the state from flickering: pressure begins above the threshold but ends only
// below a lower target. So 900 MiB does not end it and 700 MiB does.
TEST_F(TickTest, PressureEndsOnlyBelowTheTarget) {
  openLiveTabs(1);
  setTotalBytes(2ull << 30);
  command(8);
  EXPECT_TRUE(core->sleeping.memoryPressure);
  setTotalBytes(900ull << 20);  // below the threshold, above the target
  clock.advance(350);
  command(8);
  EXPECT_TRUE(core->sleeping.memoryPressure);
  setTotalBytes(700ull << 20);
  clock.advance(350);
  command(8);
  EXPECT_FALSE(core->sleeping.memoryPressure);
}

TEST_F(TickTest, ARestorePastItsDeadlineLoadsItsAddress) {
  openLiveTabs(1);
  TabSlot& restoring = tab(1);
  restoring.state = TabState::Restoring;
  // One millisecond in the past, so the next tick already finds the restore overdue.
  restoring.restoreDeadlineMs = clock.tickMs() - 1;
  // Drops the load from opening the tab, so the list afterwards holds only what the tick caused.
  engine.loads.clear();
  command(8);
  EXPECT_EQ(engine.loads, std::vector<std::string>{"http://127.0.0.1:8/0"});
}

TEST_F(TickTest, AutomaticCheckStartsWhenDueAndNotInDevelopment) {
  addProgramFile("release-mode", "portable");
  ASSERT_TRUE(start());
  command(8);
  EXPECT_EQ(updates.starts, 0);
  clock.advance(12000);
  command(8);
  EXPECT_EQ(updates.starts, 1);
  // The start was tried but failed, so the state says so at once. The next check is still set a
  // full interval ahead, which keeps the following ticks from trying again.
  EXPECT_EQ(core->process.update.state, kUpdateUnavailable);
  EXPECT_EQ(core->process.release.nextUpdateCheck, clock.tickMs() + kUpdateCheckIntervalMs);
}

// The probe needs two ticks: one to start the check, one to see its outcome, write the line to the
// given path and quit. An unavailable service gives exit code 1.
TEST_F(TickTest, ProbeWritesItsResultAndQuits) {
  ASSERT_TRUE(start({u"--dristo-probe", u"/probe.txt", u"portable", u"204"}));
  command(8);  // starts the check, which cannot start
  command(8);
  EXPECT_EQ(platform.appended["/probe.txt"], "unavailable win-x64-portable\n");
  EXPECT_EQ(window.quits, std::vector<int>{1});
  char buffer[512];
  // A current build has no release to name, so the code 0 and the empty file are left out of the
  // line. A ready one adds both.
  EXPECT_EQ(probeResultLine(kUpdateCurrent, true, 0, "", buffer), "current win-x64-portable\n");
  EXPECT_EQ(probeResultLine(kUpdateReady, false, 205, "vell-205.exe", buffer), "ready win-x64-installer 205 vell-205.exe\n");
}

}  // namespace
}  // namespace vell
