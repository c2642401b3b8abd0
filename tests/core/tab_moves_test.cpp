// Tab moves: the rules, the hand-over to the sorting plug-in and the move.
#include <gtest/gtest.h>

#include "core/tab_actions.h"
#include "core/tab_moves.h"
#include "core/tab_group_ops.h"
#include "tests/core/tab_ops_fixture.h"

namespace vell::test {
namespace {

// The helpers take strip positions and look up ids at the moment of the call, so a position means
// the tab that stands there right then. After a move the same position can mean another tab.
class TabMovesTest : public TabOpsTest {
 protected:
  TabMove move(std::uint64_t from, std::uint64_t onto, bool after, bool join = false) {
    return TabMove{tab(from).tabId, tab(onto).tabId, static_cast<std::uint8_t>(after ? 1 : 0),
                   static_cast<std::uint8_t>(join ? 1 : 0)};
  }
  std::vector<std::uint64_t> order() {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < core->tabs.count; ++i) ids.push_back(tab(i).tabId);
    return ids;
  }
  // Leaves positions 0 to 5 filled, with the last one opened, position 5, as the active tab.
  void openSix() {
    for (int i = 0; i < 6; ++i) liveTab("https://site.test/" + std::to_string(i));
  }
};

// The strip is two pinned tabs (0, 1), a plain one (2), a group (3, 4) and a plain one (5).
// Refusals come from crossing the pinned border, leaving or splitting a group without `join`, or a
// drop that would change nothing, such as 5 placed after 4.
TEST_F(TabMovesTest, MoveRules) {
  addTabTools();
  openSix();
  tab(0).pinned = 1;
  tab(1).pinned = 1;
  groupTabs(3, 4);
  struct Case {
    const char* name;
    std::uint64_t from, onto;
    bool after, join, ok;
    std::uint64_t to;
  };
  // `to` is the position once the dragged tab has been taken out. For 2 joining at 4, the group
  // slides down to 2 and 3, so the end of its run is 4, although the drop asked for the place
  // before the target. In the refused rows `to` is a filler.
  const Case cases[] = {
      {"unpinned onto pinned", 2, 1, true, false, false, 0},
      {"pinned onto unpinned", 1, 2, false, false, false, 0},
      {"grouped onto ungrouped", 3, 5, true, false, false, 0},
      {"ungrouped into a group run", 5, 4, false, false, false, 0},
      {"after the left neighbour", 5, 4, true, false, false, 0},
      {"before the right neighbour", 3, 4, false, false, false, 0},
      {"onto itself", 2, 2, true, false, false, 0},
      {"within the pinned block", 0, 1, true, false, true, 1},
      {"within a group", 3, 4, true, false, true, 4},
      {"joining a group", 2, 4, false, true, true, 4},
      {"joining its own group", 3, 4, false, true, false, 0},
  };
  // The rows share one strip and their positions stay right because a move is only resolved here,
  // not carried out.
  for (const Case& c : cases) {
    ResolvedTabMove resolved = resolveTabMove(*core, move(c.from, c.onto, c.after, c.join));
    EXPECT_EQ(resolved.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(resolved.to, c.to) << c.name;
    }
  }
}

// The drop names the place before the group's first tab, yet the joiner lands behind its last one:
// the run is 1 and 2, so it arrives at 3 and the former tab 3 moves up to 4.
TEST_F(TabMovesTest, JoiningLandsAtTheEndOfTheGroupsRun) {
  addTabTools();
  openSix();
  std::uint32_t group = groupTabs(1, 2);
  // The id is kept before the move, because position 4 belongs to another tab afterwards.
  const std::uint64_t joiner = tab(4).tabId;
  ASSERT_EQ(reorderTab(*core, move(4, 1, false, true)), ReorderResult::Moved);
  EXPECT_EQ(tab(3).tabId, joiner);
  EXPECT_EQ(tab(3).groupId, group);
}

TEST_F(TabMovesTest, OnlyPinnedMovesRewriteThePinnedFile) {
  addTabTools();
  openSix();
  ASSERT_EQ(runTabAction(*core, tab(0).tabId, 0), TabActionResult::Pinned);
  ASSERT_EQ(runTabAction(*core, tab(1).tabId, 0), TabActionResult::Pinned);
  const std::string path = "P:\\profile\\pinned-tabs.json";
  // A copy of the text from after both pins, so the comparisons below see only what the moves
  // wrote.
  const std::string before = files.contents(path);
  ASSERT_EQ(reorderTab(*core, move(2, 4, true)), ReorderResult::Moved);
  EXPECT_EQ(files.contents(path), before);
  const std::uint64_t first = tab(0).tabId;
  ASSERT_EQ(reorderTab(*core, move(0, 1, true)), ReorderResult::Moved);
  EXPECT_EQ(tab(1).tabId, first);
  EXPECT_NE(files.contents(path), before);
  // After the swap the tab opened second must come first in the file, so its address is found at
  // the smaller offset.
  EXPECT_LT(files.contents(path).find("site.test/1"), files.contents(path).find("site.test/0"));
}

// The first drop starts a run, the next two find it busy and return false. The newest replaces the
// waiting one, so when the run ends the drop of 3 onto 1 follows and the drop of 4 is lost.
TEST_F(TabMovesTest, DropsWhileTheSorterRunsKeepOnlyTheLast) {
  std::size_t tools = addTabTools();
  openSix();
  ASSERT_TRUE(runTabDropCommand(*core, move(5, 2, false)));
  ASSERT_EQ(neighbours.started.size(), 1u);
  EXPECT_EQ(neighbours.started[0]->tabMove.draggedTabId, tab(5).tabId);
  EXPECT_FALSE(runTabDropCommand(*core, move(4, 2, false)));
  EXPECT_FALSE(runTabDropCommand(*core, move(3, 1, false)));
  EXPECT_EQ(neighbours.started.size(), 1u);
  // Finishing the first run is what starts the waiting drop. The positions used below still name
  // the same tabs, because the fake run ends without moving any.
  endRun(tools);
  ASSERT_EQ(neighbours.started.size(), 2u);
  const PluginRun& second = *host->table.slots[tools].currentRun;
  EXPECT_EQ(second.hasTabMove, 1);
  EXPECT_EQ(second.tabMove.draggedTabId, tab(3).tabId);
  EXPECT_EQ(second.tabMove.targetTabId, tab(1).tabId);
  EXPECT_EQ(second.commandTabId, tab(3).tabId);
  // A false return for a waiting drop is not a failure, so unlike a drop without a sorter it shows
  // no toast.
  EXPECT_TRUE(window.toasts.empty());
}

TEST_F(TabMovesTest, ADropNobodyTakesShowsTheToast) {
  openSix();
  EXPECT_FALSE(hasTabDropCommand(*core));
  EXPECT_FALSE(runTabDropCommand(*core, move(5, 2, false)));
  ASSERT_EQ(window.toasts.size(), 1u);
  EXPECT_EQ(window.toasts[0], "标签管理|排序插件暂不可用，请重试。");
}

// A step goes through the same drop command as a drag: it is turned into a move next to the
// neighbour and handed to the plug-in, so the test looks at the started run and not at the strip.
TEST_F(TabMovesTest, StepMovesTheActiveTabOnePlace) {
  addTabTools();
  openSix();
  EXPECT_TRUE(hasTabDropCommand(*core));
  moveActiveTabStep(*core, true);  // the last tab: nothing after it
  EXPECT_TRUE(neighbours.started.empty());
  moveActiveTabStep(*core, false);
  ASSERT_EQ(neighbours.started.size(), 1u);
  EXPECT_EQ(neighbours.started[0]->tabMove.targetTabId, tab(4).tabId);
  // One place to the left means before the left neighbour: tab 5 targets tab 4 with `placeAfter`
  // 0.
  EXPECT_EQ(neighbours.started[0]->tabMove.placeAfter, 0);
}

}  // namespace
}  // namespace vell::test
