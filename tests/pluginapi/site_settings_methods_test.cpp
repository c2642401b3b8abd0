// Pop-ups and site settings, autoplay, notifications, sound, zoom and the network filter.
#include <gtest/gtest.h>

#include "tests/pluginapi/conformance.h"

namespace vell {
namespace {

using namespace vell::testing;

// The site-settings page in tab 5, the active internal page, opened for https://a.test.
void onToolPage(FakeServices& fakes, TestContext& test) {
  // Tab 5 has to be named in three places: the bridge page that sends the request, the active
  // internal tab, and the tab the site context belongs to. Rows break one link at a time. An
  // active tab of 4 turns the reply into a denial, while a bridge page in tab 6 with the context
  // still on 5 gets a successful reply whose currentOrigin is null.
  test.asPageBridge(5);
  fakes.core.activeInternalTab = 5;
  fakes.siteRules.contextTab = 5;
  fakes.siteRules.contextOrigin = "https://a.test";
  // Requests have to quote this number back. openTool with revision 9 succeeds and with 8 answers
  // false, so changing the 9 here means changing the params and the expected call texts such as
  // "openSiteTool 5 9 data".
  fakes.siteRules.revision = 9;
  // One bit per tool. All three bits give ["page","data","console"] in the reply, and 0b001 gives
  // ["page"].
  fakes.siteRules.tools = 0b111;
}
// Builds the arrange step for rows that start from the site-settings page. The extra step is
// optional: a nullptr default becomes an empty std::function, which tests false.
Arrange toolPage(std::function<void(FakeServices&, TestContext&)> more = nullptr) {
  // The extra step is captured by value because the returned lambda runs long after the parameter
  // has gone out of scope.
  return [more](FakeServices& fakes, TestContext& test) {
    // The common state is set first so that the row's own step can override it, for example by
    // putting activeInternalTab back to 4 or revision to 0. In the opposite order those overrides
    // would be lost.
    onToolPage(fakes, test);
    // Calling an empty std::function throws std::bad_function_call, so a plain toolPage() depends
    // on this check.
    if (more) more(fakes, test);
  };
}
// Builds a verify step that compares the whole recorded call list, order included. A missing call,
// an extra one or two swapped ones fail the row, which is how the table pins that confirmation
// comes before the store is written.
Verify siteCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.siteRules.calls, expected); };
}
// Adds permissions to those the test context already holds. The bits are OR-ed in, so earlier
// grants stay and naming a permission twice changes nothing.
void grant(TestContext& test, std::initializer_list<Permission> permissions) {
  for (const Permission permission : permissions) test.context.grantedMask |= permissionBit(permission);
}

// The reply of siteSettings.current when the page has no site context. Popups still reads
// "automatic" while the other per-site values are null, and revision 0 goes with an empty tool
// list.
const std::string kFixedCurrent =
    R"({"origin":null,"revision":0,"tools":[],"popups":"automatic","autoplay":null,"muted":null,"zoom":null,)"
    R"("notifications":null,"filtering":null})";
// Expected when notificationManager is false, for reading and for setting notification rules
// alike. It is kept apart from kDenied, which the same methods give when promptsEnabled is false.
const std::string kNotSupported = err(-32007, "NOT_SUPPORTED");

