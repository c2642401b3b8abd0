// Opening, activating and closing tabs, and the recently closed list.
#include <gtest/gtest.h>

#include <functional>

#include "core/closed_tabs.h"
#include "core/tab_life_cycle.h"
#include "core/tab_teardown.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

// The tests open, switch and close tabs through the core, then check which tab is active, what the
// closed list kept and which engine snapshots are still live. Indexes shift with every close, so
// they mostly identify tabs by address or id.
class TabLifeCycleTest : public CoreTest {
 protected:
  // Index 0 holds site1 and index 4 holds site5, which is the active tab because it was opened
  // last.
  void openFive() {
    addStandardPlugins();
    for (int i = 1; i <= 5; ++i) {
      openLoadedTab("https://site" + std::to_string(i) + ".test/", "Page " + std::to_string(i));
    }
  }
  std::uint64_t idAt(std::uint64_t index) { return tabIdAt(core->tabs, index); }
};

TEST_F(TabLifeCycleTest, ClosingPicksTheNextActiveTab) {
  struct Case {
    std::uint64_t active;
    std::uint64_t closed;
    const char* expectedActive;
  };
  // With s1 to s5 at indexes 0 to 4, closing the active index 2 removes s3 and s4 moves into its
  // place. Closing index 1 while 3 is active keeps s4 active, though its index drops to 2.
  const Case cases[] = {
      {2, 2, "https://s4.test/"},  // the active middle tab: its right neighbour
      {4, 4, "https://s4.test/"},  // the active last tab: its left neighbour
      {3, 1, "https://s4.test/"},  // a tab left of the active one: the same tab stays active
      {1, 3, "https://s2.test/"},  // a tab right of the active one
  };
  for (const Case& c : cases) {
    // The blank tab opens at the end, so closing index 0 until one tab is left removes the tabs of
    // the round before and keeps the blank one.
    openTab(*core, {}, false);
    while (core->tabs.count > 1) closeTab(*core, 0);
    clearWebProcessWatchList(*core);  // the closed tabs' processes have exited
    for (int i = 1; i <= 5; ++i) openLoadedTab("https://s" + std::to_string(i) + ".test/", "T");
    closeTab(*core, 0);  // the blank tab
    ASSERT_EQ(core->tabs.count, 5u);
    activateTab(*core, c.active, false, false);
    closeTab(*core, c.closed);
    EXPECT_EQ(core->tabs.count, 4u);
    EXPECT_EQ(slotUrl(activeSlot()), c.expectedActive) << "active " << c.active << " closed " << c.closed;
    EXPECT_TRUE(activeSlot().view->shown);
  }
}

// The manager page's recording belongs to its tab: another tab's
// activation ends it, and so does the teardown of its tab's view; the
// active tab's own activation and another tab's teardown leave it.
TEST_F(TabLifeCycleTest, TheShortcutRecordingEndsWithATabSwitchAndWithItsTabsView) {
  openFive();
  const std::uint64_t recording = idAt(2);
  const ShortcutCapture armed = {recording, 10000, 1};
  // The rows share one set of tabs and run in order. Closing the tab comes last because it removes
  // the recording tab that the other rows need at index 2.
  const struct {
    const char* name;
    std::function<void()> step;
    bool stays;
  } cases[] = {
      {"the recording tab activated again", [&] { activateTab(*core, 2, true, true); }, true},
      {"another tab activated", [&] { activateTab(*core, 3, true, true); }, false},
      {"another tab's view torn down", [&] { destroyTabView(*core, tab(4)); }, true},
      {"its view torn down", [&] { destroyTabView(*core, tab(2)); }, false},
      {"its tab closed", [&] { closeTab(*core, 2); }, false},
  };
  for (const auto& c : cases) {
    // The tab is activated before the recording is set, so that only the row's own step can end
    // it.
    activateTab(*core, 2, false, false);
    host->shortcutCapture = armed;
    c.step();
    EXPECT_EQ(host->shortcutCapture.active, c.stays ? 1 : 0) << c.name;
    EXPECT_EQ(host->shortcutCapture.tabId, c.stays ? recording : 0u) << c.name;
  }
}

