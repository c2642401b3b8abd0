// Tab events, sleeping and restore, and the web process watch list.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "core/tab_events.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

// Each test feeds tab events by tab id, then reads the result from the tab's slot and from the
// fakes: the profile for visits, the window for status text and toasts, the platform for time,
// report lines and processes, the engine for views. The standard plug-ins are in place before
// every test body runs.
class TabEventsTest : public CoreTest {
 protected:
  TabEventsTest() { addStandardPlugins(); }
};

TEST_F(TabEventsTest, AFinishedPageRecordsOneVisitAndRenamesItOnTitleChanges) {
  openLoadedTab("https://a.test/", "A");
  ASSERT_EQ(profile.visits.size(), 1u);
  EXPECT_EQ(profile.visits[0].url, "https://a.test/");
  EXPECT_EQ(profile.visits[0].at, platform.now);
  EXPECT_TRUE(activeSlot().hasVisitId);
  EXPECT_EQ(profile.userScriptRuns, 1);
  activeSlot().view->title = "A renamed";
  // The event carries no title, so the core has to read it from the view; that is why the view's
  // title is changed first.
  event(TabEventKind::TitleChanged, activeSlot().tabId);
  // The load itself already set the title A without a rename, so the one entry comes from the
  // later title change.
  ASSERT_EQ(profile.renames.size(), 1u);
  EXPECT_EQ(profile.renames[0], "1 https://a.test/ A renamed");
  EXPECT_NE(activeSlot().sessionSnapshot, nullptr);
}

TEST_F(TabEventsTest, ARestoredTabRecordsNoSecondVisit) {
  openLoadedTab("https://a.test/", "A");
  // The newest tab becomes the active one, which puts tab 0 in the background before it goes to
  // sleep.
  openTab(*core, {}, false);
  sleepTab(*core, tab(0), 100, clock.tickMs());
  activateTab(*core, 0, false, false);
  ASSERT_EQ(tab(0).state, TabState::Restoring);
  // A restore sets skipHistoryOnce in the slot, so the first finished load adds nothing and the
  // count stays 1. The mark covers one load only: the next page in the same tab brings the count
  // to 2.
  commitAndFinish(0, "https://a.test/", "A");
  EXPECT_EQ(tab(0).state, TabState::Live);
  EXPECT_EQ(profile.visits.size(), 1u);
  commitAndFinish(0, "https://a.test/next", "Next");
  EXPECT_EQ(profile.visits.size(), 2u);
}

TEST_F(TabEventsTest, FailuresKeepShownPagesAndFailNewTabs) {
  openLoadedTab("https://a.test/", "A");
  // Starting a navigation clears committed while the old page is still on view. When the load
  // fails, the flag has to come back, because no new commit will set it for a page that never
  // left.
  event(TabEventKind::NavigationStarted, tab(0).tabId);
  EXPECT_FALSE(tab(0).committed);
  event(TabEventKind::NavigationFailed, tab(0).tabId, "refused");
  EXPECT_EQ(tab(0).state, TabState::Live);
  EXPECT_TRUE(tab(0).finished);
  EXPECT_TRUE(tab(0).committed);  // the page tools still reach the shown page

  openTab(*core, "https://b.test/", false);
  TabSlot& fresh = tab(1);
  event(TabEventKind::NavigationFailed, fresh.tabId, "name not resolved");
  EXPECT_EQ(fresh.state, TabState::Failed);
  EXPECT_FALSE(fresh.view->shown);
  EXPECT_EQ(window.statusText, "name not resolved");

  // A third tab takes over as the active one, so the next failure of the second tab happens in the
  // background.
  openTab(*core, {}, false);
  event(TabEventKind::NavigationFailed, fresh.tabId, "background failure");
  // Still the text of the earlier failure: the blank tab's opening did not clear the line, and a
  // failure in the background did not replace it.
  EXPECT_EQ(fieldText(core->statusLine), "name not resolved");
}

// The engine reports a load that a newer one replaced in the same view as
// failed: the newer load's commit shows the view the failure hid, in the
// active tab only (switching to a tab shows its view anyway).
TEST_F(TabEventsTest, ACommitAfterAFailureShowsTheActiveTabsViewAgain) {
  openTab(*core, "https://a.test/", false);
  openTab(*core, "https://b.test/", false);
  // Tab 1 was opened last and is active, tab 0 is in the background. Both must get from Failed
  // back to Live, but only tab 1's view may be shown.
  for (std::uint64_t index : {1u, 0u}) {
    const bool active = index == 1;
    TabSlot& slot = tab(index);
    event(TabEventKind::NavigationFailed, slot.tabId, "cancelled");
    ASSERT_EQ(slot.state, TabState::Failed) << index;
    ASSERT_FALSE(slot.view->shown) << index;
    commitAndFinish(index, "https://b.test/next", "Next");
    EXPECT_EQ(slot.state, TabState::Live) << index;
    EXPECT_EQ(slot.view->shown, active) << index;
  }
  // The successful load also clears the failure text "cancelled" from the window.
  EXPECT_EQ(window.statusText, "");
}

