// The site tools of the site-tool page over a bound filter plug-in with real
// rules and settings files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "plugin_slots_support.h"
#include "profile/site_prompts.h"
#include "profile/plugin_settings.h"
#include "profile/site_tools.h"
#include "profile_test_support.h"
#include "site_fakes.h"

namespace vell {
namespace {

using testing::writeFile;

// Accepts whatever policy it is given and keeps a copy of the latest rule text, which lets the
// tests read exactly what a pause or resume sent to the engine.
class AcceptingEngine : public RequestPolicyTarget {
 public:
  bool setRequestPolicy(const char* rules, const char*) override {
    last = rules;
    return true;
  }
  std::string last;
};

// Notes plug-in, command and tab of a run in one string instead of starting a process.
class RecordingRuns : public SiteToolRuns {
 public:
  bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                              const CommandTabContext& tab) override {
    runs.push_back(std::string(pluginId) + " " + std::string(commandId) + " " + std::to_string(tab.tabId));
    return accept;
  }
  std::vector<std::string> runs;
  bool accept = true;
};

// Joins the tool page functions, a filter plug-in with real rules and settings files, and a fake
// window. The site-data and devtools plug-ins start disabled, so a test can switch on one tool at
// a time and see what it adds.
class SiteToolsTest : public testing::ProfileFolderTest {
 protected:
  void SetUp() override {
    ProfileFolderTest::SetUp();
    std::size_t popups = testing::addPluginSlot(plugins, "vell.popups", {Permission::PopupsManage});
    copyBoundedText(plugins.slots[popups].settingsPage, "popups.html");
    std::string pluginFolder = fileInProfile("acme");
    std::filesystem::create_directories(pluginFolder);
    testing::addPluginSlot(plugins, "acme.filter", {Permission::NetworkFilter}, "list.rules",
                           pluginFolder + kPathSeparator + "acme.exe");
    dataSlot = testing::addPluginSlot(plugins, "vell.site-data", {Permission::SiteDataRead});
    devtoolsSlot = testing::addPluginSlot(plugins, "vell.devtools", {Permission::PageInspect});
    plugins.slots[dataSlot].enabled = 0;
    plugins.slots[devtoolsSlot].enabled = 0;
    // The engine texts expected below contain the "-" line but not the "+" line with its selector,
    // which concerns hiding elements on the page.
    writeFile(pluginFolder + kPathSeparator + "list.rules", "-ads.test\n+news.test\t.banner\n");
    char path[4096];
    ASSERT_TRUE(pluginSettingsPath(stores, "acme.filter", path));
    // A site paused before start-up. It reaches the engine as "!quiet.test" and serves as the
    // parent domain in the inherited case.
    writeFile(path, R"({"pausedSites":["quiet.test"]})");

    services.site = SiteContext{&plugins, &site, &site, &testing::platformFileAccess(), &tables};
    services.filter = PageFilterContext{&binding, &plugins, &testing::platformFileAccess(), &engine, &stores};
    services.runs = &runs;
    // Has to follow the files and the filter context, because binding reads both. The check after
    // it stops the set-up early, since without an active binding every pause would be Unavailable
    // for the wrong reason.
    applyRequestFilterPlugin(services.filter, findRequestFilterPlugin(plugins));
    ASSERT_EQ(binding.active, 1);
  }
  // Opens the tool page for a new site tab; gives the tool tab's id.
  std::uint64_t openFor(std::uint64_t siteTabId, const std::string& address) {
    site.addTab(siteTabId, address);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(openPopupsPage(services, "vell.popups", siteTabId));
    return site.activeTab().id;
  }
  testing::FakeTab& tabById(std::uint64_t id) {
    for (testing::FakeTab& tab : site.tabs) {
      if (tab.id == id) return tab;
    }
    ADD_FAILURE() << "no tab " << id;
    return site.tabs[0];
  }
  // Gives 0 when the tool tab no longer has a valid context, so tests can use it to see whether
  // the context still holds.
  std::uint64_t revision(std::uint64_t toolTab) {
    std::uint64_t value = 0;
    (void)getSiteSettingsCurrent(services, toolTab, "vell.popups", value);
    return value;
  }

