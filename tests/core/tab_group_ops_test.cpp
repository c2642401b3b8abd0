// Group membership, the groups page's operations and the selection to group flow.
#include <gtest/gtest.h>

#include "core/tab_group_ops.h"
#include "core/tab_selection.h"
#include "tests/core/tab_ops_fixture.h"

namespace vell::test {
namespace {

// The tests group live tabs, then call the group operations directly, from the groups page or
// through a selection, and compare tab order and group ids afterwards. The fixture adds the tab
// tools plug-in, whose settings page is the groups page.
class TabGroupOpsTest : public TabOpsTest {
 protected:
  TabGroupOpsTest() {
    tools_ = addTabTools();
    // The page lies in the folder of the plug-in's entry path, so the fake file system gets that
    // folder and the page file to match the two paths set here.
    copyBoundedText(host->table.slots[tools_].settingsPage, "groups.html");
    copyBoundedText(host->table.slots[tools_].entryPath, "C:\\plugins\\tools\\TabTools.exe");
    files.addFolder("C:\\plugins\\tools");
    files.addFile("C:\\plugins\\tools\\groups.html", "<p>groups</p>");
  }
  // Group operations move tabs, so an index can name another tab afterwards. Comparing ids in
  // strip order shows which tab went where.
  std::vector<std::uint64_t> order() {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < core->tabs.count; ++i) ids.push_back(tab(i).tabId);
    return ids;
  }
  // Opens the groups page for the tab at `about`; returns the page's tab id.
  std::uint64_t openGroupsPage(std::uint64_t about) {
    EXPECT_TRUE(openTabGroupsPage(*core, "vell.tab-tools", tab(about).tabId));
    // Opening makes the page's tab the active one, which the page operations ask of their caller.
    return activeSlot().tabId;
  }
  std::size_t tools_;
};

TEST_F(TabGroupOpsTest, AMemberTakenFromTheMiddleLeavesAtTheEndOfItsRun) {
  for (int i = 0; i < 5; ++i) liveTab("https://site.test/" + std::to_string(i));
  std::uint32_t group = groupTabs(1, 3);
  const std::vector<std::uint64_t> before = order();
  ASSERT_EQ(removeTabFromGroup(*core, tab(2).tabId), GroupResult::Saved);
  // The group holds indexes 1 to 3. Leaving index 2 in place would split its run, so the tab moves
  // behind the last member and the order becomes 0, 1, 3, 2, 4.
  EXPECT_EQ(order(), (std::vector<std::uint64_t>{before[0], before[1], before[3], before[2], before[4]}));
  EXPECT_EQ(tab(1).groupId, group);
  EXPECT_EQ(tab(2).groupId, group);
  EXPECT_EQ(tab(3).groupId, 0u);
}

TEST_F(TabGroupOpsTest, JoiningAGroupWhoseLastMemberLiesBeforeLandsRightAfterIt) {
  for (int i = 0; i < 5; ++i) liveTab("https://site.test/" + std::to_string(i));
  std::uint32_t group = groupTabs(0, 1);
  // The id is taken before the move: the tab goes from index 4 to 2, right behind the group at 0
  // and 1, and the tabs in between shift right by one.
  const std::uint64_t joiner = tab(4).tabId;
  setTabGroup(*core, 4, group);
  EXPECT_EQ(tab(2).tabId, joiner);
  EXPECT_EQ(tab(2).groupId, group);
  // A new group for the only member of another frees that one.
  std::uint32_t single = groupTabs(4, 4);
  ASSERT_EQ(createGroupForTab(*core, tab(4).tabId), GroupResult::Saved);
  EXPECT_EQ(findTabGroup(core->groups, single), nullptr);
}

TEST_F(TabGroupOpsTest, GroupNamesAndColours) {
  liveTab("https://site.test/");
  std::uint64_t about = liveTab("https://about.test/");
  std::uint32_t group = groupTabs(about, about);
  std::uint64_t page = openGroupsPage(about);
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t color;
    GroupResult expected;
  };
  // The rows run in order on one group, so a later saved row replaces an earlier one. Spaces
  // around a name are removed before its length is checked: the 100 byte row passes because 96
  // bytes remain, while 97 bytes without spaces fail. Colours run from 0 to 4, and a bad one gives
  // Unavailable, not InvalidName.
  const Case cases[] = {
      {"spaces only", "   ", 0, GroupResult::InvalidName},
      {"97 bytes", std::string(97, 'n'), 0, GroupResult::InvalidName},
      {"a tab", "Work\tStuff", 0, GroupResult::InvalidName},
      {"a line feed", "Work\nStuff", 0, GroupResult::InvalidName},
      {"invalid UTF-8", "Work\xC3", 0, GroupResult::InvalidName},
      {"colour 5", "Work", 5, GroupResult::Unavailable},
      {"96 bytes with spaces around", "  " + std::string(96, 'n') + "  ", 4, GroupResult::Saved},
      {"Chinese", " 工作 ", 2, GroupResult::Saved},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updateTabGroup(*core, page, "vell.tab-tools", group, c.text, c.color, false), c.expected) << c.name;
  }
  EXPECT_EQ(tabGroupName(*core, group), "工作");
  EXPECT_EQ(findTabGroup(core->groups, group)->color, GroupColor::Amber);
}