// Each row gives a name, a request, an optional arrange step, the expected reply and an optional
// check on the fakes. The first part covers pop-up rules and blocked pop-ups, the second the
// combined siteSettings.current reply, its tools and the filtering switch.
TEST(PluginApiSiteSettings, PopupsAndSiteTool) {
  std::vector<Row> rows = {
      {"open the tool for the command tab", req("popups.open"),
       [](FakeServices&, TestContext& test) { test.context.commandTabId = 3; }, ok("true"),
       siteCalls({"openPopupsPage example.plugin 3"})},
      {"the tool cannot be shown", req("popups.open"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.popupsPageOpens = false; }, ok("false")},
      {"open from an event run", req("popups.open"), [](FakeServices&, TestContext& test) { test.asEventRun(); },
       kDenied},
      {"status with a rule and the blocked pop-up", req("popups.status"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // The rule belongs to b.test while the page is about a.test, which shows that the list
         // covers stored rules for other origins and is not narrowed to currentOrigin.
         fakes.siteRules.popupRules = {{"https://b.test", PopupMode::Block}};
         // The pair is the id, then the count: {12, 3} becomes "id":12,"count":3. The target
         // origin is held in a separate field. With no blocked pop-up the reply has null here, as
         // the next row expects.
         fakes.siteRules.blocked = {{12, 3}};
         fakes.siteRules.blockedTarget = "https://ads.test";
       }),
       ok(R"({"currentOrigin":"https://a.test","rules":[{"origin":"https://b.test","mode":"block"}],)"
          R"("blocked":{"id":12,"count":3,"targetOrigin":"https://ads.test"}})")},
      {"status from a page not opened through the tool", req("popups.status"),
       [](FakeServices& fakes, TestContext& test) {
         // This row sets its state by hand because onToolPage would make the tabs agree. The
         // request comes from tab 6 and the context belongs to tab 5, so the origin of tab 5 must
         // not leak into the reply: currentOrigin is null although contextOrigin is set.
         test.asPageBridge(6);
         fakes.siteRules.contextTab = 5;
         fakes.siteRules.contextOrigin = "https://a.test";
       },
       ok(R"({"currentOrigin":null,"rules":[],"blocked":null})")},
      {"status from a run", req("popups.status"), nullptr, kDenied},
      {"block an origin written in upper case with port and path",
       req("popups.setRule", R"({"origin":"HTTPS://A.TEST:443/p","mode":"block"})"), toolPage(), ok("true"),
       siteCalls({"allowPopupsForOrigin https://a.test", "setPopupRule https://a.test block"})},
      {"allow asks and is declined", req("popups.setRule", R"({"origin":"https://a.test","mode":"allow"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.userAccepts = false; }), kCancelled,
       [](FakeServices& fakes) {
         // The question is the sole recorded call. A setPopupRule entry after it would mean the
         // rule was written although the user declined.
         EXPECT_EQ(fakes.siteRules.calls, std::vector<std::string>{"allowPopupsForOrigin https://a.test ask"});
         // Checks the stored state as well as the calls, so a rule that got in by another path
         // would also fail the row.
         EXPECT_TRUE(fakes.siteRules.popupRules.empty());
       }},
      {"allow accepted", req("popups.setRule", R"({"origin":"https://a.test","mode":1})"), toolPage(), ok("true"),
       siteCalls({"allowPopupsForOrigin https://a.test ask", "setPopupRule https://a.test allow"})},
      {"re-allow an allowed origin does not ask", req("popups.setRule", R"({"origin":"https://a.test","mode":"allow"})"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // With an Allow rule already in place the confirmation step is still called but without
         // "ask", and the rule is written again. Blocking behaves the same way, since only a
         // change to allow needs the user's consent.
         fakes.siteRules.popupRules = {{"https://a.test", PopupMode::Allow}};
       }),
       ok("true"), siteCalls({"allowPopupsForOrigin https://a.test", "setPopupRule https://a.test allow"})},
      {"a 65th origin", req("popups.setRule", R"({"origin":"https://z.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // Fills the table with s0 to s63, 64 distinct origins. The request names z.test, which is
         // not among them, so it would be a new 65th entry and not an update of an existing one.
         for (int i = 0; i < 64; ++i) fakes.siteRules.popupRules.emplace_back("https://s" + std::to_string(i) + ".test", PopupMode::Block);
       }),
       kLimit},
      {"a rules file that cannot be written", req("popups.setRule", R"({"origin":"https://a.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.storeError = Error::IOError; }), kInternal},
      {"a rule the store refuses", req("popups.setRule", R"({"origin":"https://a.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.storeError = Error::InvalidParams; }),
       kBadParams},
      {"an origin with a user name", req("popups.setRule", R"({"origin":"https://u@a.test","mode":"block"})"),
       toolPage(), kBadParams},
      {"an ftp origin", req("popups.setRule", R"({"origin":"ftp://a.test","mode":"block"})"), toolPage(), kBadParams},
      {"an unknown mode", req("popups.setRule", R"({"origin":"https://a.test","mode":"sometimes"})"), toolPage(),
       kBadParams},
      {"another key", req("popups.setRule", R"({"origin":"https://a.test","mode":"block","x":1})"), toolPage(),
       kBadParams},
      {"open the blocked pop-up", req("popups.openBlocked", R"({"id":"12"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.blocked = {{12, 1}}; }), ok("true")},
      {"open a stale pop-up id", req("popups.openBlocked", R"({"id":11})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.blocked = {{12, 1}}; }), ok("false")},
      {"open without id", req("popups.openBlocked", "{}"), toolPage(), kBadParams},
      {"current with every grant", req("siteSettings.current"),
       toolPage([](FakeServices& fakes, TestContext& test) {
         // These four grants open the autoplay, muted, zoom and notifications fields. Popups and
         // filtering need no entry here: other rows receive both without calling grant.
         grant(test, {Permission::SiteSettingsAutoplay, Permission::SiteSettingsSound, Permission::SiteSettingsZoom,
                      Permission::SiteSettingsNotifications});
         // No autoplay or notification rule is stored for a.test, so those two fields show the
         // defaults "automatic" and "ask". Popups, sound and zoom have entries and show the stored
         // values.
         fakes.siteRules.popupRules = {{"https://a.test", PopupMode::Allow}};
         fakes.siteRules.mutedOrigins = {"https://a.test"};
         fakes.siteRules.zoomRows["https://a.test"] = 150;
         // A default-constructed status reads as "filtering" with pausedBy null. Leaving
         // filterHost unset gives "filtering":null instead, as in the zoom-only row.
         fakes.siteRules.filterHost = FilterSiteStatus{};
         fakes.siteRules.filterHostText = "a.test";
       }),
       ok(R"({"origin":"https://a.test","revision":9,"tools":["page","data","console"],"popups":"allow",)"
          R"("autoplay":"automatic","muted":true,"zoom":150,"notifications":"ask",)"
          R"("filtering":{"host":"a.test","state":"filtering","pausedBy":null}})")},
      {"current with the zoom grant only", req("siteSettings.current"),
       toolPage([](FakeServices& fakes, TestContext& test) {
         // No zoom row is stored, so the granted field shows 100. The fields without a grant are
         // null and not their defaults, which lets a page tell "not permitted" from "nothing set".
         grant(test, {Permission::SiteSettingsZoom});
         fakes.siteRules.tools = 0b001;
       }),
       ok(R"({"origin":"https://a.test","revision":9,"tools":["page"],"popups":"automatic","autoplay":null,)"
          R"("muted":null,"zoom":100,"notifications":null,"filtering":null})")},
      {"current after the subject navigated", req("siteSettings.current"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // Revision 0 overrides the other state. The tools mask is still 0b111 from onToolPage and
         // a filter status is set below, yet the reply must have an empty tool list and null
         // filtering. The origin and the pop-up mode are still reported.
         fakes.siteRules.revision = 0;
         fakes.siteRules.filterHost = FilterSiteStatus{};
       }),
       ok(R"({"origin":"https://a.test","revision":0,"tools":[],"popups":"automatic","autoplay":null,)"
          R"("muted":null,"zoom":null,"notifications":null,"filtering":null})")},
      {"current inherited filtering", req("siteSettings.current"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // The status must hold a value before the next line reaches through it to change the
         // state.
         fakes.siteRules.filterHost = FilterSiteStatus{};
         fakes.siteRules.filterHost->state = FilterSiteState::Inherited;
         fakes.siteRules.filterHostText = "www.a.test";
         fakes.siteRules.filterPausedBy = "a.test";
         fakes.siteRules.tools = 0b001;
       }),
       ok(R"({"origin":"https://a.test","revision":9,"tools":["page"],"popups":"automatic","autoplay":null,)"
          R"("muted":null,"zoom":null,"notifications":null,)"
          R"("filtering":{"host":"www.a.test","state":"inherited","pausedBy":"a.test"}})")},
      {"current from a page not opened through the tool", req("siteSettings.current"),
       [](FakeServices& fakes, TestContext& test) {
         // The page is in the active tab, so the request is let through, but no context was set
         // for it. That gives the fixed reply and not a denial, unlike the background-tab row
         // below.
         test.asPageBridge(5);
         fakes.core.activeInternalTab = 5;
       },
       ok(kFixedCurrent)},
      {"current from a background tab", req("siteSettings.current"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.core.activeInternalTab = 4; }), kDenied},
      {"current in a private window", req("siteSettings.current"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.shell.privateWindow = true; }), kDenied},
      {"open the data tool", req("siteSettings.openTool", R"({"revision":9,"tool":"data"})"), toolPage(), ok("true"),
       siteCalls({"openSiteTool 5 9 data"})},
      {"open a tool with an old revision", req("siteSettings.openTool", R"({"revision":8,"tool":0})"), toolPage(),
       ok("false")},
      {"open an unknown tool", req("siteSettings.openTool", R"({"revision":9,"tool":"network"})"), toolPage(),
       kBadParams},
      {"pause filtering", req("siteSettings.setFiltering", R"({"enabled":false,"revision":9})"), toolPage(),
       ok(R"("applied")"), siteCalls({"pauseFilteringForSite 5 9 off"})},
      {"pause under a paused parent", req("siteSettings.setFiltering", R"({"enabled":false,"revision":9})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.filterPause = FilterPauseResult::Inherited; }),
       ok(R"("inherited")")},
      {"pause a 33rd host", req("siteSettings.setFiltering", R"({"enabled":false,"revision":9})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.filterPause = FilterPauseResult::LimitReached; }),
       ok(R"("limitReached")")},
      {"filtering without revision", req("siteSettings.setFiltering", R"({"enabled":true})"), toolPage(), kBadParams},
  };
  // Adds the access rows for each method with the side it may be called from. popups.open belongs
  // to a user action and the rest to a page bridge. The params are well formed, so a refusal in
  // these rows is not caused by a params error.
  for (const auto& [method, params, side] :
       std::vector<std::tuple<std::string, std::string, Side>>{{"popups.open", "", Side::UserInitiated},
                                                               {"popups.status", "", Side::BridgeOnly},
                                                               {"popups.setRule", R"({"origin":"https://a.test","mode":0})", Side::BridgeOnly},
                                                               {"popups.openBlocked", R"({"id":1})", Side::BridgeOnly},
                                                               {"siteSettings.current", "", Side::BridgeOnly},
                                                               {"siteSettings.openTool", R"({"revision":1,"tool":0})", Side::BridgeOnly},
                                                               {"siteSettings.setFiltering", R"({"enabled":true,"revision":1})", Side::BridgeOnly}}) {
    // gateRows returns a temporary that lives until the loop ends, so its rows can be moved out
    // and their strings and functions need not be copied.
    for (Row& row : gateRows(method, params, side)) rows.push_back(std::move(row));
  }
  runRows(rows);
}

// Same table form for the four per-origin rule lists. In each, reading gives currentOrigin plus
// the stored entries, and writing passes through a confirmation or condition check before the
// store. The rows pin how each failure is reported, since the lists do not agree on this.
TEST(PluginApiSiteSettings, AutoplayNotificationsSoundZoom) {
  // Mode numbers differ by list: for autoplay 1 is allow, 2 muted and 3 block, with 4 refused,
  // while for notifications 1 is allow and 2 block. A store that answers InvalidParams gives an
  // internal error here, whereas popups.setRule reports bad params. Lost conditions cancel an
  // autoplay change but deny a sound change.
  std::vector<Row> rows = {
      {"autoplay rules", req("siteSettings.autoplay.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.autoplayRules = {{"https://v.test", 2}}; }),
       ok(R"({"currentOrigin":"https://a.test","rules":[{"origin":"https://v.test","mode":"muted"}]})")},
      {"autoplay rules in a private window", req("siteSettings.autoplay.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.shell.privateWindow = true; }), kDenied},
      {"autoplay muted without asking", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"muted"})"),
       toolPage(), ok("true"), siteCalls({"confirmSoundAutoplay https://v.test", "setAutoplayRule https://v.test muted"})},
      {"autoplay allow asks", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"allow"})"),
       toolPage(), ok("true"), siteCalls({"confirmSoundAutoplay https://v.test ask", "setAutoplayRule https://v.test allow"})},
      {"autoplay allow declined", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"allow"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.userAccepts = false; }), kCancelled},
      {"autoplay allow of an allowed origin does not ask",
       req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"allow"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.autoplayRules = {{"https://v.test", 1}}; }),
       ok("true"), siteCalls({"confirmSoundAutoplay https://v.test", "setAutoplayRule https://v.test allow"})},
      {"autoplay mode 3 blocks", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":3})"), toolPage(),
       ok("true"), siteCalls({"confirmSoundAutoplay https://v.test", "setAutoplayRule https://v.test block"})},
      {"autoplay mode 4", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":4})"), toolPage(),
       kBadParams},
      {"autoplay with the conditions gone", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.conditionsHold = false; }), kCancelled},
      {"autoplay table full", req("siteSettings.autoplay.set", R"({"origin":"https://new.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // 64 distinct origins, each with mode 3, which is block. new.test is not among them, so
         // the request needs a 65th entry.
         for (int i = 0; i < 64; ++i) fakes.siteRules.autoplayRules.emplace_back("https://s" + std::to_string(i) + ".test", 3);
       }),
       kLimit},
      {"autoplay write failure", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.storeError = Error::IOError; }), kInternal},
      {"autoplay rule the store refuses", req("siteSettings.autoplay.set", R"({"origin":"https://v.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.storeError = Error::InvalidParams; }),
       kInternal},
      {"notification rule the store refuses",
       req("siteSettings.notifications.set", R"({"origin":"https://n.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.storeError = Error::InvalidParams; }),
       kInternal},
      {"muted site the store refuses", req("siteSettings.sound.set", R"({"origin":"https://m.test","muted":true})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.storeError = Error::InvalidParams; }),
       kInternal},
      {"notification rules", req("siteSettings.notifications.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.notificationRules = {{"https://n.test", 2}}; }),
       ok(R"({"currentOrigin":"https://a.test","rules":[{"origin":"https://n.test","mode":"block"}]})")},
      {"notifications without engine support", req("siteSettings.notifications.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.notificationManager = false; }), kNotSupported},
      {"notifications with the pop-up plug-in disabled", req("siteSettings.notifications.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.promptsEnabled = false; }), kDenied},
      {"notifications from a background tab", req("siteSettings.notifications.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.core.activeInternalTab = 4; }), kDenied},
      {"notification ask removes the rule",
       req("siteSettings.notifications.set", R"({"origin":"https://n.test","mode":"ask"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.notificationRules = {{"https://n.test", 2}}; }),
       ok(R"({"origin":"https://n.test","mode":"ask"})"),
       [](FakeServices& fakes) {
         // "ask" is the default and is expressed by having no rule, so the existing block entry
         // has to disappear and no entry may replace it.
         EXPECT_TRUE(fakes.siteRules.notificationRules.empty());
         // Pins the last call alone. After the rule is removed the permission must also be set to
         // 0, or the earlier block would stay in force there. Allow ends with the same call and
         // the value 1.
         EXPECT_EQ(fakes.siteRules.calls.back(), "setNotificationPermission https://n.test 0");
       }},
      {"notification allow asks and reports", req("siteSettings.notifications.set", R"({"origin":"https://n.test","mode":1})"),
       toolPage(), ok(R"({"origin":"https://n.test","mode":"allow"})"),
       siteCalls({"setNotificationModeWithConfirmation https://n.test ask", "setNotificationRule https://n.test allow",
                  "setNotificationPermission https://n.test 1"})},
      {"notification allow declined", req("siteSettings.notifications.set", R"({"origin":"https://n.test","mode":"allow"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.userAccepts = false; }), kCancelled},
      {"notification set without engine support",
       req("siteSettings.notifications.set", R"({"origin":"https://n.test","mode":"block"})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.notificationManager = false; }), kNotSupported},
      {"muted sites", req("siteSettings.sound.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.mutedOrigins = {"https://m.test"}; }),
       ok(R"({"currentOrigin":"https://a.test","muted":["https://m.test"]})")},
      {"mute a site", req("siteSettings.sound.set", R"({"origin":"https://m.test/x","muted":true})"), toolPage(),
       ok("true"), siteCalls({"setSiteSoundMuted 5", "setOriginMuted https://m.test on", "applyMutedSitesToTabs"})},
      {"mute from a background tab", req("siteSettings.sound.set", R"({"origin":"https://m.test","muted":true})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.conditionsHold = false; }), kDenied},
      {"mute a 65th site", req("siteSettings.sound.set", R"({"origin":"https://new.test","muted":true})"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // The muted list holds plain origins without a mode. As with the other lists, the
         // requested origin is absent from the 64 entries, so it cannot pass as a repeat.
         for (int i = 0; i < 64; ++i) fakes.siteRules.mutedOrigins.push_back("https://s" + std::to_string(i) + ".test");
       }),
       kLimit},
      {"mute without the flag", req("siteSettings.sound.set", R"({"origin":"https://m.test"})"), toolPage(), kBadParams},
      {"toggle the command tab's site", req("siteSettings.sound.toggle"),
       [](FakeServices&, TestContext& test) {
         // Toggle takes no origin. It works on the command's tab and navigation, and both numbers
         // must arrive unchanged in "toggleSiteSound example.plugin 3 7". No page state is set
         // because this method is started by the user and not by a page bridge.
         test.context.commandTabId = 3;
         test.context.commandNavigation = 7;
       },
       ok(R"("muted")"), siteCalls({"toggleSiteSound example.plugin 3 7"})},
      {"toggle back", req("siteSettings.sound.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.soundToggle = SoundToggleResult::Unmuted; },
       ok(R"("unmuted")")},
      {"toggle unavailable", req("siteSettings.sound.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.soundToggle = SoundToggleResult::Unavailable; },
       ok(R"("unavailable")")},
      {"toggle with a full list", req("siteSettings.sound.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.soundToggle = SoundToggleResult::LimitReached; },
       ok(R"("limitReached")")},
      {"zoom rules without params", req("siteSettings.zoom.get"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.zoomRows = {{"https://a.test", 125}}; }),
       ok(R"({"currentOrigin":"https://a.test","currentPercent":125,"levels":[50,67,75,80,90,100,110,125,150,175,200,250,300],)"
          R"("rules":[{"origin":"https://a.test","percent":125}],"previous":null,"next":null})")},
      {"zoom rules from offset 16 of 20", req("siteSettings.zoom.get", R"({"offset":16})"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // Creates z10 to z29, 20 rows. Two-digit numbers keep text order equal to numeric order,
         // so offset 16 starts at z26 and leaves four rows, z26 to z29. Nothing follows, hence
         // next is null, and the page before starts at 0. a.test has no row of its own, so
         // currentPercent is 100.
         for (int i = 10; i < 30; ++i) fakes.siteRules.zoomRows["https://z" + std::to_string(i) + ".test"] = 150;
       }),
       ok(R"({"currentOrigin":"https://a.test","currentPercent":100,"levels":[50,67,75,80,90,100,110,125,150,175,200,250,300],)"
          R"("rules":[{"origin":"https://z26.test","percent":150},{"origin":"https://z27.test","percent":150},)"
          R"({"origin":"https://z28.test","percent":150},{"origin":"https://z29.test","percent":150}],"previous":0,"next":null})")},
      {"zoom rules with a 321-byte query", req("siteSettings.zoom.get", "{\"query\":\"" + std::string(321, 'q') + "\"}"),
       toolPage(), kBadParams},
      {"zoom rules with a store failure", req("siteSettings.zoom.get", "{}"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.siteRules.zoomListError = Error::Unavailable; }),
       kInternal},
      {"zoom 150 applies to the site's tabs at once",
       req("siteSettings.zoom.set", R"({"origin":"https://A.test","percent":"150"})"),
       toolPage([](FakeServices& fakes, TestContext&) {
         // Three tabs probe how a tab is matched to the origin. The first is a plain match, the
         // second has a longer host that merely begins with a.test, and the third belongs to the
         // site although no slash follows the host. A bare prefix test would wrongly take the
         // second, and one that demands a slash would miss the third.
         fakes.core.addWebTab(1, "https://a.test/");
         fakes.core.addWebTab(2, "https://a.test.evil/");
         fakes.core.addWebTab(3, "https://a.test?q");
         // The shell holds the same three addresses by view handle. The expected zoom map is keyed
         // by these handles and not by the tab ids.
         fakes.shell.committedUrls = {{10, "https://a.test/"}, {20, "https://a.test.evil/"}, {30, "https://a.test?q"}};
       }),
       ok(R"({"origin":"https://a.test","percent":150})"),
       [](FakeServices& fakes) {
         EXPECT_EQ(fakes.profile.calls, std::vector<std::string>{"setZoomForOrigin https://a.test 150"});
         // Comparing the whole map also proves that view 20 was left alone. The extra parentheses
         // are needed because the macro would otherwise split its arguments at the comma inside
         // the template brackets.
         EXPECT_EQ(fakes.shell.zoom, (std::map<ViewHandle, std::uint16_t>{{10, 150}, {30, 150}}));
       }},
      {"zoom 120", req("siteSettings.zoom.set", R"({"origin":"https://a.test","percent":120})"), toolPage(), kBadParams},
      {"zoom store failure", req("siteSettings.zoom.set", R"({"origin":"https://a.test","percent":100})"),
       toolPage([](FakeServices& fakes, TestContext&) { fakes.profile.zoomStores = false; }), kInternal},
  };
  // Toggle is the user-initiated method in this group, and the others are reachable from a page
  // bridge. The set methods use values accepted elsewhere in the table, such as mode 0 and 100
  // percent, for the same reason as in the first test.
  for (const auto& [method, params, side] : std::vector<std::tuple<std::string, std::string, Side>>{
           {"siteSettings.autoplay.get", "", Side::BridgeOnly},
           {"siteSettings.autoplay.set", R"({"origin":"https://a.test","mode":0})", Side::BridgeOnly},
           {"siteSettings.notifications.get", "", Side::BridgeOnly},
           {"siteSettings.notifications.set", R"({"origin":"https://a.test","mode":0})", Side::BridgeOnly},
           {"siteSettings.sound.get", "", Side::BridgeOnly},
           {"siteSettings.sound.set", R"({"origin":"https://a.test","muted":true})", Side::BridgeOnly},
           {"siteSettings.sound.toggle", "", Side::UserInitiated},
           {"siteSettings.zoom.get", "", Side::BridgeOnly},
           {"siteSettings.zoom.set", R"({"origin":"https://a.test","percent":100})", Side::BridgeOnly}}) {
    for (Row& row : gateRows(method, params, side)) rows.push_back(std::move(row));
  }
  // In this row the page and tab state are as a permitted request needs them, and the denial comes
  // from conditionsHold being false inside the sound operation. The name must match the row's text
  // exactly, so rename both together, and the call has to come before the rows are run.
  refusedByOperation(rows, {"mute from a background tab"});
  runRows(rows);
}

// Covers the filter methods, which work on hosts and not origins. The host is handed on as
// written: " A.Test " reaches setFilterSitePaused with its spaces and capitals, so cleaning and
// judging it is left to that operation. Its errors are then mapped: NotSelected to denied,
// InvalidHost to bad params, LimitExceeded and TooLarge to limit, IOError and NoSpaceLeft to
// internal.
TEST(PluginApiSiteSettings, NetworkFilter) {
  std::vector<Row> rows = {
      {"status of a plug-in that is not bound", req("network.filter.status"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.pausedHosts = {"a.test"}; },
       ok(R"({"preferred":false,"active":false,"exceptions":["a.test"]})")},
      {"status of the bound plug-in", req("network.filter.status"),
       [](FakeServices& fakes, TestContext&) {
         // Preferred and active are separate flags and are reported separately. The exceptions
         // list does not depend on them: the row above has both false and still lists a.test.
         fakes.siteRules.filterPreferred = true;
         fakes.siteRules.filterActive = true;
       },
       ok(R"({"preferred":true,"active":true,"exceptions":[]})")},
      {"status with unreadable settings", req("network.filter.status"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.filterError = Error::InvalidRules; }, kInternal},
      {"pause a host", req("network.filter.setSite", R"({"host":" A.Test ","enabled":false})"), nullptr, ok("null"),
       siteCalls({"setFilterSitePaused example.plugin  A.Test  off"})},
      {"pause from a plug-in that is not bound", req("network.filter.setSite", R"({"host":"a.test","enabled":false})"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.setSiteError = Error::NotSelected; }, kDenied},
      {"an invalid host", req("network.filter.setSite", R"({"host":"a_b.test","enabled":false})"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.setSiteError = Error::InvalidHost; }, kBadParams},
      {"a 33rd host", req("network.filter.setSite", R"({"host":"a.test","enabled":false})"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.setSiteError = Error::LimitExceeded; }, kLimit},
      {"rules not delivered", req("network.filter.setSite", R"({"host":"a.test","enabled":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.setSiteError = Error::IOError; }, kInternal},
      {"a settings object past its size limit", req("network.filter.setSite", R"({"host":"a.test","enabled":false})"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.setSiteError = Error::TooLarge; }, kLimit},
      {"a rules path past its buffer", req("network.filter.setSite", R"({"host":"a.test","enabled":false})"),
       [](FakeServices& fakes, TestContext&) { fakes.siteRules.setSiteError = Error::NoSpaceLeft; }, kInternal},
      {"without enabled", req("network.filter.setSite", R"({"host":"a.test"})"), nullptr, kBadParams},
      {"from the plug-in's page", req("network.filter.setSite", R"({"host":"a.test","enabled":true})"),
       [](FakeServices&, TestContext& test) { test.asPageBridge(5); }, ok("null")},
  };
  // Every params fault is INVALID_PARAMS, whatever the parser calls it.
  for (const std::string_view params :
       {"", "[]", "null", R"("a.test")", R"({"enabled":true})", R"({"host":"a.test","enabled":true,"port":1})",
        R"({"host":1,"enabled":true})", R"({"host":"a.test","enabled":"false"})", R"({"host":null,"enabled":true})",
        R"({"host":"a.test","enabled":0})"}) {
    // The params text goes into the row name so that a failure shows which input caused it, with
    // "absent" standing for the empty one. There is no coercion of enabled: "false" and 0 are both
    // refused, unlike the pop-up id and zoom percent, which accept numbers written as text.
    rows.push_back({"params " + std::string(params.empty() ? "absent" : params), req("network.filter.setSite", params),
                    nullptr, kBadParams});
  }
  // Side::Any because the filter methods are not tied to a page or a user action. The setSite row
  // sent from a page bridge succeeds just as the ones without it do.
  for (Row& row : gateRows("network.filter.status", "", Side::Any)) rows.push_back(std::move(row));
  for (Row& row : gateRows("network.filter.setSite", R"({"host":"a.test","enabled":true})", Side::Any)) {
    rows.push_back(std::move(row));
  }
  // Both refusals come from setSiteError, which the operation returns after the request has been
  // accepted and parsed. The params are complete and correctly typed in each, so "a_b.test" is
  // turned down by the operation and not by the params check that the loop above exercises.
  refusedByOperation(rows, {"pause from a plug-in that is not bound", "an invalid host"});
  runRows(rows);
}

}  // namespace
}  // namespace vell