  PluginTable plugins{};
  std::size_t dataSlot = 0;
  std::size_t devtoolsSlot = 0;
  testing::FakeSite site;
  ElementHidingBinding binding;
  AcceptingEngine engine;
  RecordingRuns runs;
  SiteToolServices services;
};

TEST_F(SiteToolsTest, ToolsFollowThePluginsAndFilteringPausesAfterAYes) {
  std::uint64_t toolTab = openFor(7, "https://news.test/a");
  std::uint64_t current = 0;
  EXPECT_EQ(getSiteSettingsCurrent(services, toolTab, "vell.popups", current), 1u) << "page only";
  EXPECT_NE(current, 0u);
  plugins.slots[devtoolsSlot].enabled = 1;
  // The result has one bit per tool, at the number openSiteTool takes: page is 0 and console is 2,
  // so 1 + 4 = 5.
  EXPECT_EQ(getSiteSettingsCurrent(services, toolTab, "vell.popups", current), 5u) << "page and console";

  // The final argument is true to resume and false to pause. With no answer queued the dialog
  // counts as declined.
  FilterPauseResult declined = pauseFilteringForSite(services, toolTab, "vell.popups", current, false);
  EXPECT_EQ(declined, FilterPauseResult::Cancelled);
  ASSERT_EQ(site.confirmations.size(), 1u);
  EXPECT_EQ(site.confirmations[0],
            "暂停网站过滤？\n暂停 news.test 及其子域的网页过滤？这些网站将可以加载原先被拦截的广告和跟踪资源。");
  site.answers = {true};
  EXPECT_EQ(pauseFilteringForSite(services, toolTab, "vell.popups", current, false), FilterPauseResult::Applied);
  // The list's own rule comes first, then one "!" line per paused site: quiet.test from the
  // settings file, news.test from this call.
  EXPECT_EQ(engine.last, "-ads.test\n!quiet.test\n!news.test\n");
  EXPECT_EQ(pauseFilteringForSite(services, toolTab, "vell.popups", current, false), FilterPauseResult::Applied);
  EXPECT_EQ(site.confirmations.size(), 2u) << "already paused: no dialog";
  EXPECT_EQ(pauseFilteringForSite(services, toolTab, "vell.popups", current - 1, false),
            FilterPauseResult::Unavailable);
  EXPECT_EQ(pauseFilteringForSite(services, toolTab, "vell.popups", current, true), FilterPauseResult::Applied)
      << "resuming asks nothing";
  EXPECT_EQ(site.confirmations.size(), 2u);
  EXPECT_EQ(engine.last, "-ads.test\n!quiet.test\n");

  // a.quiet.test is covered by the pause of its parent quiet.test. It has no entry of its own to
  // change, so the answer is Inherited and no dialog is needed.
  std::uint64_t quietTool = openFor(8, "https://a.quiet.test/");
  EXPECT_EQ(pauseFilteringForSite(services, quietTool, "vell.popups", revision(quietTool), false),
            FilterPauseResult::Inherited);

  std::uint64_t shopTool = openFor(9, "https://shop.test/");
  std::uint64_t shopRevision = revision(shopTool);
  site.answers = {true};
  // The user says yes, but the site tab has moved on by then. The context is checked again after
  // the dialog and the engine keeps its old rules.
  site.whileConfirming = [&] { tabById(9).navigationCounter++; };
  EXPECT_EQ(pauseFilteringForSite(services, shopTool, "vell.popups", shopRevision, false),
            FilterPauseResult::Unavailable)
      << "the site navigated during the dialog";
  EXPECT_EQ(engine.last, "-ads.test\n!quiet.test\n");
}

TEST_F(SiteToolsTest, OpeningAToolRunsItsPluginAndShowsTheSite) {
  std::uint64_t toolTab = openFor(7, "https://news.test/a");
  std::uint64_t current = revision(toolTab);
  EXPECT_FALSE(openSiteTool(services, toolTab, "vell.popups", current, 2)) << "no console without the plug-in";
  plugins.slots[devtoolsSlot].enabled = 1;
  ASSERT_TRUE(openSiteTool(services, toolTab, "vell.popups", current, 2));
  ASSERT_EQ(runs.runs.size(), 1u);
  EXPECT_EQ(runs.runs[0], "vell.devtools console 7");
  EXPECT_EQ(site.activeTab().id, 7u);

  // Opening the console left the site tab active. Index 1 is the tool tab, and the next call has
  // to come from there.
  site.active = 1;
  plugins.slots[dataSlot].enabled = 1;
  tabById(7).loading = true;
  EXPECT_FALSE(openSiteTool(services, toolTab, "vell.popups", current, 1)) << "still loading";
  // The page tool only switches to the site tab. It runs no command, so a tab that is still
  // loading does not matter and the number of runs stays 1.
  EXPECT_TRUE(openSiteTool(services, toolTab, "vell.popups", current, 0)) << "the page tool always switches";
  EXPECT_EQ(runs.runs.size(), 1u);
  EXPECT_EQ(site.activeTab().id, 7u);
  site.active = 1;
  EXPECT_FALSE(openSiteTool(services, toolTab, "vell.popups", current, 3));
  // Even the page tool is refused with a revision that is not the current one.
  EXPECT_FALSE(openSiteTool(services, toolTab, "vell.popups", current + 1, 0));
}

TEST_F(SiteToolsTest, AContextOnlyHoldsWhileTheSiteTabStaysPut) {
  site.addTab(6, "vell://plugins/");
  site.activeTab().internalPage = true;
  // The page opens for an internal tab as well, but no origin is recorded, so tools and revision
  // both read 0.
  ASSERT_TRUE(openPopupsPage(services, "vell.popups", 6));
  std::uint64_t none = 0;
  EXPECT_EQ(getSiteSettingsCurrent(services, site.activeTab().id, "vell.popups", none), 0u);
  EXPECT_EQ(none, 0u) << "a page without a committed web page records no origin";

  std::uint64_t toolTab = openFor(7, "https://news.test/a");
  std::uint64_t first = revision(toolTab);
  // A context is bound to the site tab's navigation counter. After this step the tool page reads
  // no revision, and the one it read earlier is refused too.
  tabById(7).navigationCounter++;
  EXPECT_EQ(revision(toolTab), 0u) << "the site tab navigated";
  EXPECT_EQ(pauseFilteringForSite(services, toolTab, "vell.popups", first, false), FilterPauseResult::Unavailable);

  binding.active = 0;
  // A fresh tab and context give a valid revision, which leaves the inactive binding as the one
  // reason for the refusal.
  std::uint64_t again = openFor(8, "https://news.test/b");
  EXPECT_EQ(pauseFilteringForSite(services, again, "vell.popups", revision(again), false),
            FilterPauseResult::Unavailable)
      << "no active filter binding";
}

}  // namespace
}  // namespace vell