// The muted-sites rule goes to the view at every commit and again when a
// failed load leaves the shown page; a tab without content has nothing to mute.
TEST_F(TabEventsTest, TheSiteMuteRuleFollowsCommitsAndFailuresThatKeepThePage) {
  openLoadedTab("https://a.test/", "A");
  EngineView* view = tab(0).view;
  EXPECT_EQ(profile.siteMuteViews, (std::vector<std::pair<EngineView*, bool>>{{view, false}}));
  event(TabEventKind::NavigationStarted, tab(0).tabId);
  event(TabEventKind::NavigationFailed, tab(0).tabId, "refused");
  EXPECT_EQ(profile.siteMuteViews.size(), 2u);

  openTab(*core, "https://b.test/", false);
  event(TabEventKind::NavigationFailed, tab(1).tabId, "name not resolved");
  EXPECT_EQ(profile.siteMuteViews.size(), 2u);
}

TEST_F(TabEventsTest, AnEndedProcessCrashesTheTabAndReloadRestoresIt) {
  openLoadedTab("https://a.test/", "A");
  TabSlot& slot = tab(0);
  event(TabEventKind::WebProcessTerminated, slot.tabId, "crash");
  EXPECT_EQ(slot.state, TabState::Crashed);
  EXPECT_EQ(window.statusText, "This tab's web process stopped. Press F5 to recover the page.");
  // A crashed tab recovers on the same path as a sleeping one: the state becomes Restoring and a
  // view loads the tab's address. It turns Live only once that load commits and finishes.
  restoreTab(*core, slot);
  EXPECT_EQ(slot.state, TabState::Restoring);
  ASSERT_NE(slot.view, nullptr);
  EXPECT_EQ(slot.view->loadedUrl, "https://a.test/");
  EXPECT_EQ(core->watchList.count, 1u);  // the crashed view's process
}

TEST_F(TabEventsTest, NonGetNavigationsDropTheSnapshotAndBlockRestores) {
  openLoadedTab("https://a.test/", "A");
  event(TabEventKind::NonGetNavigation, tab(0).tabId);
  EXPECT_EQ(tab(0).sessionSnapshot, nullptr);
  EXPECT_EQ(tabSleepEligibility(*core, tab(0)), SleepProtection::NonGet);
  // The state is set by hand because the check above keeps such a tab from sleeping in the
  // ordinary way. The restore must then refuse by itself and end in Crashed instead of loading the
  // address again.
  tab(0).state = TabState::Dormant;
  restoreTab(*core, tab(0));
  EXPECT_EQ(tab(0).state, TabState::Crashed);
}

TEST_F(TabEventsTest, DownloadsCountAndTheSecondNewWindowRequestIsDropped) {
  openLoadedTab("https://a.test/", "A");
  std::uint64_t id = tab(0).tabId;
  // An end without a matching start must leave the count at 0; counting an unsigned value down
  // from 0 would wrap to a huge number and keep the tab awake.
  event(TabEventKind::DownloadEnded, id);
  EXPECT_EQ(tab(0).downloadsRunning, 0u);
  event(TabEventKind::DownloadStarted, id);
  EXPECT_EQ(tabSleepEligibility(*core, tab(0)), SleepProtection::Download);
  event(TabEventKind::DownloadEnded, id, "saved x.txt");
  // Only the second end event made a toast; the first one carried no text and matched no running
  // download.
  ASSERT_EQ(window.toasts.size(), 1u);
  EXPECT_EQ(window.toasts[0], "下载|saved x.txt");
  event(TabEventKind::OpenInNewTab, id, "https://first.test/");
  event(TabEventKind::OpenInNewTab, id, "https://second.test/");
  // There is room for one parked address: while first.test waits there, second.test is dropped and
  // does not overwrite it.
  EXPECT_EQ(fieldText(core->parkedNewTabAddress), "https://first.test/");
  // Nothing is checked after this point. The two events only have to be ignored without touching a
  // slot that does not exist.
  event(TabEventKind::NavigationStarted, 999);  // an unknown tab
  event(static_cast<TabEventKind>(13), id);     // an unknown kind
}

