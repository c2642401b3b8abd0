// Media, tab actions and tab groups.
#include <gtest/gtest.h>

#include "tests/pluginapi/conformance.h"

namespace vell {
namespace {

using namespace vell::testing;

// Sends JSON requests for media, tab action and tab group methods to fake services, then checks
// the reply text and the calls that reached the fake tab operations. Each test builds a table of
// rows with a name, a request, an arrange step, an expected reply and an optional check, appends
// generated gate rows and passes the table to runRows. The arrange step sets both the fakes and
// the caller's context, because the same request can be allowed or denied depending on who sends
// it. Two media paging rows are taken out of their table and dispatched by a loop of their own.
void onPage(FakeServices& fakes, TestContext& test) {
  test.asPageBridge(5);
  fakes.core.activeInternalTab = 5;
}
// Runs onPage first and the extra step second, so a row can override the page defaults. The
// background tab row relies on this: it changes activeInternalTab from 5 to 4 and is then denied.
// A null step gives the plain active page.
Arrange page(std::function<void(FakeServices&, TestContext&)> more = nullptr) {
  return [more](FakeServices& fakes, TestContext& test) {
    onPage(fakes, test);
    if (more) more(fakes, test);
  };
}
// Compares the whole call list in order, so an extra call fails as surely as a missing one, and
// tabCalls({}) asserts that the request never reached the tab operations.
Verify tabCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.tabOps.calls, expected); };
}
// Adds one bit and keeps those already set, so a row can give a second permission on top of the
// one its method needs.
void grant(TestContext& test, Permission permission) { test.context.grantedMask |= permissionBit(permission); }

// Builds a row whose fixed fields match the text in kMediaRow3; a change to the navigation, origin
// or activity here must be made there too.
MediaRow mediaRow(std::uint64_t id, std::string_view title) {
  MediaRow row;
  row.id = id;
  row.navigation = 2;
  // string_view::copy writes no terminator and cuts at the given length, so the last byte of the
  // array is kept out of its reach.
  title.copy(row.title, sizeof row.title - 1);
  std::string_view("https://m.test").copy(row.origin, sizeof row.origin - 1);
  // Activity 1 is reported as "audio":true with "video":false.
  row.activity = 1;
  row.canPlayback = true;
  return row;
}

// The reply text for mediaRow(3, "Song"), compared character by character, so the key order
// matters. Fields that mediaRow leaves alone show up with their defaults, such as
// "playbackResult":"idle".
const std::string kMediaRow3 =
    R"({"id":3,"navigation":2,"title":"Song","origin":"https://m.test","audio":true,"video":false,"muted":false,)"
    R"("siteMuted":false,"paused":false,"pending":false,"canPlayback":true,"playbackResult":"idle"})";

