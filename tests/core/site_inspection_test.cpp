// The browser core and the site-data inspector together: the core's tab
// events, tab switches, the tick, sleeping, access withdrawal and shut-down
// reach the real inspector, over a host that reads the core's tabs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/api/access_withdrawal.h"
#include "core/api/plugin_api.h"
#include "core/pending_work.h"
#include "core/shutdown.h"
#include "core/tab_life_cycle.h"
#include "core/tab_sleep.h"
#include "core/tick.h"
#include "profile/sitedata/site_inspector.h"
#include "tests/core/process_fakes.h"
#include "tests/common/shell_answers_fake.h"
#include "tests/pluginapi/fake_services.h"

namespace vell {
namespace {

using test::ProcessTest;

// Must match the id of the plug-in added in SetUp, because sessions are opened and refreshed in
// this plug-in's name.
constexpr std::string_view kOwner = "vell.site-data";

// The inspector's host over the test's core: its tabs and the fake views'
// committed addresses; posted page messages are recorded.
class CoreSiteHost final : public SiteDataHost, public RecordingShellAnswers {
 public:
  // Keeps a reference to the fixture's pointer rather than a copy. The host is constructed with
  // the fixture, before SetUp calls start(), so a copy would miss a core assigned there.
  explicit CoreSiteHost(BrowserCore*& core) : core_(core) {}

  bool shuttingDown() override { return core_->tabs.shuttingDown != 0; }
  bool hasTabs() override { return core_->tabs.count > 0; }
  std::uint64_t activeTabId() override { return tabAt(core_->tabs, core_->tabs.activeIndex).tabId; }
  // An unknown tab id gives default facts, so a closed tab is reported as absent. The values are
  // positional and must follow the field order of SiteTabFacts.
  SiteTabFacts tabFacts(std::uint64_t tabId) override {
    const TabSlot* tab = find(tabId);
    if (tab == nullptr) return {};
    return {true, tab->view != nullptr, tab->internalPage != 0, tab->loading != 0, tab->finished != 0,
            tab->committed != 0, tab->state == TabState::Live};
  }
  // The text needs room for its terminating null: an address of 20 characters needs a capacity of
  // 21, and otherwise the result is empty. The returned view points into the caller's buffer and
  // lasts only as long as that does.
  std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) override {
    const TabSlot* tab = find(tabId);
    const std::string_view url = tab == nullptr ? std::string_view{} : slotUrl(*tab);
    if (url.size() >= capacity) return {};
    std::memcpy(buffer, url.data(), url.size());
    buffer[url.size()] = '\0';
    return {buffer, url.size()};
  }
  // Grants everything whatever the plug-in's slot says. A test of lost access therefore has to
  // change the slot and go through CoreAccessWithdrawal.
  std::optional<PermissionMask> enabledPluginGrants(std::string_view) override { return kAllPermissionsMask; }
  bool hasActivePermission(Permission) override { return true; }
  // The plug-in's page opens in a new active tab.
  bool openPluginPage(std::string_view) override {
    openTab(*core_, "https://page.test/", true);
    return true;
  }
  void activateTab(std::uint64_t) override {}
  bool showInspector(std::uint64_t, int, int) override { return true; }
  // Reports each message as delivered and records just the tab id and the number, such as "2 5".
  bool postPageMessage(std::uint64_t tabId, SitePageMessage, std::uint64_t number, std::string_view) override {
    posted.push_back(std::to_string(tabId) + " " + std::to_string(number));
    return true;
  }
  bool showConfirmDialog(std::string_view, std::string_view) override { return true; }
  bool canDeleteSiteCookies() override { return true; }
  bool deleteSiteCookies(std::string_view, std::uint64_t) override { return true; }
  std::string_view profileFolder() override { return {}; }
  std::uint64_t unixTimeMs() override { return 0; }

  std::vector<std::string> posted;

 private:
  // Looks the tab up by id at each call, since closing a tab shifts the indexes of those after it.
  // The pointer should not be kept across a change to the tabs.
  const TabSlot* find(std::uint64_t tabId) const {
    const auto index = findTabIndex(core_->tabs, tabId);
    return index ? &tabAt(core_->tabs, *index) : nullptr;
  }
  BrowserCore*& core_;
};

// A snapshot without entries is still a complete answer and brings a pending session to Ready.
constexpr char kSnapshot[] =
    R"({"cookies":{"entries":[],"more":false},"local":{"entries":[],"more":false},"session":null})";

class SiteInspectionTest : public ProcessTest {
 protected:
  // The inspector is attached before the page is loaded, so it hears of that tab's events. Opening
  // the inspection then opens the plug-in's page as the active tab, which is where pageId comes
  // from. Each test thus starts with a pending request and the plug-in's page in front.
  void SetUp() override {
    ASSERT_TRUE(start());
    addPlugin(std::string(kOwner), {Permission::SiteDataRead, Permission::SiteDataCookieDetails});
    // The plug-in just added has the last slot in the table; a later test finds it by the same
    // index.
    copyBoundedText(host->table.slots[host->table.count - 1].settingsPage, "sitedata.html");
    core->siteData.inspector = &inspector;
    inspected = openLoadedTab("http://127.0.0.1:8/page", "Page");
    inspectedId = tab(inspected).tabId;
    ASSERT_TRUE(inspector.openSiteDataForTab(kOwner, inspectedId, "http://127.0.0.1:8/page"));
    pageId = activeSlot().tabId;
    ASSERT_NE(pageId, inspectedId);
  }
  const SiteDataSession& session() const { return inspector.session(); }
  // Reads the generation at the time of the call, so it answers the request that is current then,
  // including one started by a refresh.
  void answer() { inspector.onSiteSnapshot(inspectedId, session().generation, kSnapshot, false); }