TEST_F(TabGroupOpsTest, PageOperationsComeOnlyFromTheToolsOwnPageInTheActiveTab) {
  // This plug-in has the group permission and a settings page of the same name, so in the first
  // refused call only its id differs from the tools.
  addPlugin("acme.other", {Permission::TabsGroups});
  copyBoundedText(host->table.slots[host->table.count - 1].settingsPage, "groups.html");
  liveTab("https://site.test/");
  std::uint64_t about = liveTab("https://about.test/");
  std::uint32_t group = groupTabs(0, 0);
  std::uint64_t page = openGroupsPage(about);
  ASSERT_TRUE(isGroupsPageCaller(*core, page, "vell.tab-tools"));
  GroupMenuRow rows[24];
  std::uint64_t count = 0;
  std::int32_t aboutGroup = -1;
  bool hasTab = false;
  ASSERT_TRUE(groupStateForTab(*core, page, "vell.tab-tools", rows, 24, count, aboutGroup, hasTab));
  EXPECT_TRUE(hasTab);
  EXPECT_EQ(count, 1u);

  struct Caller {
    const char* name;
    std::uint64_t tabId;
    const char* pluginId;
  };
  std::uint64_t pageIndex = tabIndexOfId(core->tabs, page);
  // The order matters: the first row runs while the page is still active, so the wrong id alone
  // causes the refusal. The second row has the right id but switches to tab 0 first.
  const Caller callers[] = {{"another plug-in's id", page, "acme.other"}, {"a background tab", page, "vell.tab-tools"}};
  for (const Caller& caller : callers) {
    if (std::string(caller.name) == "a background tab") activateTab(*core, 0, false, false);
    EXPECT_FALSE(groupStateForTab(*core, caller.tabId, caller.pluginId, rows, 24, count, aboutGroup, hasTab))
        << caller.name;
    EXPECT_EQ(assignTabToGroup(*core, caller.tabId, caller.pluginId, group), GroupResult::Unavailable) << caller.name;
    EXPECT_EQ(updateTabGroup(*core, caller.tabId, caller.pluginId, group, "Name", 1, false), GroupResult::Unavailable)
        << caller.name;
    EXPECT_EQ(dissolveTabGroup(*core, caller.tabId, caller.pluginId, group), GroupResult::Unavailable)
        << caller.name;
  }
  activateTab(*core, pageIndex, false, false);
  EXPECT_EQ(assignTabToGroup(*core, page, "vell.tab-tools", group), GroupResult::Saved);
  // The assignment applies to the tab the page was opened for, not to the page's own tab.
  EXPECT_EQ(tab(1).groupId, group);
  EXPECT_EQ(dissolveTabGroup(*core, page, "vell.tab-tools", group), GroupResult::Saved);
  EXPECT_EQ(findTabGroup(core->groups, group), nullptr);
  // Dissolving also clears the group id in the slots of its members, so no tab is left pointing at
  // a group that is gone.
  EXPECT_EQ(tab(0).groupId, 0u);
}

TEST_F(TabGroupOpsTest, ASelectionOfPinnedTabsOnlyMakesNoGroup) {
  for (int i = 0; i < 4; ++i) liveTab("https://site.test/" + std::to_string(i));
  tab(0).pinned = 1;
  tab(1).pinned = 1;
  activateTab(*core, 3, false, false);
  ASSERT_TRUE(selectTabRange(*core, 0, false));
  ASSERT_TRUE(selectTabRange(*core, 1, false));
  ASSERT_TRUE(selectTabRange(*core, 3, false));  // the active tab again: out
  GroupMoveCounters counters{};
  // The selection now holds only the pinned tabs 0 and 1. Pinned tabs are counted as kept and do
  // not move, so there is nothing to put in a new group.
  EXPECT_EQ(applySelectionToGroup(*core, selectionGeneration(*core), 0, 0, counters), GroupResult::Unavailable);
  EXPECT_EQ(counters.kept, 2u);
  EXPECT_EQ(counters.moved, 0u);
  // A group id of 0 marks a free entry: the refused action left no empty group behind.
  for (const TabGroup& group : core->groups.groups) EXPECT_EQ(group.id, 0u);
}

