// A recording fake of everything the site-data inspector asks of the core,
// tabs, plug-in host, engine binding and dialogs, and a fixture with one
// inspected tab, the owner's page tab and a ready session.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/clock.h"
#include "profile/sitedata/site_inspector.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::testing {

// One accepted post to a page. The argument is an owned copy, so a test can compare it after the
// caller's text is gone.
struct PostedMessage {
  std::uint64_t tabId;
  SitePageMessage message;
  std::uint64_t number;
  std::string argument;
};

struct ShownDialog {
  std::string title;
  std::string text;
};

// Answers come from public fields that tests set directly, and calls with an effect are appended
// to vectors in call order. Posts, cookie deletions and inspector openings that are refused return
// before they are recorded, so the size of those vectors counts accepted calls. A dialog is
// recorded whatever its answer is.
class FakeSiteHost final : public SiteDataHost, public RecordingShellAnswers {
 public:
  struct Tab {
    SiteTabFacts facts;
    std::string address;
  };

  bool shutting = false;
  std::map<std::uint64_t, Tab> tabs;
  std::uint64_t active = 0;
  std::map<std::string, PermissionMask> plugins;  // enabled plug-ins and their grants
  bool activePermission = true;
  bool openPageResult = true;
  std::uint64_t pageTabAfterOpen = 0;
  std::vector<std::uint64_t> activated;
  std::vector<std::uint64_t> inspectorShown;
  bool postResult = true;
  std::vector<PostedMessage> posted;
  std::deque<bool> dialogAnswers;  // empty: continue
  // Runs after the dialog is recorded and before its answer is taken, so a callback can change
  // tabs or grants mid-dialog, or even push the answer this same dialog returns.
  std::function<void()> duringDialog;
  std::vector<ShownDialog> dialogs;
  bool canDelete = true;
  bool deleteResult = true;
  std::vector<std::pair<std::string, std::uint64_t>> cookieDeletions;
  std::string folder;
  // Wall-clock time in milliseconds, separate from the fixture's ManualClock: advancing that clock
  // leaves this value as it is.
  std::uint64_t unixNow = 1'700'000'000'000;

  // Adding an id that already exists resets its facts and address. The returned reference stays
  // valid when other tabs are added, because map nodes do not move.
  Tab& addTab(std::uint64_t id, std::string address) {
    Tab& tab = tabs[id];
    // The values are positional, so they depend on the field order of SiteTabFacts.
    tab.facts = SiteTabFacts{true, true, false, false, true, true, true};
    tab.address = std::move(address);
    return tab;
  }

  bool shuttingDown() override { return shutting; }
  bool hasTabs() override { return !tabs.empty(); }
  std::uint64_t activeTabId() override { return active; }
  SiteTabFacts tabFacts(std::uint64_t tabId) override {
    auto found = tabs.find(tabId);
    return found == tabs.end() ? SiteTabFacts{} : found->second.facts;
  }
  std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) override {
    auto found = tabs.find(tabId);
    // An unknown tab, a tab without a view and an address that does not fit all give an empty
    // view. One byte is kept for the terminator: with capacity 4097, an address of 4096 bytes fits
    // and one of 4097 does not.
    if (found == tabs.end() || !found->second.facts.hasView || found->second.address.size() >= capacity) return {};
    std::memcpy(buffer, found->second.address.data(), found->second.address.size());
    buffer[found->second.address.size()] = '\0';
    return {buffer, found->second.address.size()};
  }
  std::optional<PermissionMask> enabledPluginGrants(std::string_view pluginId) override {
    auto found = plugins.find(std::string(pluginId));
    // No value means the plug-in is not enabled, which differs from an enabled plug-in whose mask
    // is zero.
    if (found == plugins.end()) return std::nullopt;
    return found->second;
  }
  bool hasActivePermission(Permission) override { return activePermission; }
  bool openPluginPage(std::string_view) override {
    if (!openPageResult) return false;
    // addTab resets the facts, so internalPage has to be set after it. The new tab also becomes
    // the active one.
    addTab(pageTabAfterOpen, "vell://plugin/page");
    tabs[pageTabAfterOpen].facts.internalPage = true;
    active = pageTabAfterOpen;
    return true;
  }
  void activateTab(std::uint64_t tabId) override {
    activated.push_back(tabId);
    active = tabId;
  }
  bool showInspector(std::uint64_t tabId, int panel, int placement) override {
    // Other panel and placement pairs are refused without a record, so an entry in inspectorShown
    // also proves the arguments.
    if (panel != 2 || placement != 2) return false;
    inspectorShown.push_back(tabId);
    return true;
  }
  bool postPageMessage(std::uint64_t tabId, SitePageMessage message, std::uint64_t number,
                       std::string_view argument) override {
    if (!postResult) return false;
    posted.push_back({tabId, message, number, std::string(argument)});
    return true;
  }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    dialogs.push_back({std::string(title), std::string(text)});
    if (duringDialog) duringDialog();
    // Answers are used from the front. With {false}, the first dialog is cancelled and a second
    // one is confirmed, because the queue is empty by then.
    if (dialogAnswers.empty()) return true;
    const bool answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
  }
  // A private window refuses even while canDelete is true.
  bool canDeleteSiteCookies() override { return canDelete && !privateWindowAnswer; }
  bool deleteSiteCookies(std::string_view address, std::uint64_t requestId) override {
    if (!deleteResult) return false;
    cookieDeletions.emplace_back(std::string(address), requestId);
    return true;
  }
  // The view points into folder, so it holds until that string changes. A private window reports
  // an empty folder whatever the field holds.
  std::string_view profileFolder() override {
    return privateWindowAnswer ? std::string_view{} : std::string_view(folder);
  }
  std::uint64_t unixTimeMs() override { return unixNow; }

  const PostedMessage& lastPost() const {
    // back() on an empty vector is undefined, hence the check. The reference points into posted
    // and may dangle after the next accepted post.
    check(!posted.empty(), "nothing posted");
    return posted.back();
  }
};

