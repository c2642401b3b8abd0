// Window methods, find and zoom for plug-ins.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Checks the plug-in methods for full screen, appearance, find and zoom against fake shell, core
// and profile services. The table test sends requests through dispatch and looks at the reply, the
// ordered shell calls and the stored state, including who owns full screen and the find bar. The
// later tests call the page tool functions directly, because ending an owner, relaying find text
// and building site keys are not requests. Ownership is the state they share: opening full screen
// or find records the plug-in, and leaving or failing clears it.
std::string appearance(bool dark, bool focus) {
  return ok(std::string(R"({"theme":")") + (dark ? "dark" : "light") + R"(","focusMode":)" +
            (focus ? "true" : "false") + "}");
}

// Gives webPageActive the two-argument form that a row's arrange step is called with, since that
// function can also take an address.
void pageActive(FakeServices& fakes, TestContext& test) { webPageActive(fakes, test); }

// Compares the complete ordered list, so shellCalls({}) proves that a refused request did not
// touch the shell at all.
Verify shellCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.shell.calls, expected); };
}

// Two tabs of one site, one of the same host under another scheme, zoom at `percent` in tab 2.
Arrange siteTabs(std::uint16_t percent, const std::string& address = kPageAddress) {
  // Tabs 3 and 4 use views 30 and 40, and each address is set both in the core and as the shell's
  // committed URL. Tab 4 differs from tab 3 only in its scheme, which must be enough to keep it
  // out of a site-wide zoom. Only the source view gets the given percent.
  return [percent, address](FakeServices& fakes, TestContext& test) {
    webPageActive(fakes, test, address);
    fakes.core.addWebTab(3, "http://127.0.0.1:8080/other");
    fakes.shell.committedUrls[30] = "http://127.0.0.1:8080/other";
    fakes.core.addWebTab(4, "https://127.0.0.1:8080/other");
    fakes.shell.committedUrls[40] = "https://127.0.0.1:8080/other";
    fakes.shell.zoom[kSourceView] = percent;
  };
}

// Takes the expected zoom of the source tab, its same-site neighbour and the other-scheme tab,
// then the full set of stored rows. An empty map means that nothing may be stored. The values are
// captured by copy because the check runs after this function has returned.
Verify zoomed(std::uint16_t own, std::uint16_t sameSite, std::uint16_t otherScheme, std::map<std::string, std::uint16_t> rows) {
  return [=](FakeServices& fakes) {
    EXPECT_EQ(fakes.shell.getZoomPercent(kSourceView), own);
    EXPECT_EQ(fakes.shell.getZoomPercent(30), sameSite);
    EXPECT_EQ(fakes.shell.getZoomPercent(40), otherScheme);
    EXPECT_EQ(fakes.profile.zoomRows, rows);
  };
}

