// The plug-in API's dispatcher over a real browser core: requests of the
// tab, closed-tab, history, bookmark and site-settings families reach the
// core's tab table and closed tabs, the profile's real stores and rule
// files, and the recording window and engine behind the core.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/rpc_method.h"
#include "core/api/plugin_api.h"
#include "core/profile_bridge.h"
#include "core/request_filter_binding.h"
#include "core/startup_preferences.h"
#include "core/tab_loading.h"
#include "pluginapi/dispatcher.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "profile/profile_tables.h"
#include "profile/site_rules.h"
#include "tests/core/core_fakes.h"
#include "tests/pluginapi/fake_services.h"

namespace vell::test {

namespace {

// Runs requests through the real dispatcher and CorePluginApi into a core whose history, bookmarks
// and site rules are real stores in a temporary folder. The window, engine, platform and clock
// stay fakes that record what reaches them, so a test can check both the reply and its effect.
class PluginApiTest : public CoreTest {
 protected:
  PluginApiTest() {
    // A random number and the test's name make the folder unique, so tests running at the same
    // time do not share stores. It is emptied before use in case an earlier run left something
    // behind.
    folder_ = std::filesystem::temp_directory_path() /
              ("vell-core-api-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setProfileFolder(core->profileStores, folder_.string());
    setProfileTablePaths(core->profileTables, folder_.string());
    files.addFolder(folder_.string().c_str());
    // The real profile data: the core's visits reach the history store.
    core->services.profile = &bridge;
    // Added first, so acme.tools takes slot 0, the one call() uses. It holds the permissions the
    // requests of these tests need.
    addPlugin("acme.tools", {Permission::TabsRead, Permission::TabsManage, Permission::TabsOrganize,
                           Permission::TabsClosedManage, Permission::TabsSessionManage,
                             Permission::HistoryManage, Permission::BookmarksManage,
                             Permission::SiteSettingsSound});
  }

  ~PluginApiTest() override {
    // The stores are closed before the folder is removed, because open files can keep it from
    // being deleted. The removal takes an error code so that a failure does not throw out of the
    // destructor.
    for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(core->profileStores, static_cast<StoreId>(i));
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A request of acme.tools from a command the user started on the active tab.
  std::string call(std::string_view method, std::string_view params = {}) { return callAs(0, method, params); }
  // The same request of the plug-in in slot `index`.
  std::string callAs(std::size_t index, std::string_view method, std::string_view params = {}) {
    // The context is built anew for each request, so after a tab is opened, closed or duplicated
    // the next call speaks for the tab that is active then. `tab` must outlive the dispatch, since
    // the context holds a pointer to it.
    const CommandTabContext tab = buildActiveTabContext(*core);
    const PluginSlot& slot = host->table.slots[index];
    testing::TestContext test(fieldText(slot.id, sizeof slot.id));
    test.context.grantedMask = slot.grantedMask;
    test.context.commandTabId = tab.tabId;
    test.context.commandNavigation = tab.navigationCounter;
    test.context.commandTab = &tab;
    // The object is left open here, and its closing brace is added at the dispatch, after the
    // optional params. Params go in as raw JSON: {"id":1} gives ,"params":{"id":1}} at the end.
    std::string request = R"({"jsonrpc":"2.0","id":"r","method":")" + std::string(method) + "\"";
    if (!params.empty()) request += ",\"params\":" + std::string(params);
    const RpcReply reply = dispatchPluginRequest(api.services(), request + "}", test.context);
    // A dispatch without a reply text becomes the error's name in angle brackets. That is not
    // JSON, so it cannot equal an expected reply and shows the cause in the failure message.
    return reply.ok() ? std::string(reply.text()) : "<" + std::string(errorName(reply.error())) + ">";
  }
  // The full success reply for the fixed id "r" that callAs sends. The value is raw JSON, so
  // strings need their own quotes.
  static std::string result(std::string_view value) {
    return R"({"jsonrpc":"2.0","id":"r","result":)" + std::string(value) + "}";
  }

  // acme.filter, bound to page filtering with one blocking rule; its program
  // lies in `programFolder`.
  std::size_t addBoundFilterPlugin(const std::string& programFolder) {
    // The slot's paths and the rules file must be in place before the binding, which reads the
    // rules at once. The rules file is looked for beside the program, in the folder of entryPath.
    // The returned index is for callAs.
    const std::size_t index = addPlugin("acme.filter", {Permission::NetworkFilter});
    PluginSlot& slot = host->table.slots[index];
    copyBoundedText(slot.entryPath, programFolder + kPathSeparator + "f.exe");
    copyBoundedText(slot.rulesFile, "list.rules");
    files.addFile(programFolder + kPathSeparator + "list.rules", "-ads.test\n");
    bindRequestFilterPlugin(*core);
    return index;
  }
  std::string folder() const { return folder_.string(); }

  ProfileBridge bridge{files, core->profileStores, nullptr, nullptr, nullptr};
  testing::FakeSiteData siteData;
  CorePluginApi api{*core, clock, siteData};

 private:
  std::filesystem::path folder_;
};

TEST_F(PluginApiTest, TabActionsChangeTheCoresTable) {
  openLoadedTab("https://a.test/one", "One");
  openLoadedTab("https://b.test/two", "Two");
  // Plug-ins see a tab's id as text, "t-" followed by the core's number.
  const std::string activeId = "t-" + std::to_string(activeSlot().tabId);
  EXPECT_EQ(call("tabs.getActive"), result(R"({"id":")" + activeId + R"(","title":"Two","url":"https://b.test/two"})"));
  EXPECT_EQ(call("tabs.copyAddress"), result(R"("copied")"));
  EXPECT_EQ(platform.clipboard, "https://b.test/two");

  // The reply names the new state, not the action, and the slot is checked each time to show that
  // the core's own table changed.
  EXPECT_EQ(call("tabs.togglePinned"), result(R"("pinned")"));
  EXPECT_NE(activeSlot().pinned, 0u);
  EXPECT_EQ(call("tabs.togglePinned"), result(R"("unpinned")"));
  EXPECT_EQ(activeSlot().pinned, 0u);

  EXPECT_EQ(call("tabs.duplicate"), result(R"("duplicated")"));
  ASSERT_EQ(core->tabs.count, 3u);
  // The copy is the active tab, beside its source.
  EXPECT_NE("t-" + std::to_string(activeSlot().tabId), activeId);
  // Both the active tab and the one to its left show the same address, so the copy was put
  // directly after its source.
  EXPECT_EQ(slotUrl(activeSlot()), "https://b.test/two");
  EXPECT_EQ(slotUrl(tab(core->tabs.activeIndex - 1)), "https://b.test/two");
}

TEST_F(PluginApiTest, StartupPreferencesAreStoredAndPutInForceByTheCore) {
  openLoadedTab("https://a.test/one", "One");
  EXPECT_EQ(call("tabs.session.setPreferences", R"({"startupMode":"pages","startupPages":["https://a.test/"]})"),
            result("true"));
  // The new mode is in force as soon as the request returns, without a restart.
  EXPECT_EQ(core->startup.mode, StartupMode::Pages);
  std::string_view pages[kStartupPageCount];
  ASSERT_EQ(getStartupPages(*core, pages), 1u);
  EXPECT_EQ(pages[0], "https://a.test/");
  // What the next start-up reads is what was set.
  core->startup.mode = StartupMode::NewTab;
  // The mode in memory was just overwritten with NewTab, so Pages can only come back from what the
  // request stored.
  Arena arena;
  loadStartupPreferences(*core, arena);
  EXPECT_EQ(core->startup.mode, StartupMode::Pages);

  // Without a session file (a private window) nothing is stored or changed.
  core->sessionFile.path.clear();
  // The refusal is an ordinary result of false, not an error reply.
  EXPECT_EQ(call("tabs.session.setPreferences", R"({"autoRestore":true})"), result("false"));
  EXPECT_EQ(core->startup.mode, StartupMode::Pages);
}

TEST_F(PluginApiTest, AClosedTabIsListedAndReopenedIntoTheCore) {
  openLoadedTab("https://a.test/one", "One");
  openLoadedTab("https://b.test/two", "Two");
  closeTab(*core, 0);
  ASSERT_EQ(core->tabs.count, 1u);

  const std::string listed = call("tabs.closed.list");
  // The list gives the origin alone. The full address, with its path /one, is still kept in the
  // core and returns when the tab is reopened.
  EXPECT_EQ(listed, result(R"([{"id":1,"title":"One","origin":"https://a.test"}])"));
  EXPECT_EQ(call("tabs.closed.reopen", R"({"id":1})"), result(R"("reopened")"));
  ASSERT_EQ(core->tabs.count, 2u);
  EXPECT_EQ(slotUrl(activeSlot()), "https://a.test/one");
  // Reopening uses the entry up. Asking for the same id again is answered with a "notFound"
  // result, not an error.
  EXPECT_EQ(call("tabs.closed.list"), result("[]"));
  EXPECT_EQ(call("tabs.closed.reopen", R"({"id":1})"), result(R"("notFound")"));
}

TEST_F(PluginApiTest, TheCoresVisitsAreTheHistoryThatThePluginReadsAndClears) {
  openLoadedTab("https://a.test/one", "One");
  // Time moves on between the two visits, since equal times would leave the newest-first order
  // undecided.
  platform.now += 1000;
  loadInTab(*core, activeSlot(), "https://a.test/two");
  commitAndFinish(core->tabs.activeIndex, "https://a.test/two", "Two");

  const std::string listed = call("history.list", "{}");
  // The order is read from the positions in the reply text. Both must be found first, because a
  // missing "one" would give npos, the largest value, and the comparison would pass wrongly.
  const std::size_t two = listed.find(R"("url":"https://a.test/two")");
  const std::size_t one = listed.find(R"("url":"https://a.test/one")");
  ASSERT_NE(two, std::string::npos) << listed;
  ASSERT_NE(one, std::string::npos) << listed;
  EXPECT_LT(two, one) << "newest first";
  EXPECT_NE(listed.find(R"("title":"Two")"), std::string::npos) << listed;

  // Clearing replies with null. The list is then asked again, so the check covers what the store
  // gives back and not just the reply.
  EXPECT_EQ(call("history.clear"), result("null"));
  EXPECT_EQ(call("history.list", "{}").find("https://a.test"), std::string::npos);
}

TEST_F(PluginApiTest, TheActivePageIsBookmarkedOnceAndTheBarIsRefreshed) {
  openLoadedTab("https://a.test/page", "A page");
  // The setting is turned on before the save, and the window then counts one refresh of its bar.
  core->process.profile.bookmarkBarSetting = 1;
  EXPECT_EQ(call("bookmarks.saveActive"), result(R"("saved")"));
  EXPECT_EQ(window.bookmarkBarRefreshes, 1);
  // A second save of the same address adds nothing and says so in its result.
  EXPECT_EQ(call("bookmarks.saveActive"), result(R"("alreadySaved")"));

  const std::string listed = call("bookmarks.list", "{}");
  EXPECT_NE(listed.find(R"("title":"A page","url":"https://a.test/page")"), std::string::npos) << listed;
}

TEST_F(PluginApiTest, TheSoundToggleMutesTheSiteInTheEngineUntilToggledAgain) {
  openLoadedTab("https://a.test/page", "A page");
  openLoadedTab("https://a.test/other", "Other");
  EngineView* first = tab(0).view;
  EngineView* second = tab(1).view;

  EXPECT_EQ(call("siteSettings.sound.toggle"), result(R"("muted")"));
  EXPECT_TRUE(first->ruleMuted);
  EXPECT_TRUE(second->ruleMuted);
  EXPECT_FALSE(second->muted) << "the tab's own mute is the user's";
  // The mute is also kept as a rule under the origin, not only as a flag on the two views. The
  // second toggle has to remove it from both places.
  EXPECT_TRUE(findMutedOrigin(core->profileTables.siteRules.muted, "https://a.test").found);

  EXPECT_EQ(call("siteSettings.sound.toggle"), result(R"("unmuted")"));
  EXPECT_FALSE(first->ruleMuted);
  EXPECT_FALSE(second->ruleMuted);
  EXPECT_FALSE(findMutedOrigin(core->profileTables.siteRules.muted, "https://a.test").found);
}

TEST_F(PluginApiTest, PausingAHostPastTheSettingsLimitIsALimitAndTheEngineKeepsTheStoredRules) {
  const std::size_t filter = addBoundFilterPlugin(folder() + kPathSeparator + "acme");
  // The binding alone has sent one policy to the engine, so the requests below start counting from
  // there.
  ASSERT_EQ(engine.policies.size(), 1u);
  ASSERT_EQ(engine.policies[0], "-ads.test\n|");
  // 4,090 bytes: it fits alone, and not with one more paused host.
  const std::string settings = R"({"pad":")" + std::string(4080, 'x') + R"("})";
  // The text around the padding takes 8 + 2 bytes, and 4080 more make 4090. The paused hosts are
  // counted against the same limit as the plug-in's settings.
  ASSERT_EQ(settings.size(), 4090u);
  EXPECT_EQ(callAs(filter, "settings.write", R"({"value":)" + settings + "}"), result("null"));

  EXPECT_EQ(callAs(filter, "network.filter.setSite", R"({"host":"news.test","enabled":false})"),
            testing::errorReply(R"("r")", -32003, "LIMIT_EXCEEDED"));
  // The rules with the host went out first, then the stored list's rules came back.
  ASSERT_EQ(engine.policies.size(), 3u);
  // A paused host appears as a line with "!" after the blocking rule, which itself stays in the
  // policy.
  EXPECT_EQ(engine.policies[1], "-ads.test\n!news.test\n|");
  EXPECT_EQ(engine.policies[2], "-ads.test\n|");
  // The failed pause leaves no trace: the host is not among the exceptions, and the settings read
  // back exactly as they were written.
  EXPECT_EQ(callAs(filter, "network.filter.status"),
            result(R"({"preferred":true,"active":true,"exceptions":[]})"));
  EXPECT_EQ(callAs(filter, "settings.read"), result(settings));
}

TEST_F(PluginApiTest, ARulesPathPastItsBufferIsAnInternalError) {
  // The program's folder fits its field, the rules file's path beside it does not.
  const std::string programFolder = folder() + kPathSeparator + std::string(4086 - folder().size(), 'd');
  // The folder is 4086 + 1 = 4087 characters long. With the separator, "f.exe" brings the
  // program's path to 4093 and "list.rules" brings the rules path to 4098, so the two file names
  // decide which path fits.
  const std::size_t filter = addBoundFilterPlugin(programFolder);
  EXPECT_EQ(core->elementHiding.active, 0) << "the binding could not read its rules either";
  EXPECT_EQ(callAs(filter, "network.filter.setSite", R"({"host":"news.test","enabled":false})"),
            testing::errorReply(R"("r")", -32603, "INTERNAL_ERROR"));
  // Neither the binding nor the failed request may hand the engine a policy, since no rules could
  // be read for one.
  EXPECT_TRUE(engine.policies.empty());
}

}  // namespace
}  // namespace vell::test