TEST_F(TabLifeCycleTest, ClosingTheOnlyTabLeavesOneBlankActiveTabAndNotifies) {
  addStandardPlugins();
  openLoadedTab("https://only.test/", "Only");
  runs.starts.clear();
  closeTab(*core, 0);
  ASSERT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
  EXPECT_EQ(activeSlot().state, TabState::Blank);
  // The id is 2: the blank tab is a new one, not the closed tab's slot made empty. The close and
  // the replacement together send one notification, and it names the new tab.
  EXPECT_EQ(activeSlot().tabId, 2u);
  ASSERT_EQ(runs.starts.size(), 1u);
  EXPECT_EQ(runs.starts[0].kind, RunKind::TabsChanged);
  EXPECT_EQ(runs.starts[0].tabId, 2u);
  EXPECT_TRUE(window.blankMode);
}

TEST_F(TabLifeCycleTest, TabsThatCannotBeRestoredAddNoClosedEntry) {
  openFive();
  auto busy = [&](int which, TabSlot& slot) {
    // Each round puts one obstacle on the tab: a load in progress, a running download, typed
    // input, a non-GET page or active media. Each of them alone keeps the tab out of the closed
    // list.
    switch (which) {
      case 0: slot.loading = 1; break;
      case 1: slot.downloadsRunning = 1; break;
      case 2: slot.inputSeen = 1; break;
      case 3: event(TabEventKind::NonGetNavigation, slot.tabId); break;
      case 4: slot.view->mediaActive = true; break;
    }
  };
  for (int which = 0; which < 5; ++which) {
    busy(which, tab(0));
    // The next tab moves up to index 0, so five rounds use up the five tabs.
    closeTab(*core, 0);
  }
  EXPECT_EQ(core->closedTabs.count, 0u);
}

TEST_F(TabLifeCycleTest, ThirteenClosesKeepTwelveAndReleaseTheFirstSnapshot) {
  addStandardPlugins();
  openLoadedTab("https://first.test/", "First");
  EngineSessionState* first = tab(0).sessionSnapshot;
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 12; ++i) openLoadedTab("https://n" + std::to_string(i) + ".test/", "N");
  for (int i = 0; i < 13; ++i) closeTab(*core, 0);
  EXPECT_EQ(core->closedTabs.count, 12u);
  // The list holds 12 entries, so the 13th close pushes out the oldest one, and its snapshot must
  // be released with it.
  EXPECT_FALSE(engine.isLive(first));
  ClosedTabItem items[kMaxClosedTabs];
  ASSERT_EQ(listClosedTabs(core->closedTabs, items), 12u);
  // The newest entry comes first. Closed id 1 was first.test and is gone, so the last of the 12
  // items is id 2, the page n0.
  EXPECT_EQ(items[0].closedId, 13u);
  EXPECT_EQ(items[11].site, "https://n0.test");
}

TEST_F(TabLifeCycleTest, ListingCutsTitlesAtCharactersAndShowsOnlyTheSite) {
  addStandardPlugins();
  std::string title;
  for (int i = 0; i < 100; ++i) title += "标";  // 300 bytes
  openLoadedTab("https://host:8443/path?q", title);
  openTab(*core, {}, false);
  closeTab(*core, 0);
  ClosedTabItem items[kMaxClosedTabs];
  ASSERT_EQ(listClosedTabs(core->closedTabs, items), 1u);
  // Each character takes 3 bytes in UTF-8, so 192 bytes are 64 whole characters and the cut splits
  // none.
  EXPECT_EQ(items[0].title.size(), 192u);
  // The scheme, host and port stay; the path and query are left out.
  EXPECT_EQ(items[0].site, "https://host:8443");
}