TEST(PluginApiWindowFindZoom, ConformanceTable) {
  const std::string site = "http://127.0.0.1:8080";
  // Zoom moves to the next step rather than by a fixed amount: 95 goes up to 100, 67 goes down to
  // 50, and 105 goes down to 100. Values are held between 50 and 300, so decrease at 40 gives 50.
  // A site at 100 has no stored row, while any other result is kept under its origin. For
  // appearance, a missing or null field keeps its current value, but at least one field must be
  // set.
  std::vector<Row> rows = {
      {"enter full screen", req("window.toggleFullscreen"), pageActive, ok("true"),
       [](FakeServices& fakes) {
         // The order matters: the switch to full screen comes first and the source tab's view is
         // shown afterwards.
         EXPECT_EQ(fakes.shell.calls, (std::vector<std::string>{"toggleFullScreen", "showWebView 20 show"}));
         EXPECT_EQ(fakes.tools.fullScreenOwner.view(), "example.plugin");
       }},
      {"leave full screen", req("window.toggleFullscreen", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The plug-in must already hold full screen for this toggle to be a leave. Answer 0 from
         // the shell means that the window is no longer full screen, which clears the owner.
         fakes.tools.fullScreenOwner.assign("example.plugin");
         fakes.shell.fullScreenAnswer = 0;
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.tools.fullScreenOwner.empty()); }},
      {"the window is minimised", req("window.toggleFullscreen"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // A negative answer means that the toggle could not be done. The reply is null instead of
         // a state, and no owner is recorded.
         fakes.shell.fullScreenAnswer = -1;
       },
       ok("null"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.tools.fullScreenOwner.empty()); }},
      {"after the command tab navigated", req("window.toggleFullscreen"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The run belongs to the page as it was at navigation 1. A counter of 2 means that the
         // tab now shows something else, so the request ends with null before any shell call.
         fakes.core.tab(kSourceTab)->navigationCounter = 2;
       },
       ok("null"), shellCalls({})},
      {"a plug-in no longer holding full screen", req("window.toggleFullscreen"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The plug-in's state is read again when the request is handled, so one that is switched
         // off after its run began gets null and changes nothing.
         fakes.host.enabled["example.plugin"] = 0;
       },
       ok("null"), shellCalls({})},
      {"full screen with params", req("window.toggleFullscreen", R"({"on":true})"), pageActive, kBadParams},
      {"appearance", req("window.appearance.get"),
       [](FakeServices& fakes, TestContext&) { fakes.shell.dark = true; }, appearance(true, false)},
      {"appearance from the page", req("window.appearance.get", "{}"),
       [](FakeServices&, TestContext& test) { test.asPageBridge(9); }, appearance(false, false)},
      {"set focus mode only", req("window.appearance.set", R"({"focusMode":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.shell.dark = true; }, appearance(true, true),
       shellCalls({"setChromeTheme dark focus"})},
      {"set the theme by index", req("window.appearance.set", R"({"theme":1,"focusMode":null})"), nullptr,
       appearance(true, false), shellCalls({"setChromeTheme dark"})},
      {"set from the active plug-in page", req("window.appearance.set", R"({"theme":"dark"})"),
       [](FakeServices& fakes, TestContext& test) {
         // The source tab is set up first and the plug-in tab added after it; fromPluginPage then
         // makes the request come from that page as the active one.
         webPageActive(fakes, test);
         fakes.core.addInternalTab(kPluginTab);
         fromPluginPage(fakes, test);
       },
       appearance(true, false)},
      {"set from a plug-in page while another tab is active", req("window.appearance.set", R"({"theme":"dark"})"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.core.addInternalTab(kPluginTab);
         // Sets only the caller and leaves the web page active. That is the one difference from
         // the allowed row above, and it is enough for a denial.
         test.asPageBridge(kPluginTab);
       },
       kDenied},
      {"set from an event run", req("window.appearance.set", R"({"theme":"dark"})"),
       [](FakeServices&, TestContext& test) { test.asEventRun(); }, kDenied},
      {"set with both null", req("window.appearance.set", R"({"theme":null,"focusMode":null})"), nullptr, kBadParams},
      {"set with neither", req("window.appearance.set", "{}"), nullptr, kBadParams},
      {"set an unknown theme", req("window.appearance.set", R"({"theme":"blue"})"), nullptr, kBadParams},
      {"set another key", req("window.appearance.set", R"({"theme":"dark","font":1})"), nullptr, kBadParams},
      {"the theme file cannot be written", req("window.appearance.set", R"({"theme":"dark"})"),
       [](FakeServices& fakes, TestContext&) { fakes.shell.themeWrites = false; }, kInternal,
       [](FakeServices& fakes) { EXPECT_FALSE(fakes.shell.dark); }},
      {"setting the current values again", req("window.appearance.set", R"({"theme":"light","focusMode":false})"),
       [](FakeServices& fakes, TestContext&) { fakes.shell.themeWrites = false; }, appearance(false, false)},
      {"toggle the theme", req("window.appearance.toggle", R"({"target":"theme"})"), nullptr, appearance(true, false)},
      {"toggle the theme twice", req("window.appearance.toggle", R"({"target":0})"),
       [](FakeServices& fakes, TestContext& test) {
         // The first toggle is sent from the arrange step on the same fakes, so the row's own
         // request is the second one. The theme goes from light to dark here and back to light in
         // the row, which proves that toggle reads the current state.
         EXPECT_EQ(dispatchText(fakes, test, req("window.appearance.toggle", R"({"target":"theme"})")),
                   appearance(true, false));
       },
       appearance(false, false)},
      {"toggle focus mode", req("window.appearance.toggle", R"({"target":"focusMode"})"), nullptr,
       appearance(false, true)},
      {"toggle without a target", req("window.appearance.toggle", "{}"), nullptr, kBadParams},
      {"find", req("reading.find"), pageActive, ok("true"),
       [](FakeServices& fakes) {
         // A successful find shows the bar and also binds it to the tab and the plug-in; the relay
         // functions depend on that binding.
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"showFindBar"});
         EXPECT_EQ(fakes.core.find.findTab, kSourceTab);
         EXPECT_EQ(fakes.core.find.owner.view(), "example.plugin");
       }},
      {"find for a plug-in id of 96 bytes", req("reading.find"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // Static, so the id's bytes still exist when the request is dispatched after this lambda
         // has returned. An id of this length is refused with false before the bar is shown.
         static const std::string longId(96, 'p');
         test.context.pluginId = longId;
         test.context.grantedMask = permissionOf("reading.find");
       },
       ok("false"), shellCalls({})},
      {"find while the page loads", req("reading.find"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // A loading page makes find answer false, while zoom answers null in the same state.
         fakes.core.tab(kSourceTab)->loading = true;
       },
       ok("false")},
      {"the find bar cannot be shown", req("reading.find"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.shell.findBarShows = false;
       },
       ok("false"),
       [](FakeServices& fakes) {
         // A bar that fails to show must leave no binding behind, or later find text would be
         // relayed for a bar that is not there.
         EXPECT_TRUE(fakes.core.find.owner.empty());
         EXPECT_EQ(fakes.core.find.findTab, 0u);
       }},
      {"find with params", req("reading.find", R"({"text":"a"})"), pageActive, kBadParams},
      {"increase at 95", req("reading.zoom", R"({"action":"increase"})"), siteTabs(95), ok("100"),
       zoomed(100, 100, 100, {})},
      {"decrease at 67", req("reading.zoom", R"({"action":"decrease"})"), siteTabs(67), ok("50"),
       zoomed(50, 50, 100, {{site, 50}})},
      {"decrease at 105", req("reading.zoom", R"({"action":1})"), siteTabs(105), ok("100"), zoomed(100, 100, 100, {})},
      {"decrease at 40", req("reading.zoom", R"({"action":"decrease"})"), siteTabs(40), ok("50"),
       zoomed(50, 50, 100, {{site, 50}})},
      {"decrease at 50", req("reading.zoom", R"({"action":"decrease"})"), siteTabs(50), ok("50"),
       zoomed(50, 50, 100, {{site, 50}})},
      {"increase at 300", req("reading.zoom", R"({"action":"increase"})"), siteTabs(300), ok("300"),
       zoomed(300, 300, 100, {{site, 300}})},
      {"increase at 110", req("reading.zoom", R"({"action":"2"})"), siteTabs(110), ok("100"),
       [=](FakeServices& fakes) {
         // The action is "2", which takes 110 back to 100. The profile is still told about 100,
         // and that call is what leaves the site without a stored row.
         EXPECT_EQ(fakes.profile.calls, std::vector<std::string>{"setZoomForOrigin " + site + " 100"});
       }},
      {"a page with a user name zooms only its own tab", req("reading.zoom", R"({"action":"increase"})"),
       siteTabs(100, "http://u:p@127.0.0.1:8080/"), ok("110"),
       [](FakeServices& fakes) {
         // An address with user details has no site key, as the SiteKeys test shows. The zoom of
         // 110 therefore stays in this tab, the neighbour keeps 100, and the profile is not
         // called.
         zoomed(110, 100, 100, {})(fakes);
         EXPECT_TRUE(fakes.profile.calls.empty());
       }},
      {"a private window zooms only its own tab", req("reading.zoom", R"({"action":"increase"})"),
       [](FakeServices& fakes, TestContext& test) {
         siteTabs(100)(fakes, test);
         // Set after siteTabs, so the tabs and addresses are the same as in the site-wide rows and
         // only the private window can explain why tab 3 stays at 100.
         fakes.shell.privateWindow = true;
       },
       ok("110"), zoomed(110, 100, 100, {})},
      {"an internal page zooms only itself", req("reading.zoom", R"({"action":"increase"})"),
       [](FakeServices& fakes, TestContext& test) {
         siteTabs(100)(fakes, test);
         // The address would give a site key, so the internal page flag alone must stop the zoom
         // from spreading and being stored.
         fakes.core.tab(kSourceTab)->internalPage = true;
       },
       ok("110"), zoomed(110, 100, 100, {})},
      {"a failed store changes nothing", req("reading.zoom", R"({"action":"increase"})"),
       [](FakeServices& fakes, TestContext& test) {
         siteTabs(100)(fakes, test);
         // When the store fails, all three views must still read 100, so a site never shows a zoom
         // that was not saved.
         fakes.profile.zoomStores = false;
       },
       ok("null"), zoomed(100, 100, 100, {})},
      {"zoom while the page loads", req("reading.zoom", R"({"action":"increase"})"),
       [](FakeServices& fakes, TestContext& test) {
         siteTabs(100)(fakes, test);
         fakes.core.tab(kSourceTab)->loading = true;
       },
       ok("null"), zoomed(100, 100, 100, {})},
      {"zoom with a bad action", req("reading.zoom", R"({"action":"grow"})"), siteTabs(100), kBadParams},
      {"zoom without an action", req("reading.zoom", "{}"), siteTabs(100), kBadParams},
  };
  // Side states where a method may be called from: reading the appearance is open to any side,
  // while the methods that act on the window or page need a run started by the user.
  for (const auto& [method, params, side] :
       std::vector<std::tuple<const char*, const char*, Side>>{{"window.toggleFullscreen", "", Side::UserInitiated},
                                                             {"window.appearance.get", "", Side::Any},
                                                             {"window.appearance.toggle", R"({"target":"theme"})",
                                                              Side::UserInitiated},
                                                             {"reading.find", "", Side::UserInitiated},
                                                             {"reading.zoom", R"({"action":"reset"})",
                                                              Side::UserInitiated}}) {
    for (Row& row : gateRows(method, params, side)) rows.push_back(std::move(row));
  }
  for (Row& row : gateRows("window.appearance.set", R"({"theme":"dark"})", Side::Any)) rows.push_back(std::move(row));
  // Both the caller and the params are wrong here. The expected denial fixes the order of the
  // checks: the caller is judged before the params, so an event run learns nothing about them.
  rows.push_back({"zoom with bad params from an event run", req("reading.zoom", "{}"),
                  [](FakeServices&, TestContext& test) { test.asEventRun(); }, kDenied});
  runRows(rows);
}