TEST(PluginApiMedia, ConformanceTable) {
  // The number in mediaResult picks the control reply: 0 gives applied, 2 unavailable, 3 busy, and
  // the unknown 9 also ends as unavailable. An id may be a number or text, and an action a name or
  // a number. In "controlTabMedia 5 example.plugin 3 2 3" the values are the page's tab, the
  // plug-in, the media id, the navigation and the action code, so pause travels as 3.
  std::vector<Row> rows = {
      {"list with an empty object", req("media.list", "{}"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.media = {mediaRow(3, "Song")}; }),
       ok(R"({"tabs":[)" + kMediaRow3 + R"(],"next":null})"), tabCalls({"listMediaTabs 0"})},
      {"list without params", req("media.list"), page(), kBadParams},
      {"list of 14 media tabs", req("media.list", "{}"),
       page([](FakeServices& fakes, TestContext&) {
         // Fourteen rows are two more than one reply holds, which forces a second page.
         for (int i = 0; i < 14; ++i) fakes.tabOps.media.push_back(mediaRow(i + 1, "t"));
       }),
       "", [](FakeServices&) {}},
      {"list from offset 12", req("media.list", R"({"offset":"12"})"),
       page([](FakeServices& fakes, TestContext&) {
         // The same fourteen rows as above, so offset 12 leaves exactly the last two and no
         // further page.
         for (int i = 0; i < 14; ++i) fakes.tabOps.media.push_back(mediaRow(i + 1, "t"));
       }),
       "", nullptr},
      {"list from a background tab", req("media.list", "{}"),
       page([](FakeServices& fakes, TestContext&) { fakes.core.activeInternalTab = 4; }), kDenied},
      {"list in a private window", req("media.list", "{}"),
       page([](FakeServices& fakes, TestContext&) { fakes.shell.privateWindow = true; }), kDenied},
      {"pause", req("media.control", R"({"action":"pause","id":3,"navigation":2})"), page(), ok(R"("pending")"),
       tabCalls({"controlTabMedia 5 example.plugin 3 2 3"})},
      {"pause while pending", req("media.control", R"({"action":"pause","id":3,"navigation":2})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.mediaResult = 3; }), ok(R"("busy")")},
      {"mute applies", req("media.control", R"({"action":"mute","id":"3","navigation":2})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.mediaResult = 0; }), ok(R"("applied")")},
      {"an old navigation", req("media.control", R"({"action":"resume","id":3,"navigation":1})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.mediaResult = 2; }), ok(R"("unavailable")")},
      {"seek forward by number", req("media.control", R"({"action":6,"id":3,"navigation":2})"), page(),
       ok(R"("pending")"), tabCalls({"controlTabMedia 5 example.plugin 3 2 6"})},
      {"an unknown code is unavailable", req("media.control", R"({"action":0,"id":3,"navigation":2})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.mediaResult = 9; }), ok(R"("unavailable")")},
      {"stop", req("media.control", R"({"action":"stop","id":3,"navigation":2})"), page(), kBadParams},
      {"without navigation", req("media.control", R"({"action":"pause","id":3})"), page(), kBadParams},
  };
  // The params are "{}" because media.list refuses a request without params, and a gate row should
  // not depend on that refusal.
  for (Row& row : gateRows("media.list", "{}", Side::BridgeOnly)) rows.push_back(std::move(row));
  for (Row& row : gateRows("media.control", R"({"action":0,"id":1,"navigation":1})", Side::BridgeOnly)) {
    rows.push_back(std::move(row));
  }
  // The two paging rows check their shape here rather than by text.
  std::vector<Row> paging;
  // The predicate also collects what it removes. remove_if semantics call it once per row, and the
  // capture by reference means that even a copied predicate fills the same vector. An empty
  // expected text is the only mark of a paging row, so another row left without one would land
  // here too.
  std::erase_if(rows, [&](const Row& row) {
    if (!row.expected.empty()) return false;
    paging.push_back(row);
    return true;
  });
  runRows(rows);
  for (const Row& row : paging) {
    FakeServices fakes;
    TestContext test;
    // This loop does its own setup with fresh fakes for each row, so the permission that
    // media.list needs has to be granted by hand before dispatch.
    test.context.grantedMask = permissionOf("media.list");
    // Called without a null check, so a paging row must have an arrange step. Its verify step is
    // not run here.
    row.arrange(fakes, test);
    const std::string reply = dispatchText(fakes, test, row.request);
    // The row's name decides which page is expected. After a rename, the first page would be
    // checked against the numbers of the second.
    const bool first = row.name == "list of 14 media tabs";
    // The closing brace is part of the search text, so "next":12} cannot match a longer number
    // such as 120.
    EXPECT_NE(reply.find(first ? R"("next":12})" : R"("next":null})"), std::string::npos) << reply;
    std::size_t count = 0;
    // Counts rows by the text that opens each one, which works because id is the first key of a
    // media row. Searching again from at + 1 steps past the current match.
    for (std::size_t at = reply.find("{\"id\":"); at != std::string::npos; at = reply.find("{\"id\":", at + 1)) ++count;
    EXPECT_EQ(count, first ? 12u : 2u) << reply;
  }
}

TEST(PluginApiTabActions, ConformanceTable) {
  // The context stores pointers to these two, and the rows run after the arrange lambdas have
  // returned. Static storage keeps the targets alive and lets captureless verify lambdas read
  // applied.
  static TabMove move;
  static std::uint8_t applied;
  // Gives the run a pending drop of tab 4 with target 6, optionally into a group. Resetting
  // applied each time keeps one row's used drop from leaking into the next.
  const auto withDrop = [](bool intoGroup) {
    return [intoGroup](FakeServices&, TestContext& test) {
      move = TabMove{4, 6, 1, static_cast<std::uint8_t>(intoGroup ? 1 : 0)};
      applied = 0;
      test.context.tabMove = &move;
      test.context.tabMoveApplied = &applied;
    };
  };
  // Tab 4 is the command tab, which is why 4 appears in the expected calls. Rows without this step
  // show 0 instead, as in "runTabAction 0 2".
  const auto withTab = [](FakeServices&, TestContext& test) { test.context.commandTabId = 4; };
  // All four runTabAction methods turn the result number into text through the same names: 3 is
  // unmuted, 4 unavailable, 5 limitReached, 6 saveFailed, 7 duplicated, 8 copied and 9
  // clipboardBusy. The mute row therefore replies "pinned", the fake's default result, and what
  // tells it apart from pin is action code 1 instead of 0. For activatePosition, 0, 10 and -1 are
  // bad params, while a position in range with no tab, such as 5 of three, is a normal false.
  std::vector<Row> rows = {
      {"pin", req("tabs.togglePinned"), withTab, ok(R"("pinned")"), tabCalls({"runTabAction 4 0"})},
      {"pin a 25th tab", req("tabs.togglePinned"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 5; }, ok(R"("limitReached")")},
      {"pinned-tabs file not written", req("tabs.togglePinned"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 6; }, ok(R"("saveFailed")")},
      {"mute", req("tabs.toggleMuted"), withTab, ok(R"("pinned")"), tabCalls({"runTabAction 4 1"})},
      {"unmute", req("tabs.toggleMuted"), [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 3; },
       ok(R"("unmuted")")},
      {"duplicate", req("tabs.duplicate"), [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 7; },
       ok(R"("duplicated")"), tabCalls({"runTabAction 0 2"})},
      {"copy address", req("tabs.copyAddress"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 8; }, ok(R"("copied")")},
      {"clipboard held by another program", req("tabs.copyAddress"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 9; }, ok(R"("clipboardBusy")")},
      {"a run without a tab", req("tabs.duplicate"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.tabActionResult = 4; }, ok(R"("unavailable")")},
      {"mute the selection", req("tabs.setSelectionMuted", R"({"muted":true})"),
       [](FakeServices&, TestContext& test) {
         // The method's own permission is not enough here: without TabsManage the same request is
         // denied, as a later row shows.
         grant(test, Permission::TabsManage);
         test.context.selectionValue = 8;
         test.context.hasMuteSelection = 1;
         test.context.muted = 1;
       },
       ok("2"), tabCalls({"muteTabSelection 8 on"})},
      {"unmute in a run started to mute", req("tabs.setSelectionMuted", R"({"muted":false})"),
       [](FakeServices&, TestContext& test) {
         // The run was started to mute and the request asks to unmute. A request may not differ
         // from the choice its run was started with, so the answer is a denial even though the
         // permission is there.
         grant(test, Permission::TabsManage);
         test.context.hasMuteSelection = 1;
         test.context.muted = 1;
       },
       kDenied},
      {"selection without tabs.manage", req("tabs.setSelectionMuted", R"({"muted":true})"), nullptr, kDenied},
      {"a stale selection", req("tabs.setSelectionMuted", R"({"muted":true})"),
       [](FakeServices& fakes, TestContext& test) {
         // hasMuteSelection is left alone here, so there is no stored choice to compare with and
         // the request reaches the operation. Its empty answer becomes null, which callers can
         // tell from a count of zero.
         grant(test, Permission::TabsManage);
         fakes.tabOps.muteChanged = std::nullopt;
       },
       ok("null")},
      {"selection with another key", req("tabs.setSelectionMuted", R"({"muted":true,"all":true})"),
       [](FakeServices&, TestContext& test) { grant(test, Permission::TabsManage); }, kBadParams},
      {"open tab search", req("tabs.openSearch"), withTab, ok("true"), tabCalls({"openTabSearch 4"})},
      {"tab search refused", req("tabs.openSearch"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.searchOpens = false; }, ok("false")},
      {"position 3 as a string", req("tabs.activatePosition", R"({"position":"3"})"), nullptr, ok("true"),
       tabCalls({"selectTabByNumber 3"})},
      {"position 9 with three tabs", req("tabs.activatePosition", R"({"position":9})"), nullptr, ok("true")},
      {"position 5 with three tabs", req("tabs.activatePosition", R"({"position":5})"), nullptr, ok("false")},
      {"position 0", req("tabs.activatePosition", R"({"position":0})"), nullptr, kBadParams},
      {"position 10", req("tabs.activatePosition", R"({"position":10})"), nullptr, kBadParams},
      {"position -1", req("tabs.activatePosition", R"({"position":-1})"), nullptr, kBadParams},
      {"close others", req("tabs.closeGroup", R"({"scope":"others"})"), withTab, ok(R"({"closed":2,"kept":0})"),
       tabCalls({"collectOtherTabs 4"})},
      {"close below the last tab", req("tabs.closeGroup", R"({"scope":"below"})"),
       [](FakeServices& fakes, TestContext& test) {
         // Scope "below" starts from the command tab, while scope "selected" uses selectionValue
         // and ignores this field.
         test.context.commandTabId = 4;
         // Nothing to close is still a success with zero counts; only an empty optional turns the
         // reply into null.
         fakes.tabOps.closeCount = CloseCount{0, 0};
       },
       ok(R"({"closed":0,"kept":0})"), tabCalls({"collectOtherTabs 4 below"})},
      {"close scope 2 acts as selected", req("tabs.closeGroup", R"({"scope":2})"),
       [](FakeServices&, TestContext& test) { test.context.selectionValue = 8; }, ok(R"({"closed":2,"kept":0})"),
       tabCalls({"closeSelectedTabs 8"})},
      {"close a stale selection", req("tabs.closeGroup", R"({"scope":"selected"})"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.closeCount = std::nullopt; }, ok("null")},
      {"close an unknown scope", req("tabs.closeGroup", R"({"scope":"all"})"), nullptr, kBadParams},
      {"reorder the run's drop", req("tabs.reorder"), withDrop(false), ok(R"("moved")"),
       [](FakeServices& fakes) {
         // Both effects are checked together: the operation ran once with the stored tabs, and the
         // drop was marked as used.
         EXPECT_EQ(fakes.tabOps.calls, std::vector<std::string>{"reorderTab 4 6"});
         EXPECT_EQ(applied, 1);
       }},
      {"reorder that is not allowed still uses the drop", req("tabs.reorder"),
       [&](FakeServices& fakes, TestContext& test) {
         // A refused move still uses up the drop, so applied ends as 1 and the run cannot try
         // again with it.
         withDrop(false)(fakes, test);
         fakes.tabOps.reorderResult = 1;
       },
       ok(R"("unavailable")"), [](FakeServices&) { EXPECT_EQ(applied, 1); }},
      {"reorder a second time", req("tabs.reorder"),
       [&](FakeServices& fakes, TestContext& test) {
         withDrop(false)(fakes, test);
         // Must follow withDrop, which resets applied to 0. With the drop already used, the reply
         // is "unavailable" and no reorderTab call is made.
         applied = 1;
       },
       ok(R"("unavailable")"), tabCalls({})},
      {"reorder with the file not written", req("tabs.reorder"),
       [&](FakeServices& fakes, TestContext& test) {
         withDrop(false)(fakes, test);
         // Reorder has its own result numbers: 1 is unavailable and 2 is saveFailed, unlike the
         // tab action numbers above.
         fakes.tabOps.reorderResult = 2;
       },
       ok(R"("saveFailed")")},
      {"reorder without a drop", req("tabs.reorder"), nullptr, kDenied},
      {"reorder with params", req("tabs.reorder", R"({"to":1})"), withDrop(false), kBadParams},
      {"reorder from an event run", req("tabs.reorder"),
       [&](FakeServices& fakes, TestContext& test) {
         // The drop is present, so the denial can only come from the event run and not from a
         // missing tabMove.
         withDrop(false)(fakes, test);
         test.asEventRun();
       },
       kDenied},
      {"join a group without tabs.groups", req("tabs.reorder"), withDrop(true), kDenied,
       [](FakeServices&) { EXPECT_EQ(applied, 0); }},
      {"join a group with tabs.groups", req("tabs.reorder"),
       [&](FakeServices& fakes, TestContext& test) {
         // Joining a group needs TabsGroups as well. The row before this one leaves it out and
         // expects applied to stay 0, so a denial does not use up the drop.
         withDrop(true)(fakes, test);
         grant(test, Permission::TabsGroups);
       },
       ok(R"("moved")")},
  };
  // Each method is paired with params it accepts. tabs.reorder and tabs.setSelectionMuted are not
  // in this list, since they also need a drop or TabsManage, which a method and params pair cannot
  // carry.
  for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
           {"tabs.togglePinned", ""}, {"tabs.toggleMuted", ""}, {"tabs.duplicate", ""}, {"tabs.copyAddress", ""},
           {"tabs.openSearch", ""}, {"tabs.activatePosition", R"({"position":1})"},
           {"tabs.closeGroup", R"({"scope":0})"}}) {
    for (Row& row : gateRows(method, params, Side::UserInitiated)) rows.push_back(std::move(row));
  }
  runRows(rows);
}

// Builds a group for the fake list. The colour is an index that the reply turns into a name: 1
// comes out as "teal". The name copy stops one byte short of the array, as in mediaRow.
GroupRow group(std::uint32_t id, std::string_view name, std::uint8_t color, std::uint32_t members) {
  GroupRow row;
  row.id = id;
  name.copy(row.name, sizeof row.name - 1);
  row.color = color;
  row.members = members;
  return row;
}

TEST(PluginApiTabGroups, ConformanceTable) {
  const auto withTab = [](FakeServices&, TestContext& test) { test.context.commandTabId = 4; };
  // Group results have their own numbers: 1 is unavailable, 2 limitReached and 3 invalidName.
  // Names are checked in two stages: 97 bytes or a NUL is refused before any call, while a tab
  // character is passed on and refused by the core. A name is not trimmed on the way, so " Work "
  // gives the doubled spaces in "updateTabGroup 5 2  Work  4".
  std::vector<Row> rows = {
      {"open the groups page", req("tabs.groups.open"), withTab, ok("true"),
       tabCalls({"openTabGroupsPage example.plugin 4"})},
      {"the page cannot be shown", req("tabs.groups.open"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.groupsPageOpens = false; }, ok("false")},
      {"create", req("tabs.groups.create"), withTab, ok(R"("saved")"), tabCalls({"createGroupForTab 4"})},
      {"create with 24 groups", req("tabs.groups.create"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.groupResult = 2; }, ok(R"("limitReached")")},
      {"create on a pinned tab", req("tabs.groups.create"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.groupResult = 1; }, ok(R"("unavailable")")},
      {"remove the tab from its group", req("tabs.groups.removeTab"), withTab, ok(R"("saved")"),
       tabCalls({"removeTabFromGroup 4"})},
      {"list one group of three", req("tabs.groups.list"),
       page([](FakeServices& fakes, TestContext&) {
         fakes.tabOps.groups = {group(2, "Work", 1, 3)};
         // The second value is the assigned group and the third says whether the tab can be
         // assigned. When the third is false, the next row still stores 2 but expects
         // "assigned":0.
         fakes.tabOps.groupState = GroupState{0, 2, true};
       }),
       ok(R"({"groups":[{"id":2,"name":"Work","color":"teal","members":3,"collapsed":false}],"assigned":2,"assignable":true})"),
       tabCalls({"groupStateForTab 5"})},
      {"list from a page opened directly", req("tabs.groups.list"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.groupState = GroupState{0, 2, false}; }),
       ok(R"({"groups":[],"assigned":0,"assignable":false})")},
      {"list when the page check fails", req("tabs.groups.list"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.groupState = std::nullopt; }), kDenied},
      {"assign", req("tabs.groups.assign", R"({"id":2})"), page(), ok(R"("saved")"), tabCalls({"assignTabToGroup 5 2"})},
      {"assign 0 ungroups", req("tabs.groups.assign", R"({"id":0})"), page(), ok(R"("saved")"),
       tabCalls({"assignTabToGroup 5 0"})},
      {"assign without id", req("tabs.groups.assign", "{}"), page(), kBadParams},
      {"selection into a new group", req("tabs.groups.applySelection", R"({"action":"create"})"),
       [](FakeServices&, TestContext& test) {
         grant(test, Permission::TabsManage);
         // The call "applySelectionToGroup 8 0 0" carries this selection, then action 0 for
         // create, then group 0 because create takes no id. Assign is action 1 and must have an
         // id.
         test.context.selectionValue = 8;
       },
       ok(R"({"state":"saved","moved":2,"kept":1})"), tabCalls({"applySelectionToGroup 8 0 0"})},
      {"assign as a number", req("tabs.groups.applySelection", R"({"action":1,"id":4})"),
       [](FakeServices&, TestContext& test) { grant(test, Permission::TabsManage); },
       ok(R"({"state":"saved","moved":2,"kept":1})"), tabCalls({"applySelectionToGroup 0 1 4"})},
      {"assign without id", req("tabs.groups.applySelection", R"({"action":"assign"})"),
       [](FakeServices&, TestContext& test) { grant(test, Permission::TabsManage); }, kBadParams},
      {"create with an id", req("tabs.groups.applySelection", R"({"action":"create","id":4})"),
       [](FakeServices&, TestContext& test) { grant(test, Permission::TabsManage); }, kBadParams},
      {"without tabs.manage", req("tabs.groups.applySelection", R"({"action":"create"})"), nullptr, kDenied},
      {"remove in a run started to assign", req("tabs.groups.applySelection", R"({"action":"remove"})"),
       [](FakeServices&, TestContext& test) {
         grant(test, Permission::TabsManage);
         // The run is bound to action 1 with group 4, so a request to remove is denied, just as
         // unmute is in a run started to mute.
         test.context.hasGroupSelection = 1;
         test.context.groupAction = 1;
         test.context.groupId = 4;
       },
       kDenied},
      {"a stale selection", req("tabs.groups.applySelection", R"({"action":"remove"})"),
       [](FakeServices& fakes, TestContext& test) {
         grant(test, Permission::TabsManage);
         // A stale selection is reported inside the object as "unavailable" with zero counts, not
         // as null as the mute and close methods do.
         fakes.tabOps.selectionOutcome = {1, 0, 0};
       },
       ok(R"({"state":"unavailable","moved":0,"kept":0})")},
      {"rename and recolour by number", req("tabs.groups.update", R"({"id":2,"name":" Work ","color":4})"), page(),
       ok(R"("saved")"), tabCalls({"updateTabGroup 5 2  Work  4"})},
      {"a 97-byte name", req("tabs.groups.update", "{\"id\":2,\"name\":\"" + std::string(97, 'n') + "\",\"color\":0}"),
       page(), ok(R"("invalidName")"), tabCalls({})},
      {"a name with a NUL", req("tabs.groups.update", R"({"id":2,"name":"a\u0000b","color":0})"), page(),
       ok(R"("invalidName")"), tabCalls({})},
      {"a name the core refuses", req("tabs.groups.update", R"({"id":2,"name":"a\tb","color":0,"collapsed":true})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.groupResult = 3; }), ok(R"("invalidName")")},
      {"a colour outside the five", req("tabs.groups.update", R"({"id":2,"name":"W","color":"green"})"), page(),
       kBadParams},
      {"dissolve", req("tabs.groups.dissolve", R"({"id":2})"), page(), ok(R"("saved")"),
       tabCalls({"dissolveTabGroup 5 2"})},
      {"dissolve an unknown group", req("tabs.groups.dissolve", R"({"id":9})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.groupResult = 1; }), ok(R"("unavailable")")},
  };
  // These three act on the command tab in a user-started run; the four methods in the next loop
  // are called from the plug-in page and are gated as bridge only.
  for (const std::string method : {"tabs.groups.open", "tabs.groups.create", "tabs.groups.removeTab"}) {
    for (Row& row : gateRows(method, "", Side::UserInitiated)) rows.push_back(std::move(row));
  }
  for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
           {"tabs.groups.list", ""}, {"tabs.groups.assign", R"({"id":1})"},
           {"tabs.groups.update", R"({"id":1,"name":"a","color":0})"}, {"tabs.groups.dissolve", R"({"id":1})"}}) {
    for (Row& row : gateRows(method, params, Side::BridgeOnly)) rows.push_back(std::move(row));
  }
  // This denial comes from groupStateForTab answering with nothing, so the operation has been
  // called by then, unlike a denial at the gate. The row is picked by its name, which has to match
  // the table exactly, and the mark must be set before the rows run.
  refusedByOperation(rows, {"list when the page check fails"});
  runRows(rows);
}

}  // namespace
}  // namespace vell