TEST_F(TabLifeCycleTest, AFailedSnapshotAtCloseKeepsNoReleasedSnapshot) {
  addStandardPlugins();
  openLoadedTab("https://a.test/", "A");
  openTab(*core, {}, false);
  engine.failCopySession = true;
  closeTab(*core, 0);
  ASSERT_EQ(core->closedTabs.count, 1u);
  // The tab is still listed when copying its session fails, but without a snapshot. The one taken
  // at load is released, so the entry must not keep a pointer to it.
  EXPECT_EQ(core->closedTabs.entries[0].sessionSnapshot, nullptr);
  EXPECT_EQ(engine.liveStates(), 0u);
}

TEST_F(TabLifeCycleTest, ClosingTheLastTabOfAGroupFreesIt) {
  openFive();
  TabGroup* group = createTabGroup(core->groups, {});
  tab(0).groupId = group->id;
  tab(1).groupId = group->id;
  closeTab(*core, 0);
  // The second member has moved to index 0 and still holds the group, so only the next close frees
  // it.
  EXPECT_NE(findTabGroup(core->groups, 1), nullptr);
  closeTab(*core, 0);
  EXPECT_EQ(findTabGroup(core->groups, 1), nullptr);
}

TEST_F(TabLifeCycleTest, The129thTabShowsTheLimitDialogAndNothingDuringASelfTest) {
  for (int i = 0; i < 128; ++i) openTab(*core, {}, false);
  openTab(*core, {}, false);
  EXPECT_EQ(core->tabs.count, 128u);
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0], "Tab limit|This preview supports up to 128 open tabs.");
  core->selfTest.stage = SmokeStage::LoadTabs;
  openTab(*core, {}, false);
  // The tab is refused during a self test as well, but without a dialog, so the count stays at 1.
  EXPECT_EQ(window.dialogs.size(), 1u);
}

TEST_F(TabLifeCycleTest, ActivatingADormantTabRestoresItsPage) {
  openFive();
  TabSlot& background = tab(1);
  EngineSessionState* snapshot = background.sessionSnapshot;
  sleepTab(*core, background, 101, clock.tickMs());
  EXPECT_EQ(background.state, TabState::Dormant);
  EXPECT_EQ(background.view, nullptr);
  ASSERT_NE(background.sessionSnapshot, nullptr);  // a fresh one, the old one released
  EXPECT_FALSE(engine.isLive(snapshot));
  activateTab(*core, 1, true, true);
  EXPECT_EQ(tab(1).state, TabState::Restoring);
  ASSERT_NE(tab(1).view, nullptr);
  EXPECT_EQ(tab(1).view->loadedUrl, "https://site2.test/");
  // This mark keeps the restored load from being recorded as a second visit.
  EXPECT_TRUE(tab(1).skipHistoryOnce);
}

TEST_F(TabLifeCycleTest, StartPluginCommandByIdIsTrueForABusyPlugin) {
  std::size_t slot = addPlugin("vell.tabtools", {Permission::TabsManage});
  PluginSlot& plugin = host->table.slots[slot];
  copyBoundedText(plugin.commands[0].id, "dedupe");
  plugin.commandCount = 1;
  PluginRun* busy = reinterpret_cast<PluginRun*>(&plugin);  // only compared with null
  plugin.currentRun = busy;
  // True means that the command was found, not that it started: the plug-in is busy, so no run is
  // recorded. Only an unknown command id gives false.
  EXPECT_TRUE(startPluginCommandById(*core, "vell.tabtools", "dedupe", {}));
  EXPECT_TRUE(runs.userCommands.empty());
  plugin.currentRun = nullptr;
  EXPECT_TRUE(startPluginCommandById(*core, "vell.tabtools", "dedupe", {}));
  EXPECT_EQ(runs.userCommands.size(), 1u);
  EXPECT_FALSE(startPluginCommandById(*core, "vell.tabtools", "missing", {}));
}

}  // namespace
}  // namespace vell::test