// Follows the owner through two cycles: full screen ended through the plug-in, then full screen
// left by the user. Only the recorded owner can end it, so the call for "other.plugin" must do
// nothing.
TEST(PluginApiWindowFindZoom, FullScreenOwnerEnds) {
  FakeServices fakes;
  TestContext test;
  webPageActive(fakes, test);
  // The 1 passed in is the navigation the tab must still be at; the returned 1 means that full
  // screen is now on.
  ASSERT_EQ(toggleFullscreenForPlugin(fakes.services, kSourceTab, 1, "example.plugin"), 1);
  endFullScreenOwner(fakes.services, "other.plugin");
  EXPECT_FALSE(fakes.shell.called("leaveFullScreen"));
  endFullScreenOwner(fakes.services, "example.plugin");
  EXPECT_TRUE(fakes.shell.called("leaveFullScreen"));
  EXPECT_TRUE(fakes.tools.fullScreenOwner.empty());
  // Leaving by Esc or the exit button clears the owner, so revoking later leaves nothing.
  ASSERT_EQ(toggleFullscreenForPlugin(fakes.services, kSourceTab, 1, "example.plugin"), 1);
  onFullScreenLeft(fakes.tools);
  // The list still holds both toggles and the first leaveFullScreen. Without clearing it, the
  // empty check below could not show that the last call did nothing.
  fakes.shell.calls.clear();
  endFullScreenOwner(fakes.services, "example.plugin");
  EXPECT_TRUE(fakes.shell.calls.empty());
}

