// Reopening closed tabs and the rows of the vertical tab list.
#include <gtest/gtest.h>

#include "core/reopen_tabs.h"
#include "core/tab_selection.h"
#include "tests/core/tab_ops_fixture.h"

namespace vell::test {
namespace {

class ReopenTabsTest : public TabOpsTest {
 protected:
  ReopenTabsTest() { addStandardPlugins(); }
  // Opens and closes a finished page; it lands in the closed list.
  void closePage(const std::string& url) {
    // liveTab returns an index, and closeTab takes one, so the page is closed by position and not
    // by its tab id.
    std::uint64_t index = liveTab(url, "Closed");
    closeTab(*core, index);
  }
  std::uint64_t activeId() { return activeSlot().tabId; }
};

TEST_F(ReopenTabsTest, TwoReopensBringBackTheNewestFirst) {
  liveTab("https://keep.test/");
  closePage("https://first.test/");
  closePage("https://second.test/");
  ASSERT_EQ(core->closedTabs.count, 2u);
  ASSERT_EQ(reopenClosedTab(*core, activeId(), false, 0), ReopenResult::Reopened);
  EXPECT_EQ(slotUrl(activeSlot()), "https://second.test/");
  // activeId() is read again because the first reopen made another tab active.
  ASSERT_EQ(reopenClosedTab(*core, activeId(), false, 0), ReopenResult::Reopened);
  EXPECT_EQ(slotUrl(activeSlot()), "https://first.test/");
  EXPECT_EQ(core->tabs.count, 3u);
  EXPECT_EQ(reopenClosedTab(*core, activeId(), false, 0), ReopenResult::NotFound);
}

TEST_F(ReopenTabsTest, RefusalsKeepTheList) {
  liveTab("https://keep.test/");
  closePage("https://first.test/");
  const std::uint32_t id = core->closedTabs.entries[0].closedId;
  // True asks for the entry with the given id; false, as in the test above, takes the newest and
  // needs no id. No entry has id + 7.
  EXPECT_EQ(reopenClosedTab(*core, activeId(), true, id + 7), ReopenResult::NotFound);
  // The id passed must be that of the active tab, so one more than it is refused although the
  // entry exists.
  EXPECT_EQ(reopenClosedTab(*core, activeId() + 1, true, id), ReopenResult::Unavailable);
  while (core->tabs.count < kMaxTabs) appendDormantTab(*core, "https://more.test/", "");
  // The active tab holds a page, so there is no blank slot to reuse, and a full table has no room
  // for another.
  EXPECT_EQ(reopenClosedTab(*core, activeId(), true, id), ReopenResult::TabLimit);
  EXPECT_EQ(core->closedTabs.count, 1u);
}

TEST_F(ReopenTabsTest, AnEmptyBlankActiveTabIsReplacedEvenWith128Open) {
  closePage("https://first.test/");
  while (core->tabs.count < kMaxTabs - 1) appendDormantTab(*core, "https://more.test/", "");
  // The blank tab takes the last free place. From here a reopen can succeed solely by reusing that
  // slot.
  openTab(*core, "", false);
  ASSERT_EQ(core->tabs.count, kMaxTabs);
  ASSERT_EQ(activeSlot().state, TabState::Blank);
  const std::uint64_t blankId = activeId();
  ASSERT_EQ(reopenClosedTab(*core, blankId, false, 0), ReopenResult::Reopened);
  EXPECT_EQ(core->tabs.count, kMaxTabs);
  // The count stays the same but the id changes: a tab id belongs to the tab, not to the slot it
  // sits in.
  EXPECT_NE(activeId(), blankId);
  EXPECT_EQ(slotUrl(activeSlot()), "https://first.test/");
  EXPECT_EQ(core->closedTabs.count, 0u);
}

// The reused blank slot used to lose its fields without ending its
// selection or freeing its group.
TEST_F(ReopenTabsTest, AReusedSlotEndsItsSelectionAndFreesItsGroup) {
  liveTab("https://keep.test/");
  closePage("https://first.test/");
  openTab(*core, "", false);
  // The group has the blank tab as its single member, so replacing that tab must free the group.
  const std::uint32_t group = groupTabs(core->tabs.activeIndex, core->tabs.activeIndex);
  addTabTools();
  // The range runs from the active tab at index 1 to index 0, which selects both tabs.
  ASSERT_TRUE(selectTabRange(*core, 0, false));
  ASSERT_EQ(selectedTabTotal(*core), 2u);
  ASSERT_EQ(reopenClosedTab(*core, activeId(), false, 0), ReopenResult::Reopened);
  EXPECT_EQ(selectedTabTotal(*core), 0u);
  EXPECT_FALSE(tab(0).selected);
  EXPECT_EQ(findTabGroup(core->groups, group), nullptr);
  EXPECT_EQ(activeSlot().groupId, 0u);
}

class TabListRowsTest : public TabOpsTest {
 protected:
  std::vector<TabStripRow> rows(std::uint64_t& activeRow) {
    std::vector<TabStripRow> out(kMaxTabStripRows);
    // The buffer starts at the largest possible size and is then cut to the number of rows
    // written.
    out.resize(buildTabListRows(*core, out.data(), out.size(), activeRow));
    return out;
  }
};

TEST_F(TabListRowsTest, CollapsedGroupsFoldOnlyWhileTheGroupsFeatureIsUsable) {
  for (int i = 0; i < 4; ++i) appendDormantTab(*core, "https://site.test/" + std::to_string(i), "");
  core->tabs.activeIndex = 2;
  // Tabs 1 and 2 form a collapsed group, and tab 2 is active. Expanded, the rows are tab 0, the
  // header, tab 1, tab 2 and tab 3, so the active row is 3.
  groupTabs(1, 2, true);
  std::uint64_t activeRow = 99;
  std::vector<TabStripRow> expanded = rows(activeRow);
  ASSERT_EQ(expanded.size(), 5u);  // no tab tools: shown expanded
  EXPECT_EQ(expanded[1].header, 1);
  EXPECT_EQ(expanded[1].collapsed, 0);
  EXPECT_EQ(expanded[1].memberCount, 2u);
  EXPECT_EQ(activeRow, 3u);
  EXPECT_EQ(expanded[3].active, 1);

  addTabTools();
  std::vector<TabStripRow> folded = rows(activeRow);
  // Folded, the rows are tab 0, the header and tab 3. The header stands in for the hidden active
  // tab, so it is marked active at row 1.
  ASSERT_EQ(folded.size(), 3u);
  EXPECT_EQ(folded[1].collapsed, 1);
  EXPECT_EQ(folded[1].active, 1);
  EXPECT_EQ(activeRow, 1u);
  EXPECT_EQ(folded[2].tabIndex, 3u);
}

TEST_F(TabListRowsTest, ATabOfAFreedGroupIsListedUngrouped) {
  for (int i = 0; i < 3; ++i) appendDormantTab(*core, "https://site.test/" + std::to_string(i), "");
  // No group has this id, as none was made in this test.
  tab(1).groupId = 42;
  std::uint64_t activeRow = 0;
  std::vector<TabStripRow> listed = rows(activeRow);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].header, 0);
  EXPECT_EQ(listed[1].groupId, 0);
}

TEST_F(TabListRowsTest, AFullTableFillsEveryRow) {
  for (std::size_t i = 0; i < kMaxTabs; ++i) appendDormantTab(*core, "https://site.test/", "");
  // Each group takes five neighbouring tabs: group 0 has tabs 0 to 4, group 1 has 5 to 9. Each
  // adds a header row to the rows of the tabs.
  for (std::uint64_t g = 0; g < kMaxTabGroups; ++g) groupTabs(g * 5, g * 5 + 4);
  std::uint64_t activeRow = 0;
  std::vector<TabStripRow> listed = rows(activeRow);
  EXPECT_EQ(listed.size(), kMaxTabStripRows);
  // The last row is still the last tab, so the headers pushed nothing out of the list.
  EXPECT_EQ(listed.back().tabIndex, kMaxTabs - 1);
}

}  // namespace
}  // namespace vell::test
