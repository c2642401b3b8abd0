// Tab selection, closing and muting the selection, and the per-tab actions.
#include <cstring>

#include <gtest/gtest.h>

#include "core/tab_actions.h"
#include "core/tab_selection.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "tests/core/tab_ops_fixture.h"

namespace vell::test {
namespace {

// Tabs are set up in a fake window and engine, then the selection and the actions on single tabs
// are run on them. A selection carries a generation number that changes with every click; closing
// or muting needs the current number, so a request based on an older selection does nothing. The
// second half drives pinning, duplicating, copying and muting through runTabAction and checks the
// returned result together with the order of the tabs, their groups and the saved file. Tabs move
// when they are pinned, so the tests look at indices again after each action.
class TabSelectionTest : public TabOpsTest {
 protected:
  TabSelectionTest() { tools_ = addTabTools(); }
  // The active tab belongs to the selection without being clicked, so one click on another tab
  // gives a total of two.
  void ctrlClick(std::uint64_t index) { ASSERT_TRUE(selectTabRange(*core, index, false)); }
  std::vector<std::uint64_t> selectedIndices() {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < core->tabs.count; ++i) {
      if (tab(i).selected) out.push_back(i);
    }
    return out;
  }
  std::size_t tools_;
};

// Tabs 1 and 2 are hidden in a collapsed group, so the range from 0 to 4 selects only 0, 3 and 4.
// The anchor stays on tab 0, where the range began.
TEST_F(TabSelectionTest, ShiftRangeSkipsTheMembersOfACollapsedGroup) {
  for (int i = 0; i < 5; ++i) liveTab("https://site.test/" + std::to_string(i));
  activateTab(*core, 0, false, false);
  groupTabs(1, 2, true);
  ASSERT_TRUE(selectTabRange(*core, 4, true));
  EXPECT_EQ(selectedIndices(), (std::vector<std::uint64_t>{0, 3, 4}));
  EXPECT_EQ(selectedTabTotal(*core), 3u);
  EXPECT_EQ(core->selection.anchorTabId, tab(0).tabId);
}

TEST_F(TabSelectionTest, CtrlClickOnTheActiveTabLeavesNothingSelected) {
  liveTab("https://a.test/");
  liveTab("https://b.test/");
  std::uint64_t before = core->selection.generation;
  ctrlClick(core->tabs.activeIndex);
  EXPECT_EQ(selectedTabTotal(*core), 0u);
  // The stored number still goes up by one, but selectionGeneration() answers 0 while nothing is
  // selected. 0 therefore never stands for a usable selection.
  EXPECT_EQ(core->selection.generation, before + 1);
  EXPECT_EQ(selectionGeneration(*core), 0u);
}

TEST_F(TabSelectionTest, AStaleGenerationClosesNothing) {
  for (int i = 0; i < 3; ++i) liveTab("https://site.test/" + std::to_string(i));
  ctrlClick(0);
  // The second click below makes this number out of date, so closing with it must fail. Passing 0
  // must fail too.
  std::uint64_t seen = selectionGeneration(*core);
  ctrlClick(1);
  CloseCounters counters{};
  EXPECT_FALSE(closeSelectedTabs(*core, seen, counters));
  EXPECT_FALSE(closeSelectedTabs(*core, 0, counters));
  EXPECT_EQ(core->tabs.count, 3u);
}

// A pinned tab, one the user typed into and one playing media are kept. Of the six selected tabs
// that leaves 3, 4 and 5 to be closed.
TEST_F(TabSelectionTest, TabsTheUserWouldMissAreKept) {
  for (int i = 0; i < 6; ++i) liveTab("https://site.test/" + std::to_string(i));
  tab(0).pinned = 1;
  tab(1).inputSeen = 1;
  tab(2).view->mediaActive = true;
  activateTab(*core, 5, false, false);
  // Tab 5 is active and thus already selected. Clicking it as well would take the selection away,
  // as the test above shows.
  for (std::uint64_t i = 0; i < 5; ++i) ctrlClick(i);
  CloseCounters counters{};
  ASSERT_TRUE(closeSelectedTabs(*core, selectionGeneration(*core), counters));
  EXPECT_EQ(counters.closed, 3u);
  EXPECT_EQ(counters.kept, 3u);
  EXPECT_EQ(core->tabs.count, 3u);
  EXPECT_EQ(selectedTabTotal(*core), 0u);
}

// Every tab selected, two dormant and the last active: closing the active
// tab first used to bring a dormant neighbour forward, which then restored
// and was kept.
TEST_F(TabSelectionTest, ClosingEverySelectedTabClosesTheActiveOneLast) {
  liveTab("https://one.test/");
  dormantTab("https://two.test/");
  liveTab("https://three.test/");
  // Tab 0 can be put to sleep here because the third tab is the active one by now.
  sleepTab(*core, tab(0), 0, clock.tickMs());
  ASSERT_EQ(tab(0).state, TabState::Dormant);
  ASSERT_EQ(tab(1).state, TabState::Dormant);
  ASSERT_EQ(core->tabs.activeIndex, 2u);
  ctrlClick(0);
  ctrlClick(1);
  ASSERT_EQ(selectedTabTotal(*core), 3u);
  // Taken just before closing, so that any view made for a restored tab would show up in the last
  // check.
  const int createdBefore = engine.created;
  CloseCounters counters{};
  ASSERT_TRUE(closeSelectedTabs(*core, selectionGeneration(*core), counters));
  EXPECT_EQ(counters.closed, 3u);
  EXPECT_EQ(counters.kept, 0u);
  // Closing the last tab does not leave the table empty: a blank tab takes its place.
  ASSERT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(tab(0).state, TabState::Blank);
  EXPECT_EQ(engine.created, createdBefore);  // nothing was restored
}

TEST_F(TabSelectionTest, CollectOtherTabsKeepsPinnedTabs) {
  for (int i = 0; i < 4; ++i) liveTab("https://site.test/" + std::to_string(i));
  tab(0).pinned = 1;
  const std::uint64_t keep = tab(1).tabId;
  CloseCounters counters{};
  // Tab 0 is pinned and tab 1 is the one to keep, so tabs 2 and 3 are closed. Tab 1 becomes the
  // active tab.
  ASSERT_TRUE(collectOtherTabs(*core, keep, true, counters));
  EXPECT_EQ(counters.closed, 2u);
  EXPECT_EQ(core->tabs.count, 2u);
  EXPECT_EQ(activeSlot().tabId, keep);
  // The counters start again with each call: closed goes from 2 back to 0, and the pinned tab is
  // the one counted as kept.
  ASSERT_TRUE(collectOtherTabs(*core, keep, false, counters));
  EXPECT_EQ(counters.closed, 0u);
  EXPECT_EQ(counters.kept, 1u);
}

TEST_F(TabSelectionTest, MutingASelectionMutesOnlyHttpTabs) {
  liveTab("https://site.test/");
  std::uint64_t internal = liveTab("https://internal.test/");
  // This tab has an https address, so only the internalPage mark keeps it from being muted.
  tab(internal).internalPage = 1;
  appendDormantTab(*core, "about:blank", "");
  ctrlClick(0);
  ctrlClick(2);
  ASSERT_EQ(selectedTabTotal(*core), 3u);
  // The state is 1 while the selection has an HTTP tab that can still be muted, and 0 once that
  // tab is muted.
  EXPECT_EQ(selectionAudioState(*core), 1);
  std::uint64_t generation = selectionGeneration(*core);
  // The result is the number of tabs changed, here one of three. A wrong generation gives -1
  // instead, which differs from 0 for "nothing to change".
  EXPECT_EQ(muteTabSelection(*core, generation, true), 1);
  EXPECT_TRUE(tab(0).muted);
  EXPECT_TRUE(tab(0).view->muted);
  EXPECT_FALSE(tab(1).muted);
  EXPECT_FALSE(tab(2).muted);
  EXPECT_EQ(selectionAudioState(*core), 0);
  EXPECT_EQ(muteTabSelection(*core, generation + 1, false), -1);
  EXPECT_EQ(muteTabSelection(*core, generation, false), 1);
}

TEST_F(TabSelectionTest, TheSelectionMuteGoesToTheTabToolsWithItsState) {
  liveTab("https://site.test/");
  liveTab("https://other.test/");
  ctrlClick(0);
  // A wrong generation is dropped before any plug-in run is started.
  sendMuteSelection(*core, selectionGeneration(*core) + 1, true);
  EXPECT_TRUE(neighbours.started.empty());
  sendMuteSelection(*core, selectionGeneration(*core), true);
  ASSERT_EQ(neighbours.started.size(), 1u);
  const PluginRun& run = *neighbours.started[0];
  EXPECT_EQ(std::string(run.commandId), "mute");
  EXPECT_EQ(run.hasMuteSelection, 1);
  EXPECT_EQ(run.muteSelection, 1);
  // The run carries the generation along with the wanted state, so the selection it was meant for
  // can still be recognized later.
  EXPECT_EQ(run.selectionValue, selectionGeneration(*core));
}

class TabActionTest : public TabOpsTest {
 protected:
  // The action finds its tab by id, not by index. The index is used only to look up that id before
  // the call, as pinning may move the tab.
  TabActionResult act(std::uint64_t index, TabAction action) {
    return runTabAction(*core, tab(index).tabId, static_cast<std::uint32_t>(action));
  }
  // Empties the table directly, without the normal closing path, which would put a blank tab in
  // place of the last one.
  void closeAllTabs() {
    while (core->tabs.count > 0) {
      // The view and the snapshot are released while the slot still holds them; the move below
      // overwrites slot 0.
      destroyTabView(*core, tab(0));
      releaseTabSnapshot(*core, tab(0));
      // The source and target overlap, so memmove is needed. With three tabs two slots move down,
      // and with one tab left the size is 0.
      std::memmove(static_cast<void*>(&core->tabs.slots[0]), &core->tabs.slots[1],
                   sizeof(TabSlot) * (core->tabs.count - 1));
      core->tabs.count -= 1;
    }
    core->tabs.activeIndex = 0;
  }
};

TEST_F(TabActionTest, PinningRefusals) {
  struct Case {
    const char* name;
    std::uint64_t pinnedBefore;
    bool privateWindow;
    std::uint8_t loading;
    std::uint8_t nonGet;
    TabActionResult expected;
  };
  // Each row sets one reason for a refusal, and the last row sets none, which shows that the
  // candidate could otherwise be pinned. With 24 tabs pinned, the next one reaches the limit.
  const Case cases[] = {
      {"25th pinned tab", 24, false, 0, 0, TabActionResult::LimitReached},
      {"private window", 0, true, 0, 0, TabActionResult::Refused},
      {"loading", 0, false, 1, 0, TabActionResult::Refused},
      {"form result", 0, false, 0, 1, TabActionResult::Refused},
      {"plain page", 0, false, 0, 0, TabActionResult::Pinned},
  };
  for (const Case& c : cases) {
    // Every row starts from an empty table, so pinned tabs of an earlier row cannot count towards
    // the limit.
    closeAllTabs();
    for (std::uint64_t i = 0; i < c.pinnedBefore; ++i) {
      appendDormantTab(*core, "https://pin.test/" + std::to_string(i), "p");
      tab(i).hasContent = 1;
      tab(i).pinned = 1;
    }
    window.privateWindow = c.privateWindow;
    appendDormantTab(*core, "https://candidate.test/", "c");
    // The candidate is appended after the pinned tabs, so it is always the last one.
    std::uint64_t index = core->tabs.count - 1;
    tab(index).hasContent = 1;
    tab(index).loading = c.loading;
    tab(index).nonGet = c.nonGet;
    EXPECT_EQ(act(index, TabAction::TogglePinned), c.expected) << c.name;
  }
}

TEST_F(TabActionTest, APinnedFileThatCannotBeWrittenUndoesThePin) {
  liveTab("https://a.test/");
  liveTab("https://b.test/");
  std::uint64_t index = liveTab("https://c.test/");
  std::uint32_t group = groupTabs(index, index);
  core->pinnedFile.examined = 1;  // the start-up reader ran before the folder appeared
  // A folder at the path of the file makes the write fail.
  files.addFolder("P:\\profile\\pinned-tabs.json");
  const std::uint64_t id = tab(index).tabId;
  EXPECT_EQ(act(index, TabAction::TogglePinned), TabActionResult::SaveFailed);
  // Pinning would have moved the tab to the front and taken it out of its group. After the failed
  // save it must be back at its old index, in the same group, and the group must still exist.
  ASSERT_EQ(tab(index).tabId, id);
  EXPECT_FALSE(tab(index).pinned);
  EXPECT_EQ(tab(index).groupId, group);
  EXPECT_NE(findTabGroup(core->groups, group), nullptr);
}

TEST_F(TabActionTest, PinAndUnpinMoveAlongThePinnedBlockAndFreeTheGroup) {
  liveTab("https://a.test/");
  std::uint64_t index = liveTab("https://b.test/");
  std::uint32_t group = groupTabs(index, index);
  EXPECT_EQ(act(index, TabAction::TogglePinned), TabActionResult::Pinned);
  // The tab moves from index 1 to 0, and the active index follows it. It was the only member of
  // its group, so the group is freed as well.
  EXPECT_TRUE(tab(0).pinned);
  EXPECT_EQ(tab(0).groupId, 0u);
  EXPECT_EQ(findTabGroup(core->groups, group), nullptr);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
  EXPECT_NE(files.contents("P:\\profile\\pinned-tabs.json").find("https://b.test/"), std::string::npos);
  // The tab is addressed by its new index 0.
  EXPECT_EQ(act(0, TabAction::TogglePinned), TabActionResult::Unpinned);
  EXPECT_FALSE(tab(0).pinned);
}

TEST_F(TabActionTest, ADormantPinnedTabIsDuplicatedAfterThePinnedBlock) {
  liveTab("https://first.test/");
  std::uint64_t index = dormantTab("https://pinned.test/", "Pinned");
  // Remembered so that the checks below can tell that the source still has this same snapshot and
  // not a new one.
  EngineSessionState* snapshot = tab(index).sessionSnapshot;
  ASSERT_NE(snapshot, nullptr);
  ASSERT_EQ(act(index, TabAction::TogglePinned), TabActionResult::Pinned);
  ASSERT_TRUE(tab(0).pinned);
  liveTab("https://third.test/");
  // The order is now pinned, first, third. The copy goes to index 1, right behind the pinned
  // block, becomes active and is not pinned itself.
  EXPECT_EQ(act(0, TabAction::Duplicate), TabActionResult::Duplicated);
  // One extra reference was taken for the copy, so closing one of the two tabs does not free the
  // snapshot the other still uses.
  EXPECT_EQ(engine.retained, 1);  // the source keeps its own reference
  EXPECT_TRUE(engine.isLive(snapshot));
  EXPECT_EQ(tab(0).sessionSnapshot, snapshot);
  ASSERT_EQ(core->tabs.count, 4u);
  EXPECT_EQ(core->tabs.activeIndex, 1u);
  EXPECT_FALSE(tab(1).pinned);
  EXPECT_EQ(slotUrl(tab(1)), "https://pinned.test/");
  EXPECT_EQ(slotTitle(tab(1)), "Pinned");
}

TEST_F(TabActionTest, DuplicateRefusals) {
  std::uint64_t index = liveTab("https://a.test/");
  tab(index).loading = 1;
  EXPECT_EQ(act(index, TabAction::Duplicate), TabActionResult::Refused);
  // Each condition is cleared before the next is set, so a refusal can have only one cause.
  tab(index).loading = 0;
  tab(index).nonGet = 1;
  EXPECT_EQ(act(index, TabAction::Duplicate), TabActionResult::Refused);
  tab(index).nonGet = 0;
  while (core->tabs.count < kMaxTabs) appendDormantTab(*core, "https://more.test/", "");
  EXPECT_EQ(act(index, TabAction::Duplicate), TabActionResult::LimitReached);
  // A raw number is passed because act() takes only a TabAction. The table is still full, so
  // Refused instead of LimitReached shows that 4 is not treated as a duplicate.
  EXPECT_EQ(runTabAction(*core, tab(index).tabId, 4), TabActionResult::Refused);
}

TEST_F(TabActionTest, CopyTakesTheCommittedAddress) {
  std::uint64_t index = liveTab("https://a.test/page");
  // The view's committed address is made different from the one the tab was opened with, to show
  // which of the two is copied.
  tab(index).view->committedUrl = "https://a.test/committed";
  EXPECT_EQ(act(index, TabAction::CopyAddress), TabActionResult::Copied);
  EXPECT_EQ(platform.clipboard, "https://a.test/committed");
  platform.clipboardFails = true;
  EXPECT_EQ(act(index, TabAction::CopyAddress), TabActionResult::ClipboardBusy);
}

TEST_F(TabActionTest, MuteTogglesOnlyHttpTabs) {
  std::uint64_t index = liveTab("https://a.test/");
  EXPECT_EQ(act(index, TabAction::ToggleMuted), TabActionResult::Muted);
  EXPECT_TRUE(tab(index).view->muted);
  EXPECT_EQ(act(index, TabAction::ToggleMuted), TabActionResult::Unmuted);
  appendDormantTab(*core, "about:blank", "");
  // A tab without an HTTP address is refused and not counted as muted or unmuted.
  EXPECT_EQ(act(core->tabs.count - 1, TabAction::ToggleMuted), TabActionResult::Refused);
}

}  // namespace
}  // namespace vell::test