TEST_F(TabEventsTest, SelfTestLinesGoToTheReport) {
  core->selfTest.stage = SmokeStage::Crash;
  core->selfTest.reportPath.assign("R:\\report.txt");
  openLoadedTab("https://a.test/", "A");
  event(TabEventKind::NavigationFailed, 1, "boom");
  event(TabEventKind::WebProcessTerminated, 1, "crashed");
  // The lines follow the order of events: one from the finished load, one from the failure, two
  // from the ended process. The failure reports phase=live because the tab already had a loaded
  // page.
  EXPECT_EQ(platform.appended["R:\\report.txt"],
            "snapshot tab=1 controls=0\n"
            "navigation_failure stage=crash phase=live detail=boom\n"
            "process_terminated tab=1\n"
            "process_termination_reason=crashed stage=crash\n");
}

TEST_F(TabEventsTest, TheWatchListHoldsProcessesThatNoOtherTabUses) {
  // Both tabs get the same process, so tearing down one view does not mean that the process is
  // about to exit.
  engine.newViewsShareProcess = true;
  openLoadedTab("https://a.test/", "A");
  openLoadedTab("https://b.test/", "B");
  destroyTabView(*core, tab(0));
  EXPECT_EQ(core->watchList.count, 0u);
  destroyTabView(*core, tab(1));
  // The last view on process 100 is gone, so only now is the process watched. Once the platform
  // reports it as exited, the sweep drops the entry and makes one close call.
  ASSERT_EQ(core->watchList.count, 1u);
  EXPECT_EQ(core->watchList.entries[0].pid, 100u);
  platform.exited.insert(100);
  removeExitedWebProcesses(*core);
  EXPECT_EQ(core->watchList.count, 0u);
  EXPECT_EQ(platform.closed, 1);
}

TEST_F(TabEventsTest, NewViewsWaitForExitingProcessesUnderPressureAtMostFiveSeconds) {
  openLoadedTab("https://a.test/", "A");
  openLoadedTab("https://b.test/", "B");
  openLoadedTab("https://c.test/", "C");
  sleepTab(*core, tab(0), 100, clock.tickMs());
  sleepTab(*core, tab(1), 101, clock.tickMs());
  ASSERT_EQ(core->watchList.count, 2u);
  // With memory pressure set and two processes still on the watch list, activating a sleeping tab
  // creates no view; the slot only notes why it waits.
  core->sleeping.memoryPressure = 1;
  activateTab(*core, 0, false, false);
  EXPECT_EQ(tab(0).waitReason, WaitReason::Restore);
  EXPECT_EQ(tab(0).view, nullptr);
  EXPECT_EQ(window.statusText, "Waiting for an available WebKit process...");
  // Neither process was marked as exited, so it is the elapsed 5000 ms alone that lets the next
  // restore attempt through.
  clock.advance(5000);
  restoreTab(*core, tab(0));
  EXPECT_EQ(tab(0).waitReason, WaitReason::None);
  EXPECT_EQ(tab(0).state, TabState::Restoring);
}

TEST_F(TabEventsTest, SameDocumentNavigationsRecordVisitsExceptInInternalPages) {
  openLoadedTab("https://a.test/", "A");
  std::uint64_t counter = tab(0).navigationCounter;
  tab(0).view->activeUrl = "https://a.test/#part";
  event(TabEventKind::SameDocumentNavigation, tab(0).tabId);
  // The counter moves although no document was loaded, so commandTabView no longer returns the
  // view to a caller that holds the earlier value.
  EXPECT_EQ(tab(0).navigationCounter, counter + 1);
  EXPECT_EQ(slotUrl(tab(0)), "https://a.test/#part");
  ASSERT_EQ(profile.visits.size(), 2u);
  EXPECT_EQ(profile.visits[1].url, "https://a.test/#part");
  tab(0).internalPage = 1;
  event(TabEventKind::SameDocumentNavigation, tab(0).tabId);
  EXPECT_EQ(profile.visits.size(), 2u);
}

TEST_F(TabEventsTest, OpenDeveloperToolsKeepATabAwake) {
  openLoadedTab("https://a.test/", "A");
  openTab(*core, {}, false);
  // An empty result means that nothing protects the tab from sleep. The blank tab opened before it
  // has no view, which is why the counts below find one view for two tabs.
  EXPECT_FALSE(tabSleepEligibility(*core, tab(0)));
  tab(0).view->developerTools = true;
  EXPECT_EQ(tabSleepEligibility(*core, tab(0)), SleepProtection::DeveloperTools);
  TabViewCounts counts = countTabViews(*core);
  EXPECT_EQ(counts.withView, 1u);
  EXPECT_EQ(counts.keptAwake, 1u);
}