  CoreSiteHost siteHost{core};
  SiteInspector inspector{siteHost, clock};
  // This is an index and holds only while no tab before it is closed; inspectedId stays the same
  // wherever the tab moves.
  std::uint64_t inspected = 0;
  std::uint64_t inspectedId = 0;
  std::uint64_t pageId = 0;
};

TEST_F(SiteInspectionTest, TheTickTimesOutAPendingSessionAndExpiresAReadyOne) {
  ASSERT_EQ(session().state, SiteDataState::Pending);
  EXPECT_TRUE(tabSleepEligibility(*core, tab(inspected)).has_value());  // the subject of a pending request
  // Advancing by exactly the timeout must be enough, so the limit itself already counts as too
  // late. The same holds for the snapshot's lifetime below.
  clock.advance(kSiteRequestTimeoutMs);
  runTick(*core);
  EXPECT_EQ(session().state, SiteDataState::Failed);
  ASSERT_TRUE(session().failure.present);
  EXPECT_EQ(session().failure.value, SiteDataFailure::TimedOut);

  // A failed session is not final: a refresh from the plug-in's page starts a new request, which
  // the next answer completes.
  ASSERT_TRUE(inspector.refreshSiteData(pageId, kOwner, SiteRefreshMode::Snapshot));
  answer();
  ASSERT_EQ(session().state, SiteDataState::Ready);
  EXPECT_TRUE(tabSleepEligibility(*core, tab(inspected)).has_value());  // ready while its page is active
  // The tick's own step: within the same tick the memory step may then put
  // the no longer protected tab to sleep, which ends the inspection.
  clock.advance(kSnapshotLifetimeMs);
  expireSiteDataRequests(*core, clock.tickMs());
  EXPECT_EQ(session().state, SiteDataState::Expired);
  EXPECT_FALSE(tabSleepEligibility(*core, tab(inspected)).has_value());
}

TEST_F(SiteInspectionTest, ANavigationOfTheInspectedTabLeavesItStaleAndClosingThePageEndsTheSession) {
  answer();
  ASSERT_EQ(session().state, SiteDataState::Ready);
  event(TabEventKind::NavigationStarted, inspectedId);
  // The navigation drops the link to the tab but keeps the origin, so the page can still tell
  // which site its data came from. Closing the plug-in's page clears that as well and leaves the
  // session Idle.
  EXPECT_EQ(session().state, SiteDataState::Ended);
  EXPECT_EQ(session().inspectedTabId, 0u);
  EXPECT_EQ(session().originText(), "http://127.0.0.1:8");

  closeTab(*core, *findTabIndex(core->tabs, pageId));
  EXPECT_EQ(session().state, SiteDataState::Idle);
  EXPECT_EQ(session().originText(), "");
}

TEST_F(SiteInspectionTest, ClosingTheInspectedTabEndsOnlyTheInspection) {
  closeTab(*core, *findTabIndex(core->tabs, inspectedId));
  EXPECT_EQ(session().state, SiteDataState::Ended);
  // The session belongs to the plug-in's page, not to the inspected tab, so it stays bound to that
  // page after the tab has gone.
  EXPECT_EQ(session().boundPageTabId, pageId);
}

TEST_F(SiteInspectionTest, TheOwnerLosingSiteDataReadEndsTheSessionAndShutDownResetsIt) {
  answer();
  testing::FakeSiteData siteData;
  CorePluginApi api(*core, clock, siteData);
  // The API works with a fake site-data service, but the review acts on the real inspector
  // attached to the core.
  CoreAccessWithdrawal withdrawal(*core, api.services());
  withdrawal.reviewSiteDataSession();
  EXPECT_EQ(session().state, SiteDataState::Ready);  // still enabled with its page and siteData.read

  PluginSlot& owner = host->table.slots[host->table.count - 1];
  // Only the read permission is removed; the plug-in stays enabled with its page, and that alone
  // must end the session.
  owner.grantedMask &= ~permissionBit(Permission::SiteDataRead);
  withdrawal.reviewSiteDataSession();
  EXPECT_EQ(session().state, SiteDataState::Idle);

  owner.grantedMask |= permissionBit(Permission::SiteDataRead);
  // The plug-in's page is still in front, so the inspected tab is made active again before the
  // inspection is opened a second time.
  activateTab(*core, inspected, false, false);
  ASSERT_TRUE(inspector.openSiteDataForTab(kOwner, inspectedId, "http://127.0.0.1:8/page"));
  EXPECT_EQ(session().state, SiteDataState::Pending);
  // Shut-down comes while the request is still pending and must reset the session at once, without
  // waiting for an answer or the timeout.
  shutDownBrowserCore(*core, false);
  EXPECT_EQ(session().state, SiteDataState::Idle);
}

}  // namespace
}  // namespace vell
