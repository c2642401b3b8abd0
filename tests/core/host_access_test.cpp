// The core as the plug-in host sees it, and what a change of a plug-in's
// access withdraws from it.
#include "core/host_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/access_withdrawal.h"
#include "core/api/plugin_api.h"
#include "core/commands.h"
#include "core/tab_life_cycle.h"
#include "tests/core/core_fakes.h"
#include "tests/pluginapi/fake_services.h"

namespace vell::test {
namespace {

class HostAccessTest : public CoreTest {
 protected:
  CoreHostAccess access{*core};
  testing::FakeSiteData siteData;
  CorePluginApi api{*core, clock, siteData};
  CoreAccessWithdrawal withdrawal{*core, api.services()};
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

// Developer extras follow every change of ui.commands or page.inspect; the
// responsive viewports are looked at only when a right to inspect may have
// gone (an enable or disable, or page.inspect itself).
TEST_F(HostAccessTest, DeveloperExtrasAlwaysAndTheViewportsOnlyWhenAsked) {
  struct Case {
    bool on;
    bool resetViewports;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}, Case{true, true}}) {
    engine.developerExtras.clear();
    engine.calls.clear();
    withdrawal.setDeveloperExtras(c.on, c.resetViewports);
    EXPECT_EQ(engine.developerExtras, std::vector<bool>{c.on});
    EXPECT_EQ(engine.calls, c.resetViewports ? std::vector<std::string>{"resetViewports"} : std::vector<std::string>{})
        << c.on << c.resetViewports;
  }
}

// A page tool ends when its owner is no longer enabled with the permission
// it needs, and stays while the owner holds it.
TEST_F(HostAccessTest, WithdrawingEndsThePageToolsTheirOwnersMayNoLongerDrive) {
  struct Case {
    const char* name;
    Permission permission;
    std::function<void(PageTools&, std::string_view)> own;
    std::function<bool(const PageTools&)> owned;
    void (CoreAccessWithdrawal::*review)();
  };
  const Case cases[] = {
      {"page source", Permission::PageSource,
       [](PageTools& tools, std::string_view id) { ASSERT_TRUE(tools.pageSource.owner.assign(id)); },
       [](const PageTools& tools) { return !tools.pageSource.owner.empty(); },
       &CoreAccessWithdrawal::reviewPageSourceCapture},
      {"reader article", Permission::PageReader,
       [](PageTools& tools, std::string_view id) { ASSERT_TRUE(tools.article.owner.assign(id)); },
       [](const PageTools& tools) { return !tools.article.owner.empty(); },
       &CoreAccessWithdrawal::reviewReaderArticle},
      {"full screen", Permission::WindowFullscreen,
       [](PageTools& tools, std::string_view id) { ASSERT_TRUE(tools.fullScreenOwner.assign(id)); },
       [](const PageTools& tools) { return !tools.fullScreenOwner.empty(); }, &CoreAccessWithdrawal::reviewFullScreen},
  };
  for (const Case& c : cases) {
    host->table.count = 0;
    PluginSlot& owner = host->table.slots[addPlugin("acme.tools", {c.permission})];
    owner.grantedMask = permissionBit(c.permission);
    c.own(api.tools(), "acme.tools");
    window.fullScreen = true;
    (withdrawal.*c.review)();
    EXPECT_TRUE(c.owned(api.tools())) << c.name << ": still held";
    EXPECT_TRUE(window.fullScreen) << c.name;

    owner.grantedMask = 0;  // revoked
    (withdrawal.*c.review)();
    EXPECT_FALSE(c.owned(api.tools())) << c.name << ": revoked";
    EXPECT_EQ(window.fullScreen, c.permission != Permission::WindowFullscreen) << c.name;

    c.own(api.tools(), "acme.tools");
    owner.enabled = 0;  // disabled
    (withdrawal.*c.review)();
    EXPECT_FALSE(c.owned(api.tools())) << c.name << ": disabled";
  }
}

}  // namespace
}  // namespace vell::test
