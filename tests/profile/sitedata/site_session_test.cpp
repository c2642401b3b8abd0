// The inspection session: opening, request numbers, callers, deadlines and
// the ends of a session.
#include "tests/profile/sitedata/fake_site_host.h"

namespace vell::testing {
namespace {

// Drives an inspector through a fake host and a hand-moved clock, so requests, replies, deadlines
// and endings can be checked without a real page. Opening posts request 1 and leaves the session
// Pending; a reply from the inspected tab with the current number makes it Ready, and a refresh
// starts the next round. From there a session can fail, expire, end with its origin kept, or fall
// back to Idle. Outcomes are read from the session itself and from what the host recorded.
TEST_F(SiteSessionTest, OpeningPostsTheFirstSnapshotRequestAndBindsThePageTab) {
  ASSERT_TRUE(open());
  ASSERT_EQ(host.posted.size(), 1u);
  EXPECT_EQ(host.posted[0].tabId, kInspectedTab);
  EXPECT_EQ(host.posted[0].message, SitePageMessage::InspectSite);
  EXPECT_EQ(host.posted[0].number, 1u);
  EXPECT_EQ(host.posted[0].argument, "null");
  EXPECT_EQ(inspector.session().boundPageTabId, kPageTab);
  EXPECT_EQ(inspector.session().originText(), kOrigin);
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
}

TEST_F(SiteSessionTest, OpeningRefusesAnotherAddressALoadingTabOrAFailedPage) {
  // The origin is right and only the path differs: the whole address has to match, not just the
  // site.
  EXPECT_FALSE(inspector.openSiteDataForTab(kOwner, kInspectedTab, std::string(kOrigin) + "/other"));
  host.tabs[kInspectedTab].facts.loading = true;
  EXPECT_FALSE(open());
  // Loading is switched off again so that the next refusal can come only from the page that fails
  // to open.
  host.tabs[kInspectedTab].facts.loading = false;
  host.openPageResult = false;
  EXPECT_FALSE(open());
  // None of the three refusals leaves a half-open session behind: no origin is kept and the state
  // never leaves Idle.
  EXPECT_EQ(inspector.session().state, SiteDataState::Idle);
  EXPECT_EQ(inspector.session().originText(), "");
}

TEST_F(SiteSessionTest, OriginIsSchemeHostAndPortAsWritten) {
  // The text is cut at the first '/', '?' or '#' after the host and port, so "/x?y#z" goes and
  // ":81" stays.
  EXPECT_EQ(cutSiteOrigin("http://a.test:81/x?y#z"), "http://a.test:81");
  // Letter case is kept, so two spellings of one site give two different origin texts.
  EXPECT_EQ(cutSiteOrigin("HTTPS://A.test?q"), "HTTPS://A.test");
  EXPECT_EQ(cutSiteOrigin("https://a.test#f"), "https://a.test");
  EXPECT_EQ(cutSiteOrigin("http://a.test"), "http://a.test");
}

TEST_F(SiteSessionTest, AReplyOfAnOlderRequestIsDropped) {
  ASSERT_TRUE(open());
  reply(kEmptySnapshot);
  ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
  EXPECT_EQ(host.lastPost().number, 2u);
  // The tab is right but number 1 belongs to the finished request, while 2 is awaited.
  inspector.onSiteSnapshot(kInspectedTab, 1, kEmptySnapshot, false);
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
  // Now the number is right but the sender is the owner's page tab. Tab and number must both
  // match, as in the third call.
  inspector.onSiteSnapshot(kPageTab, 2, kEmptySnapshot, false);
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
  inspector.onSiteSnapshot(kInspectedTab, 2, kEmptySnapshot, false);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
}

TEST_F(SiteSessionTest, OnlyTheOwnerFromItsPageTabReadsOrChanges) {
  readyAt(7);
  // The other plugin gets the site data permissions too, so its refusals come from not being the
  // owner.
  host.plugins["other.plugin"] = kAllSiteData;
  host.addTab(30, "vell://plugin/other");
  const std::size_t postsBefore = host.posted.size();
  struct Caller {
    std::uint64_t tab;
    std::string_view id;
  };
  // Each caller is half right: the owner's tab with a foreign id, then the owner's id from a
  // foreign tab.
  for (const Caller caller : {Caller{kPageTab, "other.plugin"}, Caller{30, kOwner}}) {
    // The caller's own tab is put in front, so being in the background cannot be the cause of a
    // refusal.
    host.active = caller.tab;
    const SiteDataStatus status = inspector.getSiteDataStatus(caller.tab, caller.id, true, true, true, true);
    // A refused caller gets the same answer as if no session existed, although one is Ready at
    // generation 7.
    EXPECT_EQ(status.state, SiteDataState::Idle);
    EXPECT_EQ(status.origin, "");
    EXPECT_EQ(status.generation, 0u);
    EXPECT_FALSE(status.writable);
    EXPECT_FALSE(inspector.refreshSiteData(caller.tab, caller.id, SiteRefreshMode::Snapshot));
    EXPECT_FALSE(inspector.createStorageEntry(caller.tab, caller.id, false, 7, "k", "v"));
    EntrySummary summaries[kGroupEntryLimit];
    EXPECT_FALSE(inspector.listSiteDataEntries(caller.tab, caller.id, StorageGroup::Local, summaries).present);
  }
  EXPECT_EQ(host.posted.size(), postsBefore);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  host.active = kPageTab;
  const SiteDataStatus owner = inspector.getSiteDataStatus(kPageTab, kOwner, true, false, false, false);
  EXPECT_EQ(owner.state, SiteDataState::Ready);
  EXPECT_EQ(owner.origin, kOrigin);
  EXPECT_EQ(owner.generation, 7u);
}

TEST_F(SiteSessionTest, RefreshNeedsTheOwnersPageInFront) {
  readyAt(1);
  // Owner, tab and session are all in order here; only the tab in front is wrong.
  host.active = kInspectedTab;
  EXPECT_FALSE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
}

TEST_F(SiteSessionTest, NoReplyWithinFiveSecondsFailsWithTimedOut) {
  ASSERT_TRUE(open());
  // The deadline is inclusive: still Pending after 4999 ms, Failed at exactly 5000 ms.
  clock.advance(4999);
  inspector.onTick();
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
  clock.advance(1);
  inspector.onTick();
  EXPECT_EQ(inspector.session().state, SiteDataState::Failed);
  ASSERT_TRUE(inspector.session().failure.present);
  EXPECT_EQ(inspector.session().failure.value, SiteDataFailure::TimedOut);
  // The word shown for a state is not its enum name: Failed reads "unavailable", and Ended reads
  // "stale" further down.
  EXPECT_EQ(siteDataStateWord(inspector.session().state), "unavailable");
}

TEST_F(SiteSessionTest, ReadyDataExpiresAfterFiveMinutes) {
  readyAt(1);
  // Five minutes are 300000 ms, again inclusive: 299999 ms keeps the data and one more drops it.
  clock.advance(299999);
  inspector.onTick();
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  clock.advance(1);
  inspector.onTick();
  EXPECT_EQ(inspector.session().state, SiteDataState::Expired);
  EXPECT_EQ(inspector.snapshot(), nullptr);
  // Expiry drops the snapshot but keeps the session bound, so the owner can ask again without
  // reopening.
  EXPECT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
}

TEST_F(SiteSessionTest, ClosingTheInspectedTabLeavesStaleWithTheOrigin) {
  readyAt(1);
  inspector.endSiteSessionForTab(kInspectedTab);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ended);
  EXPECT_EQ(siteDataStateWord(inspector.session().state), "stale");
  const SiteDataStatus status = inspector.getSiteDataStatus(kPageTab, kOwner, false, false, false, false);
  // The origin outlives the inspected tab, so the page can still say which site it showed. Unlike
  // Expired, this state cannot be refreshed.
  EXPECT_EQ(status.origin, kOrigin);
  EXPECT_EQ(status.state, SiteDataState::Ended);
  EXPECT_FALSE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
}

TEST_F(SiteSessionTest, AFragmentChangeOfTheInspectedTabEndsTheInspection) {
  readyAt(1);
  inspector.endInspectionOfTab(kInspectedTab);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ended);
  // Zero means no tab is bound, so the ended session no longer refers to a tab that is still open.
  EXPECT_EQ(inspector.session().inspectedTabId, 0u);
  EXPECT_EQ(inspector.snapshot(), nullptr);
}

