// Blocked pop-ups, the tool page's confirmations, notification requests and
// site mute, over the real rule tables and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_support.h"
#include "plugin_slots_support.h"
#include "profile/site_prompts.h"
#include "profile/site_tools.h"
#include "profile_test_support.h"
#include "site_fakes.h"

namespace vell {
namespace {

using testing::readFile;

// Runs the prompt functions against one fake window that serves as both site interfaces of the
// context, with rule tables on real files in the test's profile folder. Tests queue dialog answers
// in site.answers, and an empty queue counts as a no. A whileConfirming hook runs while a dialog
// is open, which lets a test change tabs between question and answer.
class SitePromptsTest : public testing::ProfileFolderTest {
 protected:
  void SetUp() override {
    ProfileFolderTest::SetUp();
    // Must stay the first slot added, because tests below revoke its grants or disable it through
    // plugins.slots[0].
    std::size_t popups = testing::addPluginSlot(
        plugins, "vell.popups",
        {Permission::PopupsManage, Permission::SiteSettingsAutoplay, Permission::SiteSettingsSound,
         Permission::SiteSettingsZoom, Permission::SiteSettingsNotifications});
    copyBoundedText(plugins.slots[popups].settingsPage, "popups.html");
    // Tab 7 becomes index 0 and the active tab, so setting site.active to 0 later returns to it.
    site.addTab(7, "https://a.test/p");
    context = SiteContext{&plugins, &site, &site, &testing::platformFileAccess(), &tables};
    tools.site = context;
  }
  PluginTable plugins{};
  testing::FakeSite site;
  SiteContext context;
  SiteToolServices tools;
};

TEST_F(SitePromptsTest, BlockedPopupsAreCountedAnnouncedOnceAndOpenedOnce) {
  // The last argument tells whether a user gesture caused the pop-up. Without one the address is
  // recorded for the tool page instead of being parked for opening.
  noteBlockedPopup(context, 7, "https://a.test/p", "https://b.test/x", false);
  EXPECT_EQ(tables.siteRules.blocked.id, 1u);
  EXPECT_EQ(tables.siteRules.blocked.count, 1u);
  ASSERT_EQ(site.toasts.size(), 1u);
  EXPECT_EQ(site.toasts[0], "已拦截弹窗\n可在「站点设置」查看并打开一次。");
  // A repeat from the same page replaces the record and raises both id and count to 2, but shows
  // no second toast.
  noteBlockedPopup(context, 7, "https://a.test/p", "https://b.test/x", false);
  EXPECT_EQ(tables.siteRules.blocked.id, 2u);
  EXPECT_EQ(tables.siteRules.blocked.count, 2u);
  EXPECT_EQ(site.toasts.size(), 1u);

  ASSERT_TRUE(openPopupsPage(tools, "vell.popups", 7));
  std::uint64_t toolTab = site.activeTab().id;
  EXPECT_EQ(site.activeTab().address, "extension://vell.popups/popups.html");
  // Id 1 belonged to the first pop-up and was replaced by id 2. The id is checked before the
  // dialog, so a tool page showing old data cannot open a newer address.
  EXPECT_FALSE(openBlockedPopupOnce(context, "vell.popups", toolTab, 1));
  EXPECT_TRUE(site.confirmations.empty()) << "a stale id asks nothing";
  site.answers = {true};
  ASSERT_TRUE(openBlockedPopupOnce(context, "vell.popups", toolTab, 2));
  ASSERT_EQ(site.confirmations.size(), 1u);
  // The dialog names just the origin, while the parked address keeps its full path.
  EXPECT_EQ(site.confirmations[0], "打开一次弹窗？\n打开刚才拦截的链接？目标站点为 https://b.test。");
  EXPECT_EQ(site.parked, "https://b.test/x");
  EXPECT_EQ(tables.siteRules.blocked.present, 0) << "opened once";
  EXPECT_FALSE(openBlockedPopupOnce(context, "vell.popups", toolTab, 2));
}

TEST_F(SitePromptsTest, PopupsOfBackgroundOrUncommittedTabsAndWithoutTheToolAreHandledPlainly) {
  // The false keeps tab 7 active, so tab 8 is a background tab. Its pop-up is dropped although the
  // call reports a gesture.
  site.addTab(8, "https://c.test/", false);
  noteBlockedPopup(context, 8, "https://c.test/", "https://b.test/x", true);
  EXPECT_EQ(tables.siteRules.blocked.present, 0) << "a background tab's pop-up is dropped";
  EXPECT_TRUE(site.parked.empty());
  site.activeTab().committedFlag = false;
  noteBlockedPopup(context, 7, "https://a.test/p", "https://b.test/x", false);
  EXPECT_EQ(tables.siteRules.blocked.present, 0) << "not committed: neither recorded nor announced";
  noteBlockedPopup(context, 7, "data:text/html,x", "https://b.test/x", true);
  EXPECT_TRUE(site.parked.empty()) << "an opener without an origin is dropped even with a gesture";

  // Tab 7 is still marked uncommitted from above, so the parking below shows that a pop-up with a
  // gesture does not depend on that flag.
  site.privateWindow = true;
  noteBlockedPopup(context, 7, "https://a.test/p", "https://b.test/x", false);
  EXPECT_TRUE(site.parked.empty());
  noteBlockedPopup(context, 7, "https://a.test/p", "https://b.test/y", true);
  EXPECT_EQ(site.parked, "https://b.test/y");
  // There is room for one parked address. While /y waits there, /z is dropped rather than
  // replacing it.
  noteBlockedPopup(context, 7, "https://a.test/p", "https://b.test/z", true);
  EXPECT_EQ(site.parked, "https://b.test/y") << "the parked address is taken";
  EXPECT_TRUE(site.toasts.empty());
}

TEST_F(SitePromptsTest, ToolPageConfirmationsAskOnlyToAllowAndCheckAgain) {
  ASSERT_TRUE(openPopupsPage(tools, "vell.popups", 7));
  std::uint64_t toolTab = site.activeTab().id;
  // The final false withdraws the permission. That direction needs no consent, so it succeeds with
  // no answer queued.
  EXPECT_TRUE(allowPopupsForOrigin(context, "vell.popups", toolTab, "https://a.test", false));
  EXPECT_TRUE(site.confirmations.empty());
  site.answers = {true};
  EXPECT_TRUE(allowPopupsForOrigin(context, "vell.popups", toolTab, "https://a.test", true));
  EXPECT_EQ(site.confirmations.back(), "允许网站弹窗？\n允许 https://a.test 在当前标签中自动打开新标签页？");
  site.answers = {true};
  // Moves the focus to tab 7 while the dialog is open. The queued yes is then worthless, because
  // the tool page must still be the active tab once the answer arrives.
  site.whileConfirming = [&] { site.active = 0; };
  EXPECT_FALSE(confirmSoundAutoplay(context, "vell.popups", toolTab, "https://a.test", true))
      << "the tool page lost the focus during the dialog";
  EXPECT_EQ(site.confirmations.back(), "允许有声自动播放？\n允许 https://a.test 自动播放有声音的媒体？");
  site.whileConfirming = nullptr;
  EXPECT_FALSE(setSiteSoundMuted(context, "vell.popups", 7)) << "not the tool page";
}

TEST_F(SitePromptsTest, NotificationPromptsStoreOnlyAnAcceptedAnswer) {
  // No answer is queued, so the dialog is declined. The later file check shows that a no is not
  // remembered, which leaves the site free to ask again.
  EXPECT_FALSE(onNotificationRequest(context, 7, "https://a.test"));
  ASSERT_EQ(site.confirmations.size(), 1u);
  EXPECT_EQ(site.confirmations[0],
            "允许网站通知？\n允许 https://a.test 在浏览器中显示网站通知？你可随时在站点设置中撤销。");
  EXPECT_FALSE(exists("notification-rules.json")) << "declined: nothing stored";

  site.answers = {true};
  // Raising the counter imitates a navigation during the dialog. The yes was given for a page that
  // is gone, so it is discarded.
  site.whileConfirming = [&] { site.activeTab().navigationCounter++; };
  EXPECT_FALSE(onNotificationRequest(context, 7, "https://a.test")) << "the tab navigated meanwhile";
  bool inner = true;
  site.answers = {true, true};
  // The hook clears itself first, or a nested dialog would call it again without end. Two yes
  // answers are queued, so the inner request can be false only because the open prompt blocks it,
  // not for want of an answer.
  site.whileConfirming = [&] {
    site.whileConfirming = nullptr;
    inner = onNotificationRequest(context, 7, "https://a.test");
  };
  EXPECT_TRUE(onNotificationRequest(context, 7, "https://a.test"));
  EXPECT_FALSE(inner) << "a second request while the prompt is open is denied";
  EXPECT_EQ(readFile(fileInProfile("notification-rules.json")), R"([{"origin":"https://a.test","mode":"allow"}])");
  ASSERT_FALSE(site.notificationDecisions.empty());
  // Decisions are recorded as origin and number: 1 allows, 2 denies.
  EXPECT_EQ(site.notificationDecisions.back(), "https://a.test 1");
  std::size_t asked = site.confirmations.size();
  EXPECT_TRUE(onNotificationRequest(context, 7, "https://a.test"));
  EXPECT_EQ(site.confirmations.size(), asked) << "a stored allow asks nothing";
  EXPECT_TRUE(notificationModeForPage(context, 7, "https://a.test"));

  char origin[64];
  bool allowed = false;
  EXPECT_EQ(collectNotificationPermissions(context, 0, origin, sizeof origin, allowed), 14u);
  EXPECT_TRUE(allowed);
  EXPECT_EQ(collectNotificationPermissions(context, 1, origin, sizeof origin, allowed), 0u);

  // An allow for this origin is stored by now, so the refusals from here on come from the tab
  // state, the frame's origin or the disabled plug-in, each of which outranks the stored rule.
  site.activeTab().loading = true;
  EXPECT_FALSE(onNotificationRequest(context, 7, "https://a.test")) << "a loading tab is denied";
  site.activeTab().loading = false;
  EXPECT_FALSE(onNotificationRequest(context, 7, "https://other.test")) << "a frame of another origin";
  plugins.slots[0].enabled = 0;
  EXPECT_FALSE(notificationPromptsEnabled(context));
  EXPECT_FALSE(onNotificationRequest(context, 7, "https://a.test"));
}

// A change of the notification grant tells the engine every stored rule
// again: its own decision while the site tool may hold it, else deny.
TEST_F(SitePromptsTest, StoredNotificationRulesAreReportedAgain) {
  Arena arena;
  ASSERT_TRUE(setNotificationRule(tables.siteRules, arena, *context.files, "https://a.test", NotificationMode::Allow));
  ASSERT_TRUE(setNotificationRule(tables.siteRules, arena, *context.files, "https://b.test", NotificationMode::Block));
  struct Case {
    bool stored;
    std::vector<std::string> decisions;
  };
  // Without the grant the stored allow for a.test is reported as 2, while the block for b.test
  // stays 2. The stored rules themselves are not changed.
  for (const Case& c : {Case{true, {"https://a.test 1", "https://b.test 2"}},
                        Case{false, {"https://a.test 2", "https://b.test 2"}}}) {
    site.notificationDecisions.clear();
    reportNotificationRules(context, c.stored);
    EXPECT_EQ(site.notificationDecisions, c.decisions) << c.stored;
  }
}

TEST_F(SitePromptsTest, SiteMuteFollowsTheListAndTheSoundControl) {
  site.addTab(8, "https://a.test/other", false);
  site.addTab(9, "https://b.test/", false);
  // The last argument is the navigation counter the caller saw. It is 1 for this tab, so passing 2
  // further down is refused as out of date.
  EXPECT_EQ(toggleSiteSound(context, "vell.popups", 7, 1), SoundToggleResult::Muted);
  EXPECT_TRUE(site.mutedAt(0));
  EXPECT_TRUE(site.mutedAt(1)) << "every tab of the origin";
  EXPECT_FALSE(site.mutedAt(2));
  EXPECT_GE(site.stripRefreshes, 1);
  EXPECT_TRUE(isOriginMuted(context, "https://a.test/q"));

  // Revoking the grant leaves the muted list alone and just stops it from taking effect. That is
  // why the toggle after the grant returns answers Unmuted: a.test was still listed.
  plugins.slots[0].grantedMask &= ~permissionBit(Permission::SiteSettingsSound);
  applyMutedSitesToTabs(context);
  EXPECT_FALSE(site.mutedAt(0)) << "without the sound control the site mute is off";
  plugins.slots[0].grantedMask |= permissionBit(Permission::SiteSettingsSound);
  EXPECT_EQ(toggleSiteSound(context, "vell.popups", 7, 1), SoundToggleResult::Unmuted);
  EXPECT_EQ(toggleSiteSound(context, "vell.popups", 7, 2), SoundToggleResult::Unavailable) << "navigated since";
  // The counter still matches here, so the refusal comes from the address: a host with an
  // underscore yields no usable origin.
  site.activeTab().committed = "https://a_b.test/";
  EXPECT_EQ(toggleSiteSound(context, "vell.popups", 7, 1), SoundToggleResult::Unavailable);

  applySiteMuteToView(context, testing::FakeSite::viewOf(0), true);
  EXPECT_EQ(site.siteRuleMuted.count(reinterpret_cast<std::uintptr_t>(testing::FakeSite::viewOf(0))), 1u);
}

TEST_F(SitePromptsTest, AutoplayPolicyNeedsTheControl) {
  Arena arena;
  ASSERT_TRUE(setAutoplayRule(tables.siteRules, arena, *context.files, "https://a.test", AutoplayMode::Block));
  EXPECT_TRUE(isAutoplayControlActive(context));
  EXPECT_EQ(autoplayPolicyForUrl(tables.siteRules, "https://a.test/v"), AutoplayMode::Block);
  // Text that is no address falls back to the default mode instead of failing.
  EXPECT_EQ(autoplayPolicyForUrl(tables.siteRules, "not an address"), AutoplayMode::Automatic);
  plugins.slots[0].enabled = 0;
  EXPECT_FALSE(isAutoplayControlActive(context));
}

}  // namespace
}  // namespace vell
