// The core as the plug-in host sees it, and what a change of a plug-in's
// access withdraws from it.
#include "core/host_access.h"

#include <gtest/gtest.h>

#include "core/access_withdrawal.h"
#include "core/commands.h"
#include "core/tab_life_cycle.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

class HostAccessTest : public CoreTest {
 protected:
  CoreHostAccess access{*core};
  CoreAccessWithdrawal withdrawal{*core};
};

TEST_F(HostAccessTest, TheActiveCommittedWebPageAndItsOrigin) {
  EXPECT_EQ(access.activeTabFacts().tabId, 0u) << "no tab";
  openLoadedTab("https://Example.test:443/a", "A");
  const ActiveTabFacts facts = access.activeTabFacts();
  EXPECT_EQ(facts.tabId, activeSlot().tabId);
  EXPECT_EQ(facts.navigationCounter, activeSlot().navigationCounter);
  EXPECT_EQ(facts.committedWebPage, 1);
  char origin[kMenuOriginField];
  ASSERT_TRUE(access.activeCommittedOrigin(origin));
  EXPECT_STREQ(origin, "https://example.test");
  EXPECT_TRUE(access.isAcceptableAddress("https://a.test/x"));
  EXPECT_FALSE(access.isAcceptableAddress("https://a b/"));

  openTab(*core, "vell://plugins/", true);
  EXPECT_EQ(access.activeTabFacts().committedWebPage, 0);
  EXPECT_EQ(access.activeTabFacts().internalPage, 1);
  EXPECT_TRUE(access.tabShowsInternalPage(activeSlot().tabId, "vell://plugins/"));
  EXPECT_FALSE(access.tabShowsInternalPage(activeSlot().tabId, "vell://plugins/#x"));
  EXPECT_FALSE(access.activeCommittedOrigin(origin));
}

TEST_F(HostAccessTest, ThePalettesOwnRowsComeFirst) {
  EXPECT_EQ(access.builtinCommandRows(false), 6u);
  EXPECT_EQ(access.builtinCommandRows(true), 3u);
  EXPECT_EQ(access.builtinCommandLabel(0, false), "新建标签页");
  EXPECT_EQ(access.builtinCommandLabel(6, false), "");
  window.privateWindow = true;
  EXPECT_EQ(access.builtinCommandRows(false), 3u);
  EXPECT_EQ(access.builtinCommandRows(true), 1u);
}

// The site menu's "site muted" line is the muted-sites rule's flag, not the
// tab's own mute.
TEST_F(HostAccessTest, TheActiveSiteIsMutedByTheRuleOnly) {
  openLoadedTab("https://a.test/", "A");
  engine.setSiteMuted(activeSlot().view, true);
  EXPECT_FALSE(access.isActiveSiteMuted()) << "the user's own mute";
  activeSlot().view->ruleMuted = true;
  EXPECT_TRUE(access.isActiveSiteMuted());
}

TEST_F(HostAccessTest, WithdrawingUnmutesAndEndsTheSelection) {
  openLoadedTab("https://a.test/", "A");
  openLoadedTab("https://b.test/", "B");
  tab(0).muted = 1;
  engine.setSiteMuted(tab(0).view, true);
  tab(1).view->ruleMuted = true;
  tab(0).selected = 1;
  tab(1).selected = 1;
  core->selection.selectedCount = 2;
  const std::uint64_t generation = core->selection.generation;
  withdrawal.unmuteAllTabs();
  withdrawal.clearTabSelection();
  EXPECT_EQ(tab(0).muted, 0);
  EXPECT_FALSE(tab(0).view->muted);
  EXPECT_TRUE(tab(1).view->ruleMuted) << "the muted-sites rule is not the tabs' own mute";
  EXPECT_EQ(tab(1).selected, 0);
  EXPECT_EQ(core->selection.selectedCount, 0u);
  EXPECT_EQ(core->selection.generation, generation + 1);
  withdrawal.clearTabSelection();
  EXPECT_EQ(core->selection.generation, generation + 1) << "nothing selected, nothing advanced";
}

// A change of the sound or notification grant: the muted-sites rule again on
// every page that has committed (internal pages included, the rule skips
// them), and the stored notification decisions told to the engine again.
TEST_F(HostAccessTest, WithdrawingReappliesTheSiteRuleAndReportsNotificationRules) {
  openLoadedTab("https://a.test/", "A");
  openTab(*core, "vell://plugins/", true);
  tab(1).committed = 1;
  openLoadedTab("https://b.test/", "B");
  tab(2).committed = 0;  // a navigation under way
  profile.siteMuteViews.clear();
  withdrawal.reapplySiteMutes();
  const std::vector<std::pair<EngineView*, bool>> expected = {{tab(0).view, false}, {tab(1).view, true}};
  EXPECT_EQ(profile.siteMuteViews, expected);
  withdrawal.reportNotificationRules(true);
  withdrawal.reportNotificationRules(false);
  EXPECT_EQ(profile.notificationReports, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vell::test