TEST_F(SiteSessionTest, ClosingThePageTabEndsTheSession) {
  readyAt(1);
  inspector.endSiteSessionForTab(kPageTab);
  // Losing the page tab goes to Idle, not Ended: origin and binding are forgotten as well.
  EXPECT_EQ(inspector.session().state, SiteDataState::Idle);
  EXPECT_EQ(inspector.session().originText(), "");
  EXPECT_EQ(inspector.session().boundPageTabId, 0u);
  // Keeping the count lets a later session's requests be told from late replies to this one.
  EXPECT_EQ(inspector.session().generation, 1u);  // never reset
}

TEST_F(SiteSessionTest, SignalsOfAPrivacyClearResetOnlyForWebsiteData) {
  readyAt(1);
  // The signal without effect goes first; after a reset, an untouched session could no longer be
  // shown.
  inspector.resetSiteSessionOnSignal(2);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  inspector.resetSiteSessionOnSignal(1);
  EXPECT_EQ(inspector.session().state, SiteDataState::Idle);
}

TEST_F(SiteSessionTest, APostThatFailsLeavesEngineUnavailable) {
  host.postResult = false;
  // Opening still succeeds when the post fails. The failure is reported through the session, not
  // the return value.
  ASSERT_TRUE(open());
  EXPECT_EQ(inspector.session().state, SiteDataState::Failed);
  EXPECT_EQ(inspector.session().failure.value, SiteDataFailure::EngineUnavailable);
}

TEST_F(SiteSessionTest, InspectorModeActivatesTheInspectedTabWithThePermission) {
  readyAt(1);
  host.activePermission = false;
  EXPECT_FALSE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Inspector));
  host.activePermission = true;
  EXPECT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Inspector));
  // Exactly one activation is recorded, so the call refused for want of the permission did not
  // touch the tab.
  EXPECT_EQ(host.activated, std::vector<std::uint64_t>{kInspectedTab});
  EXPECT_EQ(host.inspectorShown, std::vector<std::uint64_t>{kInspectedTab});
}

TEST_F(SiteSessionTest, OwnerLosingAccessResetsOrDropsOnlyWhatItLost) {
  readyAt(1);
  inspector.onOwnerAccessChanged(true, false, false);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  // Losing the first right resets the session even though the other two are held; the call before
  // shows that the first alone keeps it.
  inspector.onOwnerAccessChanged(false, true, true);
  EXPECT_EQ(inspector.session().state, SiteDataState::Idle);
}

TEST_F(SiteSessionTest, EverythingIsRefusedWhileShuttingDown) {
  readyAt(1);
  host.shutting = true;
  EXPECT_FALSE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
  // Looking up a target is refused as well, not just starting a request.
  EXPECT_FALSE(inspector.findInspectorTarget(kPageTab, kOwner, Permission::SiteDataRead).has_value());
}

}  // namespace
}  // namespace vell::testing