TEST_F(TabEventsTest, WarmSwitchSamplesAndTheFirstPaintLine) {
  core->selfTest.stage = SmokeStage::First;
  core->selfTest.reportPath.assign("R:\\report.txt");
  core->selfTest.startMs = clock.tickMs();
  openTab(*core, "https://a.test/", false);
  clock.advance(42);
  event(TabEventKind::FirstPaint, tab(0).tabId, "layout");
  event(TabEventKind::FirstPaint, tab(0).tabId, "layout");  // once per measurement
  EXPECT_EQ(platform.appended["R:\\report.txt"], "first_page_paint_ms=42 signal=layout\n");
  core->selfTest.stage = SmokeStage::Warm;
  // The paint is measured once until this mark is cleared, so the test clears it to get a second
  // measurement. The start lies 1500 microseconds before the fake's present time, which gives a
  // sample of exactly 1500.
  core->selfTest.firstPaintSeen = 0;
  core->selfTest.warmSwitchStartMicros = platform.micros - 1500;
  event(TabEventKind::FirstPaint, tab(0).tabId);
  ASSERT_EQ(core->selfTest.warmSampleCount, 1u);
  EXPECT_EQ(core->selfTest.warmSamples[0], 1500u);
}

TEST_F(TabEventsTest, ProcessMemoryCountsEachProcessOnceAndSaturates) {
  ProcessMemoryList list;
  // Process 1 appears twice but counts once, and the entry with process id 0 is left out: 100 + 50
  // = 150.
  platform.tree = {{1, 100}, {2, 50}, {1, 100}, {0, 7}};
  EXPECT_EQ(sampleProcessMemory(*core, list), 150u);
  // Adding 5 to the largest 64-bit value would wrap to 4; the sum has to stay at the maximum.
  platform.tree = {{1, std::numeric_limits<std::uint64_t>::max()}, {2, 5}};
  EXPECT_EQ(sampleProcessMemory(*core, list), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(TabEventsTest, StatusBitsAndCommandTabView) {
  openLoadedTab("https://a.test/", "A");
  std::uint32_t bits = tabStatusBits(*core, 0);
  EXPECT_TRUE(bits & kTabCanPin);
  EXPECT_TRUE(bits & kTabCanDuplicate);
  EXPECT_TRUE(bits & kTabLiveWebPage);
  TabSlot& slot = tab(0);
  EXPECT_EQ(commandTabView(*core, slot.tabId, slot.navigationCounter), slot.view);
  // The counter ties a command to the page it was meant for: a value from before the latest
  // navigation gets no view, even though the tab still exists.
  EXPECT_EQ(commandTabView(*core, slot.tabId, slot.navigationCounter - 1), nullptr);
  slot.nonGet = 1;
  EXPECT_FALSE(tabStatusBits(*core, 0) & kTabCanPin);
  window.privateWindow = true;
  slot.pinned = 1;
  EXPECT_FALSE(tabStatusBits(*core, 0) & kTabCanPin);
  // Index 5 is past the only tab. The lookups take that without reading a slot: no bits are set,
  // and the title falls back to the new tab text.
  EXPECT_EQ(tabStatusBits(*core, 5), 0u);
  EXPECT_EQ(tabDisplayTitle(core->tabs, 5), "新标签页");
}

TEST_F(TabEventsTest, AppendDormantTab) {
  // An address of 5000 bytes does not fit. The call still returns 0 and appends the tab, but with
  // an empty address instead of a cut one.
  EXPECT_EQ(appendDormantTab(*core, std::string(5000, 'h'), "T"), 0u);
  EXPECT_EQ(slotUrl(tab(0)), "");
  EXPECT_EQ(tab(0).state, TabState::Dormant);
  for (int i = 0; i < 127; ++i) appendDormantTab(*core, "https://a.test/", "");
  // One tab plus 127 more fill all 128 places, so this call reports 3 and the count does not move.
  EXPECT_EQ(appendDormantTab(*core, "https://a.test/", ""), 3u);
  EXPECT_EQ(core->tabs.count, 128u);
}

TEST_F(TabEventsTest, TabSearchOpensOnlyForTheActiveTab) {
  openTab(*core, {}, false);
  openTab(*core, {}, false);
  EXPECT_EQ(openTabSearch(*core, tab(0).tabId), 0u);
  EXPECT_EQ(openTabSearch(*core, tab(1).tabId), 1u);
  core->tabs.shuttingDown = 1;
  EXPECT_EQ(openTabSearch(*core, tab(1).tabId), 0u);
  core->tabs.shuttingDown = 0;
}

TEST_F(TabEventsTest, SelectTabByNumber) {
  for (int i = 0; i < 3; ++i) openTab(*core, {}, false);
  // Number 9 stands for the last tab, here index 2 of three. The other numbers are positions: 5 is
  // refused because there is no fifth tab, and 1 selects index 0.
  EXPECT_TRUE(selectTabByNumber(*core, 9));
  EXPECT_EQ(core->tabs.activeIndex, 2u);
  EXPECT_FALSE(selectTabByNumber(*core, 5));
  EXPECT_TRUE(selectTabByNumber(*core, 1));
  EXPECT_EQ(core->tabs.activeIndex, 0u);
}

}  // namespace
}  // namespace vell::test
