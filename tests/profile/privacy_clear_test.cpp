// Clearing browsing data over the real history store, with the core, shell
// and engine recorded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin_slots_support.h"
#include "profile/history_store.h"
#include "profile/privacy_clear.h"
#include "profile_test_support.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/common/shell_answers_fake.h"

namespace vell {
namespace {

// Notes what the clear asks of the shell and engine, and answers from fields that a test can
// change between or during calls. Confirmations go to their own list, so the order of a dialog
// relative to the entries in calls is not recorded.
class RecordingClearHost : public PrivacyClearHost, public RecordingShellAnswers {
 public:
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    confirmations.push_back(std::string(title) + "\n" + std::string(text));
    // Runs while the clear is still waiting inside the dialog call, which lets a test start a
    // second clear from there. The answer is read afterwards, so the callback can change it too.
    if (whileConfirming) whileConfirming();
    return answer;
  }
  void clearClosedTabs() override { calls.push_back("clearClosedTabs"); }
  bool hasProfileFolder() override { return true; }
  bool writeEmptySessionFile() override {
    calls.push_back("writeEmptySessionFile");
    return sessionWrites;
  }
  std::uint8_t clearWebsiteData(std::uint8_t kinds) override {
    calls.push_back("clearWebsiteData " + std::to_string(kinds));
    // Returns the requested kinds that the engine agrees to start: a request of 3 gives 3 by
    // default, and 0 when engineStarts is 0.
    return kinds & engineStarts;
  }
  void resetSiteDataSession() override { calls.push_back("resetSiteDataSession"); }

  std::vector<std::string> confirmations;
  std::vector<std::string> calls;
  std::function<void()> whileConfirming;
  bool answer = true;
  bool sessionWrites = true;
  std::uint8_t engineStarts = 3;
};

class PrivacyClearTest : public testing::ProfileFolderTest {
 protected:
  // Two plug-ins hold the permission, so a test can tell the one that started a clear from
  // another. Tab 7 is the default that clear() passes, so calls naming no tab come from the active
  // one.
  void SetUp() override {
    ProfileFolderTest::SetUp();
    testing::addPluginSlot(plugins.host.table, "acme.clear", {Permission::PrivacyClear});
    testing::addPluginSlot(plugins.host.table, "other.clear", {Permission::PrivacyClear});
    plugins.core.tabId = 7;
  }
  // The lambda reads live when it is called, so a test can make the caller disappear by changing
  // the field.
  PrivacyClearResult clear(PrivacyScopes scopes, std::string_view plugin = "acme.clear", std::uint64_t tab = 7) {
    return clearBrowsingData(tables.privacyClear, services, scopes, tab, plugin, [&] { return live; });
  }
  PrivacyClearPhase phase(std::string_view plugin = "acme.clear") { return getPrivacyStatus(tables.privacyClear, services, plugin).state; }
  // A listing that fails returns 0 but also fails the test, so an unreadable store cannot pass for
  // a cleared one. The count covers one page, at most kVisitPageLimit visits.
  std::size_t visitCount() {
    Arena arena;
    VisitRecord records[kVisitPageLimit];
    auto page = listVisits(stores, arena, VisitQuery{}, records);
    EXPECT_TRUE(page);
    return page ? page->count : 0;
  }