// Text and results are relayed only while a find tab is bound and that tab is active. The test
// goes through each way this can fail: not bound yet, a result from another tab, another tab in
// front, and the bar closed.
TEST(PluginApiWindowFindZoom, FindRelays) {
  FakeServices fakes;
  TestContext test;
  webPageActive(fakes, test);
  relayFindText(fakes.services, "fixture", false);
  EXPECT_TRUE(fakes.shell.calls.empty()) << "no find tab bound yet";
  ASSERT_TRUE(openFindForTab(fakes.services, kSourceTab, "example.plugin"));
  // Drops the showFindBar call made by opening, so the list below holds relayed calls only.
  fakes.shell.calls.clear();
  relayFindText(fakes.services, "fixture", true);
  relayFindResult(fakes.services, kSourceTab, "fixture", 3);
  // Tab 3 is not the find tab, so its count of 4 is dropped. That is why four relays produce only
  // three shell calls. The empty text that follows hides the results instead of searching for
  // nothing.
  relayFindResult(fakes.services, 3, "fixture", 4);
  relayFindText(fakes.services, "", false);
  EXPECT_EQ(fakes.shell.calls, (std::vector<std::string>{"findInPage 20 fixture backwards",
                                                          "setFindMatchCount fixture 3", "hideFindResults 20"}));
  fakes.shell.calls.clear();
  fakes.core.addInternalTab(5);
  // The binding to the source tab is still in place here, so the silence that follows comes only
  // from another tab being active.
  fakes.core.activate(5);
  relayFindResult(fakes.services, kSourceTab, "fixture", 3);
  relayFindText(fakes.services, "fixture", false);
  EXPECT_TRUE(fakes.shell.calls.empty()) << "the find tab is no longer active";
  fakes.core.find = {};  // the core closed the bar
  // Makes the source tab active again, so that the cleared binding is the only reason left for the
  // relays to do nothing.
  fakes.core.activate(kSourceTab);
  relayFindResult(fakes.services, kSourceTab, "fixture", 3);
  relayFindText(fakes.services, "fixture", false);
  EXPECT_TRUE(fakes.shell.calls.empty());
}

// A site key is the scheme, host and port, cut at the first slash, question mark or hash after the
// host. Letter case is kept as given. Addresses with user details and schemes other than http and
// https have no key, so a zoom on them cannot be shared with other tabs.
TEST(PluginApiWindowFindZoom, SiteKeys) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"http://127.0.0.1:8080/a/b?c#d", "http://127.0.0.1:8080"},
      {"HTTPS://Example.COM?q", "HTTPS://Example.COM"},
      {"https://example.com#x", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"http://u:p@127.0.0.1/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"vell://plugin/x", std::nullopt},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(siteKeyOf(address), key) << address;
}

}  // namespace
}  // namespace vell