TEST_F(TabGroupOpsTest, CreateAndRemoveASelection) {
  for (int i = 0; i < 6; ++i) liveTab("https://site.test/" + std::to_string(i));
  activateTab(*core, 1, false, false);
  // The active tab 1 belongs to the selection without being picked, so adding tab 4 selects two
  // tabs, not the four from 1 to 4.
  ASSERT_TRUE(selectTabRange(*core, 4, false));
  std::uint64_t id4 = tab(4).tabId;
  std::uint64_t id1 = tab(1).tabId;
  GroupMoveCounters counters{};
  ASSERT_EQ(applySelectionToGroup(*core, selectionGeneration(*core), 0, 0, counters), GroupResult::Saved);
  EXPECT_EQ(counters.moved, 2u);
  EXPECT_EQ(selectedTabTotal(*core), 0u);
  std::uint32_t group = tab(tabIndexOfId(core->tabs, id1)).groupId;
  ASSERT_NE(group, 0u);
  EXPECT_EQ(tab(tabIndexOfId(core->tabs, id4)).groupId, group);
  EXPECT_EQ(tabIndexOfId(core->tabs, id4), tabIndexOfId(core->tabs, id1) + 1);

  // Remove goes from the last selected tab to the first: the group's run
  // keeps its order as each tab leaves at its end.
  const std::vector<std::uint64_t> before = order();
  // The saved action ended the selection, so the tabs have to be selected again; the active one is
  // included by itself.
  ASSERT_TRUE(selectTabRange(*core, tabIndexOfId(core->tabs, id4), false));
  ASSERT_EQ(applySelectionToGroup(*core, selectionGeneration(*core), 2, 0, counters), GroupResult::Saved);
  EXPECT_EQ(counters.moved, 2u);
  // Taking the first tab out before the second would have moved it behind the other and swapped
  // the two.
  EXPECT_EQ(order(), before);
  EXPECT_EQ(findTabGroup(core->groups, group), nullptr);
}

TEST_F(TabGroupOpsTest, TheGroupRequestGoesToTheTabTools) {
  liveTab("https://site.test/");
  liveTab("https://other.test/");
  ASSERT_TRUE(selectTabRange(*core, 0, false));
  // Action 3 starts no command. Action 1 below starts groupCreate, and the action and group id
  // reach the plug-in as given, although no group 7 exists in this test.
  requestGroupCreate(*core, selectionGeneration(*core), 3, 0);
  EXPECT_TRUE(neighbours.started.empty());
  requestGroupCreate(*core, selectionGeneration(*core), 1, 7);
  ASSERT_EQ(neighbours.started.size(), 1u);
  EXPECT_EQ(std::string(neighbours.started[0]->commandId), "groupCreate");
  EXPECT_EQ(neighbours.started[0]->hasGroupSelection, 1);
  EXPECT_EQ(neighbours.started[0]->groupSelection.action, 1u);
  EXPECT_EQ(neighbours.started[0]->groupSelection.groupId, 7u);
}

TEST_F(TabGroupOpsTest, TheSelectionMenuListsGroupsOnlyForMovableSelections) {
  for (int i = 0; i < 5; ++i) liveTab("https://site.test/" + std::to_string(i));
  tab(0).pinned = 1;
  std::uint32_t first = groupTabs(1, 2);
  std::uint32_t second = groupTabs(3, 3);
  activateTab(*core, 0, false, false);
  GroupMenuRow rows[24];
  // Both flags start as true, so the checks for false prove that the call writes them.
  bool movable = true, grouped = true;
  ASSERT_TRUE(selectTabRange(*core, 4, false));  // the pinned active tab and an ungrouped one
  EXPECT_EQ(listTabGroupsForMenu(*core, rows, 24, movable, grouped), 2u);
  EXPECT_TRUE(movable);
  EXPECT_FALSE(grouped);
  EXPECT_EQ(rows[0].groupId, static_cast<std::int32_t>(first));
  EXPECT_EQ(rows[0].memberCount, 2u);
  EXPECT_EQ(rows[1].groupId, static_cast<std::int32_t>(second));
  ASSERT_TRUE(selectTabRange(*core, 4, false));
  // Picking tab 4 again took it out, and a selection of pinned tabs only gets no rows, even though
  // two groups exist.
  EXPECT_EQ(listTabGroupsForMenu(*core, rows, 24, movable, grouped), 0u);
  EXPECT_FALSE(movable);
  ASSERT_TRUE(selectTabRange(*core, 2, false));
  // Room for one row limits the result to 1 of the 2 groups. Tab 2 is a group member, which sets
  // the grouped flag.
  EXPECT_EQ(listTabGroupsForMenu(*core, rows, 1, movable, grouped), 1u);
  EXPECT_TRUE(grouped);
}

TEST_F(TabGroupOpsTest, CollapsingEndsTheSelection) {
  liveTab("https://site.test/");
  liveTab("https://other.test/");
  std::uint32_t group = groupTabs(0, 0);
  ASSERT_TRUE(selectTabRange(*core, 0, false));
  toggleGroupCollapsed(*core, group);
  // Only tab 0 is in the collapsed group, yet the active tab leaves the selection as well.
  EXPECT_EQ(selectedTabTotal(*core), 0u);
  EXPECT_EQ(findTabGroup(core->groups, group)->collapsed, 1);
}

}  // namespace
}  // namespace vell::test