  test::TestHost plugins;
  RecordingClearHost host;
  ManualClock clock;
  // Holds pointers to the members above, so a change to the host or clock takes effect at the next
  // call.
  PrivacyClearServices services{&plugins.host, &host, &clock, &stores};
  bool live = true;
};

TEST_F(PrivacyClearTest, ClearingAllThreeAsksThenRunsUntilBothCompletions) {
  ASSERT_TRUE(recordVisit(stores, "https://a.test/", "A", 1));
  ASSERT_EQ(visitCount(), 1u);
  EXPECT_EQ(clear({true, true, true}), PrivacyClearResult::Started);
  ASSERT_EQ(host.confirmations.size(), 1u);
  EXPECT_EQ(host.confirmations[0],
            "清除浏览数据？\n永久清除当前浏览器配置文件中所选项目的全部时间记录？\n\n"
            "· 浏览历史、最近关闭的标签和上次会话\n· Cookie 和持久站点数据。网站可能会退出登录。\n· 网页缓存文件");
  EXPECT_EQ(visitCount(), 0u);
  // Both engine kinds travel in one request, 3, and the site data session is reset before it is
  // made.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"clearClosedTabs", "writeEmptySessionFile", "resetSiteDataSession",
                                                   "clearWebsiteData 3"}));
  EXPECT_EQ(phase(), PrivacyClearPhase::Running);
  // A running clear blocks its own plug-in and others alike, but the phase belongs to the plug-in
  // that started it: the other one still reads Idle.
  EXPECT_EQ(clear({true, false, false}), PrivacyClearResult::Busy);
  EXPECT_EQ(clear({true, false, false}, "other.clear"), PrivacyClearResult::Busy);
  EXPECT_EQ(phase("other.clear"), PrivacyClearPhase::Idle);
  // Only the clock moves here. No completion has arrived, so the change of phase comes from the
  // elapsed time.
  clock.advance(30000);
  EXPECT_EQ(phase(), PrivacyClearPhase::WaitingForEngine);
  // One completion of two is not enough; the phase stays until the site data has been reported as
  // well.
  onWebsiteDataCleared(tables.privacyClear, services, kClearCache);
  EXPECT_EQ(phase(), PrivacyClearPhase::WaitingForEngine);
  onWebsiteDataCleared(tables.privacyClear, services, kClearSiteData);
  EXPECT_EQ(phase(), PrivacyClearPhase::Complete);
  // The last call at the start was the engine request, so finding the reset at the end shows that
  // it ran a second time, after the completions.
  EXPECT_EQ(host.calls.back(), "resetSiteDataSession");
}

TEST_F(PrivacyClearTest, RefusalsAndFailuresShowInTheResultOrTheStatus) {
  // Tab 8 is not the active tab 7, and the refusal has to come before the user is asked anything.
  EXPECT_EQ(clear({false, false, true}, "acme.clear", 8), PrivacyClearResult::Unavailable) << "not the active tab";
  EXPECT_TRUE(host.confirmations.empty());
  EXPECT_EQ(clear({false, false, true}, std::string(96, 'a')), PrivacyClearResult::Unavailable);
  host.answer = false;
  EXPECT_EQ(clear({false, false, true}), PrivacyClearResult::Cancelled);
  EXPECT_EQ(host.confirmations.back(), "清除浏览数据？\n永久清除当前浏览器配置文件中所选项目的全部时间记录？\n\n· 网页缓存文件");
  host.answer = true;
  // The user would say yes, but a caller that is no longer live must not get its clear started.
  live = false;
  EXPECT_EQ(clear({false, false, true}), PrivacyClearResult::Unavailable);
  live = true;
  // Begins with a value that the later check rejects, so a callback that never ran would fail the
  // test.
  PrivacyClearResult inner = PrivacyClearResult::Started;
  host.whileConfirming = [&] {
    host.whileConfirming = nullptr;
    inner = clear({true, false, false}, "other.clear");
  };
  // The engine starts neither kind. The result is still Started, and the failures appear in the
  // status only.
  host.engineStarts = 0;
  EXPECT_EQ(clear({false, true, true}), PrivacyClearResult::Started);
  EXPECT_EQ(inner, PrivacyClearResult::Busy) << "a second clear while the dialog is open";
  PrivacyClearStatus status = getPrivacyStatus(tables.privacyClear, services, "acme.clear");
  EXPECT_EQ(status.state, PrivacyClearPhase::Incomplete);
  EXPECT_TRUE(status.siteDataFailed);
  EXPECT_TRUE(status.cacheFailed);
  // History was not among the chosen scopes, so it has no failure to report.
  EXPECT_FALSE(status.historyFailed);

  // A session file that cannot be written counts as a history failure.
  host.sessionWrites = false;
  EXPECT_EQ(clear({true, false, false}), PrivacyClearResult::Started);
  status = getPrivacyStatus(tables.privacyClear, services, "acme.clear");
  EXPECT_EQ(status.state, PrivacyClearPhase::Incomplete);
  EXPECT_TRUE(status.historyFailed);
  EXPECT_FALSE(status.cacheFailed) << "a new clear resets the flags";
}

}  // namespace
}  // namespace vell