// The full grant given to the owner. A test for a missing permission clears single bits from the
// copy in host.plugins.
inline constexpr PermissionMask kAllSiteData =
    permissionBit(Permission::SiteDataRead) | permissionBit(Permission::SiteDataWrite) |
    permissionBit(Permission::SiteDataCookieDetails) | permissionBit(Permission::SiteDataCacheWrite) |
    permissionBit(Permission::SiteDataRecords) | permissionBit(Permission::SiteDataDatabaseWrite) |
    permissionBit(Permission::SiteDataCookieClear);

inline constexpr std::string_view kOwner = "vell.sitedata";
inline constexpr std::uint64_t kInspectedTab = 10;
inline constexpr std::uint64_t kPageTab = 20;
inline constexpr std::string_view kOrigin = "http://127.0.0.1:8123";
inline constexpr std::string_view kEmptySnapshot =
    R"({"cookies":{"entries":[],"more":false},"local":{"entries":[],"more":false},"session":{"entries":[],"more":false}})";

class SiteSessionTest : public ::testing::Test {
 protected:
  SiteSessionTest() : inspector(host, clock) {
    host.addTab(kInspectedTab, std::string(kOrigin) + "/page/initial");
    host.active = kInspectedTab;
    host.pageTabAfterOpen = kPageTab;
    host.plugins[std::string(kOwner)] = kAllSiteData;
  }

  // Passes the same address that the constructor gave the tab.
  bool open() { return inspector.openSiteDataForTab(kOwner, kInspectedTab, std::string(kOrigin) + "/page/initial"); }

  // Answers as the inspected tab with the current generation, so the reply is not stale. The last
  // flag says whether the payload is a catalog or a snapshot.
  void reply(std::string_view payload, bool catalog = false) {
    inspector.onSiteSnapshot(kInspectedTab, inspector.session().generation, payload, catalog);
  }

  // A ready session whose snapshot carries the given generation.
  void readyAt(std::uint64_t generation, std::string_view snapshot = kEmptySnapshot) {
    ASSERT_TRUE(open());
    // Each round answers the outstanding request and then refreshes; the reply after the loop
    // answers the last refresh. A session already past the wanted generation skips the loop and
    // fails the final comparison.
    while (inspector.session().generation < generation) {
      reply(snapshot);
      ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
    }
    reply(snapshot);
    ASSERT_EQ(inspector.session().state, SiteDataState::Ready);
    ASSERT_EQ(inspector.session().generation, generation);
  }

  // Needs a ready session. The generation stays as it was: DatabaseTest calls this at generation 7
  // and goes on using 7.
  void withCatalog(std::string_view catalog) {
    ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
    reply(catalog, true);
    ASSERT_NE(inspector.catalog(), nullptr);
  }

  // Declaration order matters: the inspector is constructed from the host and the clock, so both
  // must exist before it and outlive it.
  FakeSiteHost host;
  ManualClock clock;
  SiteInspector inspector;
};

}  // namespace vell::testing
