// The method table's four columns for all 146 methods, checked against a
// second listing typed out independently below, and the dispatcher's
// column checks (bridge, liveness, permission, params) run for every method.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/permission.h"
#include "common/rpc_method.h"
#include "tests/pluginapi/fake_services.h"

namespace vell {
namespace {

using testing::dispatchText;
using testing::errorReply;
using testing::FakeServices;
using testing::TestContext;

// Holds a hand-typed copy of the RPC method table and uses it in two ways: one test compares it
// with the real table row by row, and the others turn its rows into JSON-RPC requests and compare
// the dispatcher's reply text. The order of the dispatcher's checks is pinned by breaking several
// at once and seeing which error wins: -32601 for the page bridge, then -32002 for a dead run,
// -32001 for a missing permission and -32602 for params. -32007 is left for a method without a
// case or without its services. Tests share constants alone; fakes and contexts are built inside
// the loops.
constexpr bool kAllowed = true;
constexpr bool kRefused = false;
// These names are plain bools like the two above, so a row with its last two columns exchanged
// still compiles. Writing {kObject, kRefused} for {kRefused, kObject} would say that the bridge is
// allowed and params are not; the comparison with the real table is what notices.
constexpr bool kObject = true;
constexpr bool kNone = false;

// Besides its fields a row carries its position: the index in kListing is cast to RpcMethod, so a
// new row has to go where the enum has its method, not at the end or beside its family.
struct Listed {
  // A C string, so comparisons wrap it in std::string_view or std::string; == between two such
  // pointers would compare addresses instead of text.
  const char* name;
  const char* permission;  // dotted name, "" for none
  // Position of the permission in PermissionMask, 0 to 41 in this listing. It decides whether the
  // permission text is read at all, and it has to be tested for a negative value before a shift,
  // since shifting by -1 is undefined.
  int bit;                 // -1 for none
  // Whether a call from a plug-in's page gets past the first check. With false the page is
  // answered -32601, whatever its permissions.
  bool bridgeAllowed;
  // True stands for ParamsKind::Object, where the dispatcher leaves judging the params to the
  // method's own case. It doesn't promise that the method has parameters: the names in
  // kObjectWithoutParams are marked true as well.
  bool takesParams;
};

// In the table's fixed order.
constexpr Listed kListing[] = {
    {"host.getInfo", "", -1, kRefused, kNone},
    {"browser.openDefaultApps", "browser.defaultApp", 28, kRefused, kNone},
    {"tabs.getActive", "tabs.read", 0, kRefused, kNone},
    {"lua.scripts.list", "lua.scripts.manage", 1, kRefused, kNone},
    {"lua.scripts.install", "lua.scripts.manage", 1, kRefused, kObject},
    {"lua.scripts.setEnabled", "lua.scripts.manage", 1, kRefused, kObject},
    {"lua.scripts.remove", "lua.scripts.manage", 1, kRefused, kObject},
    {"lua.scripts.lastError", "lua.scripts.manage", 1, kRefused, kObject},
    {"lua.scripts.getSource", "lua.scripts.manage", 1, kRefused, kObject},
    {"lua.scripts.update", "lua.scripts.manage", 1, kRefused, kObject},
    {"lua.scripts.reloadActive", "lua.scripts.manage", 1, kRefused, kObject},
    {"settings.read", "", -1, kRefused, kNone},
    {"settings.write", "", -1, kRefused, kObject},
    {"devtools.open", "page.inspect", 2, kRefused, kObject},
    {"devtools.toggle", "page.inspect", 2, kRefused, kObject},
    {"devtools.hardReload", "page.inspect", 2, kRefused, kObject},
    {"devtools.viewport", "page.inspect", 2, kRefused, kObject},
    {"pageSource.open", "page.source", 23, kRefused, kNone},
    {"pageSource.status", "page.source", 23, kAllowed, kNone},
    {"pageSource.read", "page.source", 23, kAllowed, kObject},
    {"network.capture.open", "network.capture", 41, kRefused, kNone},
    {"network.capture.list", "network.capture", 41, kAllowed, kObject},
    {"network.capture.control", "network.capture", 41, kAllowed, kObject},
    {"page.saveHtml", "page.save", 26, kRefused, kObject},
    {"popups.open", "popups.manage", 24, kRefused, kNone},
    {"popups.status", "popups.manage", 24, kAllowed, kNone},
    {"popups.setRule", "popups.manage", 24, kAllowed, kObject},
    {"popups.openBlocked", "popups.manage", 24, kAllowed, kObject},
    {"siteSettings.current", "popups.manage", 24, kAllowed, kObject},
    {"siteSettings.openTool", "popups.manage", 24, kAllowed, kObject},
    {"siteSettings.setFiltering", "popups.manage", 24, kAllowed, kObject},
    {"media.list", "media.control", 40, kAllowed, kObject},
    {"media.control", "media.control", 40, kAllowed, kObject},
    {"siteSettings.autoplay.get", "siteSettings.autoplay", 19, kAllowed, kNone},
    {"siteSettings.autoplay.set", "siteSettings.autoplay", 19, kAllowed, kObject},
    {"siteSettings.notifications.get", "siteSettings.notifications", 39, kAllowed, kObject},
    {"siteSettings.notifications.set", "siteSettings.notifications", 39, kAllowed, kObject},
    {"siteSettings.sound.get", "siteSettings.sound", 20, kAllowed, kNone},
    {"siteSettings.sound.set", "siteSettings.sound", 20, kAllowed, kObject},
    {"siteSettings.sound.toggle", "siteSettings.sound", 20, kRefused, kNone},
    {"siteSettings.zoom.get", "siteSettings.zoom", 34, kAllowed, kObject},
    {"siteSettings.zoom.set", "siteSettings.zoom", 34, kAllowed, kObject},
    {"ui.openPage", "", -1, kRefused, kNone},
    {"ui.settings.list", "ui.settings", 38, kAllowed, kObject},
    {"ui.settings.open", "ui.settings", 38, kAllowed, kObject},
    {"history.list", "history.manage", 3, kAllowed, kObject},
    {"history.sites", "history.manage", 3, kAllowed, kObject},
    {"history.remove", "history.manage", 3, kAllowed, kObject},
    {"history.removeMany", "history.manage", 3, kAllowed, kObject},
    {"history.clear", "history.manage", 3, kAllowed, kNone},
    {"history.clearRange", "history.manage", 3, kAllowed, kObject},
    {"network.filter.status", "network.filter", 4, kAllowed, kNone},
    {"network.filter.setSite", "network.filter", 4, kAllowed, kObject},
    {"bookmarks.list", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.folders", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.move", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.save", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.saveActive", "bookmarks.manage", 5, kRefused, kNone},
    {"bookmarks.bar.toggle", "bookmarks.manage", 5, kRefused, kNone},
    {"bookmarks.saveLink", "bookmarks.manage", 5, kRefused, kNone},
    {"bookmarks.update", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.remove", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.removeMany", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.openMany", "bookmarks.manage", 5, kAllowed, kObject},
    {"bookmarks.importHtml", "bookmarks.transfer", 22, kAllowed, kNone},
    {"bookmarks.exportHtml", "bookmarks.transfer", 22, kAllowed, kNone},
    {"downloads.list", "downloads.manage", 6, kAllowed, kObject},
    {"downloads.cancel", "downloads.manage", 6, kAllowed, kObject},
    {"downloads.remove", "downloads.manage", 6, kAllowed, kObject},
    {"downloads.clearCompleted", "downloads.manage", 6, kAllowed, kNone},
    {"downloads.reveal", "downloads.manage", 6, kAllowed, kObject},
    {"downloads.open", "downloads.open", 36, kAllowed, kObject},
    {"downloads.retry", "downloads.manage", 6, kAllowed, kObject},
    {"downloads.preferences.get", "downloads.preferences", 35, kAllowed, kObject},
    {"downloads.preferences.setPrompt", "downloads.preferences", 35, kAllowed, kObject},
    {"downloads.preferences.chooseFolder", "downloads.preferences", 35, kAllowed, kObject},
    {"downloads.preferences.resetFolder", "downloads.preferences", 35, kAllowed, kObject},
    {"siteData.open", "siteData.read", 7, kRefused, kNone},
    {"siteData.status", "siteData.read", 7, kAllowed, kNone},
    {"siteData.list", "siteData.read", 7, kAllowed, kObject},
    {"siteData.storagePage", "siteData.read", 7, kAllowed, kObject},
    {"siteData.catalog", "siteData.read", 7, kAllowed, kObject},
    {"siteData.database", "siteData.read", 7, kAllowed, kObject},
    {"siteData.databaseRecords", "siteData.records", 31, kAllowed, kObject},
    {"siteData.clearObjectStore", "siteData.databaseWrite", 32, kAllowed, kObject},
    {"siteData.removeRecord", "siteData.databaseWrite", 32, kAllowed, kObject},
    {"siteData.value", "siteData.read", 7, kAllowed, kObject},
    {"siteData.cookieDetails", "siteData.cookieDetails", 18, kAllowed, kObject},
    {"siteData.cookieValue", "siteData.cookieDetails", 18, kAllowed, kObject},
    {"siteData.cookiePage", "siteData.cookieDetails", 18, kAllowed, kObject},
    {"siteData.clearCookies", "siteData.cookieClear", 37, kAllowed, kObject},
    {"siteData.removeCookie", "siteData.cookieClear", 37, kAllowed, kObject},
    {"siteData.refresh", "siteData.read", 7, kAllowed, kNone},
    {"siteData.openInspector", "siteData.read", 7, kAllowed, kNone},
    {"siteData.update", "siteData.write", 17, kAllowed, kObject},
    {"siteData.create", "siteData.write", 17, kAllowed, kObject},
    {"siteData.clear", "siteData.write", 17, kAllowed, kObject},
    {"siteData.cacheRemove", "siteData.cacheWrite", 30, kAllowed, kObject},
    {"reading.find", "page.reading", 8, kRefused, kNone},
    {"reading.zoom", "page.reading", 8, kRefused, kObject},
    {"reading.open", "page.reader", 29, kRefused, kNone},
    {"reading.article", "page.reader", 29, kAllowed, kNone},
    {"reading.read", "page.reader", 29, kAllowed, kObject},
    {"reading.returnToPage", "page.reader", 29, kAllowed, kNone},
    {"window.toggleFullscreen", "window.fullscreen", 25, kRefused, kObject},
    {"window.appearance.get", "window.appearance", 33, kAllowed, kObject},
    {"window.appearance.set", "window.appearance", 33, kAllowed, kObject},
    {"window.appearance.toggle", "window.appearance", 33, kRefused, kObject},
    {"tabs.closed.list", "tabs.closed.manage", 9, kAllowed, kNone},
    {"tabs.closed.reopen", "tabs.closed.manage", 9, kAllowed, kObject},
    {"tabs.closed.clear", "tabs.closed.manage", 9, kAllowed, kNone},
    {"tabs.session.status", "tabs.session.manage", 21, kAllowed, kNone},
    {"tabs.session.setPreferences", "tabs.session.manage", 21, kAllowed, kObject},
    {"tabs.session.restore", "tabs.session.manage", 21, kAllowed, kNone},
    {"tabs.session.forget", "tabs.session.manage", 21, kAllowed, kNone},
    {"tabs.togglePinned", "tabs.organize", 13, kRefused, kNone},
    {"tabs.toggleMuted", "tabs.organize", 13, kRefused, kNone},
    {"tabs.setSelectionMuted", "tabs.organize", 13, kRefused, kObject},
    {"tabs.duplicate", "tabs.manage", 15, kRefused, kNone},
    {"tabs.openSearch", "tabs.manage", 15, kRefused, kNone},
    {"tabs.activatePosition", "tabs.manage", 15, kRefused, kObject},
    {"tabs.copyAddress", "tabs.manage", 15, kRefused, kNone},
    {"tabs.openLink", "tabs.manage", 15, kRefused, kNone},
    {"tabs.copyLink", "tabs.manage", 15, kRefused, kNone},
    {"tabs.closeGroup", "tabs.manage", 15, kRefused, kObject},
    {"tabs.reorder", "tabs.organize", 13, kRefused, kObject},
    {"tabs.groups.open", "tabs.groups", 27, kRefused, kObject},
    {"tabs.groups.create", "tabs.groups", 27, kRefused, kObject},
    {"tabs.groups.removeTab", "tabs.groups", 27, kRefused, kObject},
    {"tabs.groups.list", "tabs.groups", 27, kAllowed, kObject},
    {"tabs.groups.assign", "tabs.groups", 27, kAllowed, kObject},
    {"tabs.groups.applySelection", "tabs.groups", 27, kRefused, kObject},
    {"tabs.groups.update", "tabs.groups", 27, kAllowed, kObject},
    {"tabs.groups.dissolve", "tabs.groups", 27, kAllowed, kObject},
    {"privacy.clear", "privacy.clear", 10, kAllowed, kObject},
    {"privacy.status", "privacy.clear", 10, kAllowed, kNone},
    {"privacy.openPrivateWindow", "privacy.privateWindow", 14, kRefused, kNone},
    {"search.getConfig", "search.manage", 16, kAllowed, kNone},
    {"search.setConfig", "search.manage", 16, kAllowed, kObject},
    {"taskManager.snapshot", "taskManager.manage", 11, kAllowed, kObject},
    {"taskManager.focus", "taskManager.manage", 11, kAllowed, kObject},
    {"taskManager.discard", "taskManager.manage", 11, kAllowed, kObject},
    {"ui.menu.add", "ui.commands", 12, kAllowed, kObject},
    {"ui.menu.remove", "ui.commands", 12, kAllowed, kObject},
    {"ui.shortcuts.register", "ui.commands", 12, kAllowed, kObject},
    {"ui.shortcuts.unregister", "ui.commands", 12, kAllowed, kObject},
};
// Catches a row lost or doubled while typing at compile time. Agreement with the real table's size
// is a separate matter, tested at run time, so a new method needs its row here and a new number.
static_assert(std::size(kListing) == 146);

// The methods marked object that take no parameters all the same: their
// cases test, after their gates, that "params" is absent or empty.
const std::set<std::string> kObjectWithoutParams = {
    "devtools.toggle",           "devtools.hardReload",
    "page.saveHtml",             "siteSettings.current",
    "siteSettings.notifications.get", "downloads.preferences.get",
    "downloads.preferences.chooseFolder", "downloads.preferences.resetFolder",
    "window.toggleFullscreen",   "window.appearance.get",
    "tabs.reorder",              "tabs.groups.open",
    "tabs.groups.create",        "tabs.groups.removeTab",
    "tabs.groups.list"};

// Builds the request text by plain joining, without escaping. paramsMember is raw JSON with its
// own leading comma: ,"params":7 for host.getInfo gives
// {"jsonrpc":"2.0","id":"q","method":"host.getInfo","params":7}, and an empty string leaves the
// member out. The fixed id "q" is what the expected replies repeat.
std::string request(const Listed& method, std::string_view paramsMember) {
  return std::string(R"({"jsonrpc":"2.0","id":"q","method":")") + method.name + "\"" + std::string(paramsMember) + "}";
}

// Compares row i with the method whose enum value is i, so a wrong order fails here just as a
// wrong column does.
TEST(PluginApiMethodColumns, TableMatchesTheListing) {
  // Has to be an ASSERT: the loop runs to kRpcMethodCount while indexing kListing, and a table
  // longer than the listing would be read past the listing's end.
  ASSERT_EQ(kRpcMethodCount, std::size(kListing));
  for (std::size_t i = 0; i < kRpcMethodCount; ++i) {
    const Listed& listed = kListing[i];
    const RpcMethodInfo& info = rpcMethodInfo(static_cast<RpcMethod>(i));
    // Adds the method's name to the failures of this pass of the loop; without it a failed bool
    // comparison wouldn't tell which row is wrong.
    SCOPED_TRACE(listed.name);
    EXPECT_EQ(info.name, listed.name);
    // The way back from name to enum value. Together with the line above it shows that the name
    // leads to this very row and not to another one with similar text.
    EXPECT_EQ(lookupMethod(listed.name), static_cast<RpcMethod>(i));
    if (listed.bit < 0) {
      // A method open to all must have no permission at all, not one with value 0: bit 0 is a real
      // permission, tabs.read.
      EXPECT_FALSE(methodPermission(static_cast<RpcMethod>(i)).has_value());
    } else {
      // Stops before the optional is dereferenced below. ASSERT leaves the whole test, so the rows
      // after a failing one aren't compared in that run.
      ASSERT_TRUE(methodPermission(static_cast<RpcMethod>(i)).has_value());
      EXPECT_EQ(static_cast<int>(*methodPermission(static_cast<RpcMethod>(i))), listed.bit);
      // Ties the dotted name to the same number, so name and bit can't drift apart. For
      // downloads.open the listing has bit 36, while its neighbour downloads.reveal has
      // downloads.manage at bit 6.
      EXPECT_EQ(lookupPermissionName(listed.permission), static_cast<Permission>(listed.bit));
    }
    EXPECT_EQ(info.pageBridgeAllowed, listed.bridgeAllowed);
    // Any kind other than Object counts as taking no params.
    EXPECT_EQ(info.params == ParamsKind::Object, listed.takesParams);
  }
}

// Sends params that would be refused too, so the expected reply can appear only if the liveness
// check comes before the params check.
TEST(PluginApiMethodColumns, DeadRunIsCancelledBeforePermissionAndParams) {
  for (const Listed& method : kListing) {
    FakeServices fakes;
    TestContext test;
    test.live = false;
    // The number 7 is not an object and so is wrong for both kinds of row; a reply of -32602 here
    // would mean that the params were looked at first.
    EXPECT_EQ(dispatchText(fakes, test, request(method, R"(,"params":7)")), errorReply(R"("q")", -32002, "CANCELLED"))
        << method.name;
  }
}

// Breaks the bridge rule and liveness together, so the reply tells which of the two was examined
// first.
TEST(PluginApiMethodColumns, PageBridgeColumnComesBeforeLivenessAndPermission) {
  for (const Listed& method : kListing) {
    FakeServices fakes;
    TestContext test;
    test.asPageBridge(7);
    test.live = false;
    // For pageSource.open, which the bridge refuses, the page must get -32601 although the run is
    // dead as well. For pageSource.status, which it allows, the call moves on to the liveness
    // check and gets -32002.
    const std::string expected = method.bridgeAllowed ? errorReply(R"("q")", -32002, "CANCELLED")
                                                      : errorReply(R"("q")", -32601, "METHOD_NOT_FOUND");
    EXPECT_EQ(dispatchText(fakes, test, request(method, "")), expected) << method.name;
  }
}

TEST(PluginApiMethodColumns, PermissionColumnComesBeforeParams) {
  for (const Listed& method : kListing) {
    // A method without a permission has nothing to withhold, and the shift below can't take -1.
    if (method.bit < 0) continue;
    FakeServices fakes;
    TestContext test;
    // Grants everything but the one bit, which shows that no other permission stands in for it:
    // downloads.open is denied without bit 36 even though bit 6, downloads.manage, is still set.
    // PermissionMask{1} makes the shift happen in the mask's own type; a 32-bit int couldn't hold
    // bit 41.
    test.context.grantedMask = kAllPermissionsMask & ~(PermissionMask{1} << method.bit);
    // The malformed params would give -32602 if they were examined before the mask.
    EXPECT_EQ(dispatchText(fakes, test, request(method, R"(,"params":7)")),
              errorReply(R"("q")", -32001, "PERMISSION_DENIED"))
        << method.name;
    // Bits above the 42 permissions grant nothing.
    test.context.grantedMask = ~kAllPermissionsMask;
    EXPECT_EQ(dispatchText(fakes, test, request(method, "")), errorReply(R"("q")", -32001, "PERMISSION_DENIED"))
        << method.name;
  }
}

// Meets the gates of a method that takes no parameters: the calling page's
// tab active for a method the bridge allows, a user's command otherwise,
// with a dropped tab for tabs.reorder.
struct GatesMet {
  // Declared as members so that services, context and the tab move live equally long, for the
  // whole of one request.
  FakeServices fakes;
  TestContext test;
  // The context receives the addresses of this field and of moveApplied. A copy of a GatesMet
  // would therefore still point into the object it was copied from, so build it in place, as the
  // test below does.
  TabMove move{};
  std::uint8_t moveApplied = 0;

  // The bridge column picks the caller. A row that allows the bridge is called as a page; other
  // rows keep the caller that TestContext starts with.
  explicit GatesMet(const Listed& method) {
    test.context.grantedMask = kAllPermissionsMask;
    if (method.bridgeAllowed) {
      test.asPageBridge(3);
      // Must be the same tab number as the one given to asPageBridge, or the calling page wouldn't
      // be the active tab.
      fakes.core.activeInternalTab = 3;
    }
    // The one method that needs a drop to work on. Without the move its case would stop at that
    // gate and never show how it treats params.
    if (std::string_view(method.name) == "tabs.reorder") {
      move.draggedTabId = 1;
      test.context.tabMove = &move;
      test.context.tabMoveApplied = &moveApplied;
    }
  }
};

// Methods marked none refuse any params but an absent or empty object in
// the dispatcher; the methods marked object that take no parameters do the
// same in their own case, once their gates are met.
TEST(PluginApiMethodColumns, ParamsColumn) {
  // Counts the names of kObjectWithoutParams that were really met, for the comparison after the
  // loop.
  std::size_t objectsWithoutParams = 0;
  for (const Listed& method : kListing) {
    FakeServices fakes;
    TestContext test;
    test.context.grantedMask = kAllPermissionsMask;
    // A non-empty object is the mildest wrong value for a method marked none. The reply is judged
    // just for those rows.
    const std::string reply = dispatchText(fakes, test, request(method, R"(,"params":{"x":1})"));
    if (!method.takesParams) {
      EXPECT_EQ(reply, errorReply(R"("q")", -32602, "INVALID_PARAMS")) << method.name;
      // null is not the same as an absent member, and an empty array is not an empty object, so
      // both are refused as well.
      EXPECT_EQ(dispatchText(fakes, test, request(method, R"(,"params":null)")),
                errorReply(R"("q")", -32602, "INVALID_PARAMS")) << method.name;
      EXPECT_EQ(dispatchText(fakes, test, request(method, R"(,"params":[])")),
                errorReply(R"("q")", -32602, "INVALID_PARAMS")) << method.name;
      continue;
    }
    // Methods with real parameters differ in what they accept, so they are left out here.
    if (!kObjectWithoutParams.count(method.name)) continue;
    objectsWithoutParams += 1;
    for (const char* params : {R"(,"params":{"x":1})", R"(,"params":7)", R"(,"params":[])"}) {
      // Built again for each params value, so that nothing a request did to the fakes or to the
      // move reaches the next one.
      GatesMet gates(method);
      EXPECT_EQ(dispatchText(gates.fakes, gates.test, request(method, params)),
                errorReply(R"("q")", -32602, "INVALID_PARAMS"))
          << method.name << params;
    }
    // The two forms that mean "no parameters". Both must get through the gates and the method's
    // own params test.
    for (const char* params : {"", R"(,"params":{})"}) {
      GatesMet gates(method);
      const std::string answered = dispatchText(gates.fakes, gates.test, request(method, params));
      // Results differ from method to method, so the test asks just that the reply has no "error"
      // key, and prints the reply if it has one.
      EXPECT_EQ(answered.find("\"error\""), std::string::npos) << method.name << params << "\n" << answered;
    }
  }
  // A misspelt name in the set, or one whose row is marked none, would be passed over silently by
  // the loop; the count, 15 names at present, exposes it.
  EXPECT_EQ(objectsWithoutParams, kObjectWithoutParams.size());
}

// Every method answers with its own case, from either side and with or
// without parameters: no method reaches the dispatcher's NOT_SUPPORTED.
TEST(PluginApiMethodColumns, BuiltMethodsNeverAnswerNotSupported) {
  const std::string notSupported = errorReply(R"("q")", -32007, "NOT_SUPPORTED");
  for (const Listed& method : kListing) {
    for (const bool bridge : {false, true}) {
      // A refused method ends at the bridge check with -32601, which would pass this test without
      // showing anything about its case.
      if (bridge && !method.bridgeAllowed) continue;
      for (const char* params : {"", R"(,"params":{})", R"(,"params":{"id":"t-1"})"}) {
        FakeServices fakes;
        TestContext test;
        test.context.grantedMask = kAllPermissionsMask;
        if (bridge) test.asPageBridge(3);
        // Any other reply will do, including an error about params or an unmet gate, since such an
        // error already comes from a check or case and not from the fallback.
        EXPECT_NE(dispatchText(fakes, test, request(method, params)), notSupported) << method.name << params;
      }
    }
  }
}

// Every method of the table has its case: called from its own side with
// nothing but its own permission, none is left to the dispatcher's fallback.
TEST(PluginApiMethodColumns, EveryMethodOfTheTableHasItsCase) {
  const std::string notSupported = errorReply(R"("q")", -32007, "NOT_SUPPORTED");
  for (const Listed& method : kListing) {
    FakeServices fakes;
    TestContext test;
    // host.getInfo runs with an empty mask, downloads.open with nothing but 1 << 36. A case that
    // was reachable only with some further permission would show up here.
    test.context.grantedMask = method.bit < 0 ? 0 : PermissionMask{1} << method.bit;
    if (method.bridgeAllowed) test.asPageBridge(3);
    // Both requests use the same fakes and context, so the second one meets whatever the first has
    // left behind.
    for (const char* params : {"", R"(,"params":{})"}) {
      EXPECT_NE(dispatchText(fakes, test, request(method, params)), notSupported) << method.name << params;
    }
  }
}

// Site settings, media, the network filter, tabs (but the active tab's
// details), history, bookmarks and downloads need the browsing neighbours:
// while those are not wired, exactly these answer NOT_SUPPORTED, after the
// common checks, and no other method reaches for them.
bool needsBrowsingNeighbours(std::string_view name) {
  // Must come before the loop, where the prefix "tabs." would match it.
  if (name == "tabs.getActive") return false;
  // The closing dots and the longer "network.filter." matter: network.capture.list has to stay
  // outside, while tabs.closed.list and tabs.groups.list fall under "tabs.".
  for (std::string_view family : {"popups.", "siteSettings.", "media.", "network.filter.", "tabs.", "history.",
                                  "bookmarks.", "downloads."}) {
    // substr stops at the end of a shorter name, so such a name simply compares unequal and
    // nothing throws.
    if (name.substr(0, family.size()) == family) return true;
  }
  return false;
}

TEST(PluginApiMethodColumns, UnwiredBrowsingNeighboursAnswerNotSupported) {
  const std::string notSupported = errorReply(R"("q")", -32007, "NOT_SUPPORTED");
  for (const Listed& method : kListing) {
    for (const char* params : {"", R"(,"params":{})"}) {
      FakeServices fakes;
      // All three pointers are cleared together; the test doesn't tell which family leans on which
      // of them.
      fakes.services.siteRules = nullptr;
      fakes.services.tabOps = nullptr;
      fakes.services.library = nullptr;
      TestContext test;
      test.context.grantedMask = kAllPermissionsMask;
      if (method.bridgeAllowed) test.asPageBridge(3);
      const std::string answered = dispatchText(fakes, test, request(method, params));
      if (needsBrowsingNeighbours(method.name)) {
        // Holds without params too: history.list is marked object, yet the missing services must
        // be reported before its own case can complain about params.
        EXPECT_EQ(answered, notSupported) << method.name << params;
      } else {
        // The other direction: a method outside these families that began to use one of the three
        // services would fail here.
        EXPECT_NE(answered, notSupported) << method.name << params;
      }
    }
  }
}

}  // namespace
}  // namespace vell
