// History, bookmarks and their transfer, downloads, closed tabs and the session.
#include <gtest/gtest.h>

#include "pluginhost/runs.h"
#include "tests/pluginapi/conformance.h"

namespace vell {
namespace {

using namespace vell::testing;

// Makes the run the page bridge of tab 5 and marks that tab active in both places the fakes keep
// it: the active id and the tab's own flag. The background-page row has to change the two
// together. The 5 comes back as the first number in logged calls such as openDownloadedFile 5 4.
void onPage(FakeServices& fakes, TestContext& test) {
  test.asPageBridge(5);
  fakes.core.activeInternalTab = 5;
  fakes.core.addInternalTab(5).active = true;
}
// onPage runs first, so a row's own step can undo part of it, as the background-page row does. The
// lambda copies more because the row runs long after page() has returned. An empty function is
// skipped, since calling one would throw std::bad_function_call.
Arrange page(std::function<void(FakeServices&, TestContext&)> more = nullptr) {
  return [more](FakeServices& fakes, TestContext& test) {
    onPage(fakes, test);
    if (more) more(fakes, test);
  };
}
// Compares the whole log, so a missing, extra or reordered call fails the row, and an empty list
// states that nothing reached the library. In the logged text a dash stands for a value that was
// not given.
Verify libraryCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.library.calls, expected); };
}
Verify tabCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.tabOps.calls, expected); };
}
void grant(TestContext& test, Permission permission) { test.context.grantedMask |= permissionBit(permission); }
std::string idList(int count, int first = 1) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + std::to_string(first + i);
  return text + "]";
}

TEST(PluginApiHistory, ConformanceTable) {
  // A row holds a name, the request, a step that prepares the fakes (nullptr for none), the
  // expected reply and an optional check of the fakes afterwards. In removeMany the ids [4,4,"5"]
  // reach the store as 4,4,5: digits in a string are accepted and repeats are passed on, but an id
  // of 0, an empty list or 101 ids refuse the whole call.
  std::vector<Row> rows = {
      {"list with an empty object", req("history.list", "{}"),
       [](FakeServices& fakes, TestContext&) {
         // The second visit has the time -2, which is reported as 0, so the client does not get a
         // negative time.
         fakes.library.visits = {{31, "A", "https://a.test/", 5}, {30, "B", "https://b.test/", -2}};
         // With more set, next is reported: the id of the last visit listed, which the client
         // sends back as before. The last-page row leaves more alone and gets null.
         fakes.library.visitPage.more = true;
         fakes.library.visitPage.next = 30;
       },
       ok(R"({"visits":[{"id":31,"title":"A","url":"https://a.test/","visitedAt":5},)"
          R"({"id":30,"title":"B","url":"https://b.test/","visitedAt":0}],"next":30})"),
       libraryCalls({"listVisits q= from=- until=- origin=- before=- through=-"})},
      {"list the last page", req("history.list", R"({"before":3})"), nullptr, ok(R"({"visits":[],"next":null})"),
       libraryCalls({"listVisits q= from=- until=- origin=- before=3 through=-"})},
      {"list with every filter", req("history.list",
       R"({"query":"x","from":"10","until":20,"origin":"HTTPS://A.TEST:443/p","before":100,"through":49})"), nullptr,
       ok(R"({"visits":[],"next":null})"),
       libraryCalls({"listVisits q=x from=10 until=20 origin=https://a.test before=100 through=49"})},
      {"list with null filters", req("history.list", R"({"from":null,"until":null,"origin":null,"before":null,"through":null})"),
       nullptr, ok(R"({"visits":[],"next":null})")},
      {"until equal to from", req("history.list", R"({"from":5,"until":5})"), nullptr, kBadParams},
      {"only until 0", req("history.list", R"({"until":0})"), nullptr, ok(R"({"visits":[],"next":null})")},
      {"until past the latest time", req("history.list", R"({"until":9223372036854775808})"), nullptr, kBadParams},
      {"an ftp origin", req("history.list", R"({"origin":"ftp://a.test"})"), nullptr, kBadParams},
      {"a 257-byte query", req("history.list", "{\"query\":\"" + std::string(257, 'q') + "\"}"), nullptr, kBadParams},
      {"list without params", req("history.list"), nullptr, kBadParams},
      {"a store failure", req("history.list", "{}"),
       [](FakeServices& fakes, TestContext&) { fakes.library.failure = Error::Unavailable; }, kInternal},
      {"sites of one site", req("history.sites", "{}"),
       [](FakeServices& fakes, TestContext&) {
         // The fields are in another order than in the reply: 7 becomes lastVisitedAt and 3
         // becomes visits.
         fakes.library.sites = {{"https://a.test", 7, 3}};
         fakes.library.sitePage.through = 9;
       },
       ok(R"({"sites":[{"origin":"https://a.test","visits":3,"lastVisitedAt":7}],"through":9,"next":null})")},
      {"sites with a next page", req("history.sites", R"({"cursor":{"before":40,"through":60}})"),
       [](FakeServices& fakes, TestContext&) {
         // 12 and the second 60 become the next cursor. Its through repeats the one of the
         // request, so following pages keep the same upper bound. A cursor without through is
         // refused, and so is one whose before is 0 or lies above through.
         fakes.library.sitePage = {0, 60, 12, 60, true};
       },
       ok(R"({"sites":[],"through":60,"next":{"before":12,"through":60}})"),
       libraryCalls({"listHistorySites q= cursor=40/60"})},
      {"sites of no visit", req("history.sites", R"({"cursor":null})"), nullptr,
       ok(R"({"sites":[],"through":null,"next":null})")},
      {"a cursor before 0", req("history.sites", R"({"cursor":{"before":0,"through":5}})"), nullptr, kBadParams},
      {"a cursor before past through", req("history.sites", R"({"cursor":{"before":6,"through":5}})"), nullptr,
       kBadParams},
      {"a cursor without through", req("history.sites", R"({"cursor":{"before":6}})"), nullptr, kBadParams},
      {"remove", req("history.remove", R"({"id":4})"), nullptr, ok("null"), libraryCalls({"removeVisit 4"})},
      {"remove an unknown id", req("history.remove", R"({"id":4})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.failure = Error::NotFound; }, kNotFound},
      {"remove many", req("history.removeMany", R"({"ids":[4,4,"5"]})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.removedCount = 2; }, ok(R"({"removed":2})"),
       libraryCalls({"removeVisits 4,4,5"})},
      {"remove many with id 0", req("history.removeMany", R"({"ids":[4,0]})"), nullptr, kBadParams},
      {"remove 101", req("history.removeMany", "{\"ids\":" + idList(101) + "}"), nullptr, kBadParams},
      {"remove none", req("history.removeMany", R"({"ids":[]})"), nullptr, kBadParams},
      {"clear", req("history.clear"), nullptr, ok("null"), libraryCalls({"clearVisits"})},
      {"clear fails", req("history.clear", "{}"),
       [](FakeServices& fakes, TestContext&) { fakes.library.failure = Error::IOError; }, kInternal},
      {"clear a range of everything", req("history.clearRange", R"({"from":0,"until":9223372036854775807})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.removedCount = 12; }, ok(R"({"removed":12})"),
       libraryCalls({"removeVisitsInRange 0 9223372036854775807"})},
      {"clear an empty range", req("history.clearRange", R"({"from":5,"until":5})"), nullptr, kBadParams},
      {"clear past the latest time", req("history.clearRange", R"({"from":5,"until":18446744073709551615})"), nullptr,
       kBadParams},
  };
  // The second string is the params text, empty when the request has none. It has to suit its
  // method, because these rows are about who may call, and a params fault would give another
  // answer. Side::Any stands for methods that do not depend on the kind of run.
  for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
           {"history.list", "{}"}, {"history.sites", "{}"}, {"history.remove", R"({"id":1})"},
           {"history.removeMany", R"({"ids":[1]})"}, {"history.clear", ""},
           {"history.clearRange", R"({"from":0,"until":1})"}}) {
    for (Row& row : gateRows(method, params, Side::Any)) rows.push_back(std::move(row));
  }
  runRows(rows);
}

TEST(PluginApiBookmarks, ConformanceTable) {
  // The context keeps a pointer to this object, so it has to outlive the arranging step that sets
  // it. Being static, it can also be used in the lambdas without a capture. The link rows share
  // it, so their arrangement starts by resetting it.
  static LinkMenuPayload payload;
  // kind picks the menu action: the rows use 1 for opening a link, 2 for copying and 3 for saving.
  // bookmarks.saveLink with kind 1 is refused, so having a link is not enough; the action has to
  // match the method.
  const auto fromLinkMenu = [](std::uint32_t kind) {
    return [kind](FakeServices&, TestContext& test) {
      // Also clears used, which the copy row sets to 1; otherwise the next link row would find its
      // link already spent.
      payload = LinkMenuPayload{};
      payload.link.tabId = 3;
      // string_view::copy writes no terminator. Stopping one byte short leaves the last byte at
      // the zero it got from the reset above.
      std::string_view("https://link.test/").copy(payload.link.address, sizeof payload.link.address - 1);
      payload.action = static_cast<LinkMenuAction>(kind);
      test.context.linkPayload = &payload;
    };
  };
  const std::string title512 = std::string(509, 'a') + "\xE4\xB8\xAD";  // the 3-byte character ends at byte 512
  std::vector<Row> rows = {
      {"list the newest", req("bookmarks.list", "{}"),
       [](FakeServices& fakes, TestContext&) {
         fakes.library.bookmarks = {{9, "T", "https://t.test/", "A / B"}};
         fakes.library.bookmarkPage.more = true;
         fakes.library.bookmarkPage.next = 9;
       },
       ok(R"({"bookmarks":[{"id":9,"title":"T","url":"https://t.test/","folder":"A / B"}],"next":9,"nextTitle":null})"),
       libraryCalls({"listBookmarks q= order=0 folder=- before=- beforeTitle=-"})},
      {"list by title after a cursor", req("bookmarks.list", R"({"order":"titleAsc","before":4,"beforeTitle":"M"})"),
       [](FakeServices& fakes, TestContext&) {
         fakes.library.bookmarks = {{9, "N", "https://n.test/", ""}};
         // In title order the cursor is a pair, id and title, because several bookmarks can share
         // a title. The last bookmark listed supplies both, 9 and N, and they return as before and
         // beforeTitle. In this order before alone is refused; in id order a beforeTitle is
         // refused.
         fakes.library.bookmarkPage = {0, 9, "N", true};
       },
       ok(R"({"bookmarks":[{"id":9,"title":"N","url":"https://n.test/","folder":""}],"next":9,"nextTitle":"N"})"),
       libraryCalls({"listBookmarks q= order=2 folder=- before=4 beforeTitle=M"})},
      {"titleAsc with before alone", req("bookmarks.list", R"({"order":"titleAsc","before":4})"), nullptr, kBadParams},
      {"beforeTitle with before 0", req("bookmarks.list", R"({"order":3,"before":0,"beforeTitle":"M"})"), nullptr,
       kBadParams},
      {"beforeTitle in id order", req("bookmarks.list", R"({"before":4,"beforeTitle":"M"})"), nullptr, kBadParams},
      {"a 256-byte query", req("bookmarks.list", "{\"query\":\"" + std::string(256, 'q') + "\"}"), nullptr,
       ok(R"({"bookmarks":[],"next":null,"nextTitle":null})")},
      {"a 257-byte query", req("bookmarks.list", "{\"query\":\"" + std::string(257, 'q') + "\"}"), nullptr, kBadParams},
      {"a folder with a control byte", req("bookmarks.list", R"({"folder":"a\u0001"})"), nullptr, kBadParams},
      {"folders", req("bookmarks.folders", R"({"parent":"A","after":null})"),
       [](FakeServices& fakes, TestContext&) {
         fakes.library.folderNames = {"B", "C"};
         // The cursor for folders is a name, here the last one in the list, and goes back as
         // after. An after of null reaches the store as not given.
         fakes.library.folderNext = "C";
       },
       ok(R"({"folders":["B","C"],"next":"C"})"), libraryCalls({"listBookmarkFolders A after=-"})},
      {"folders with a long parent", req("bookmarks.folders", "{\"parent\":\"" + std::string(161, 'p') + "\"}"), nullptr,
       kBadParams},
      {"move into the same folder", req("bookmarks.move", R"({"ids":[9],"folder":"A / B"})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.bookmarks = {{9, "T", "https://t.test/", "A / B"}}; },
       ok(R"({"moved":0})")},
      {"move", req("bookmarks.move", R"({"ids":[9,10],"folder":"C"})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.bookmarks = {{9, "T", "https://t.test/", ""}}; },
       ok(R"({"moved":1})"), libraryCalls({"moveBookmarks 9,10 C"})},
      {"move 101", req("bookmarks.move", "{\"ids\":" + idList(101) + ",\"folder\":\"C\"}"), nullptr, kBadParams},
      {"move without ids", req("bookmarks.move", R"({"ids":[],"folder":"C"})"), nullptr, kBadParams},
      {"move id 0", req("bookmarks.move", R"({"ids":[0],"folder":"C"})"), nullptr, kBadParams},
      {"save", req("bookmarks.save", R"({"title":"T","url":"https://t.test/"})"), nullptr, ok(R"("saved")")},
      {"save a saved address", req("bookmarks.save", R"({"title":"New","url":"https://t.test/","folder":"X"})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.bookmarks = {{9, "T", "https://t.test/", "A"}}; },
       ok(R"("alreadySaved")"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.library.bookmarks[0].title, "T"); }},
      {"save a field the store refuses", req("bookmarks.save", R"({"title":"T","url":"ftp://t.test/"})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.failure = Error::InvalidParams; }, kBadParams},
      {"save without url", req("bookmarks.save", R"({"title":"T"})"), nullptr, kBadParams},
      {"save the active page", req("bookmarks.saveActive"),
       [](FakeServices&, TestContext& test) { test.withCommandTab(3, "Page", "https://p.test/"); }, ok(R"("saved")"),
       libraryCalls({"insertBookmark Page (4) https://p.test/ "})},
      {"save a page with a 512-byte title", req("bookmarks.saveActive"),
       [title512](FakeServices&, TestContext& test) { test.withCommandTab(3, title512, "https://p.test/"); },
       ok(R"("saved")"),
       [](FakeServices& fakes) {
         ASSERT_EQ(fakes.library.bookmarks.size(), 1u);
         // The tab's title has 512 bytes, which is too long for a bookmark, and ends in a 3-byte
         // character. The cut falls before that character, at 509 bytes, because a cut inside it
         // would leave broken UTF-8. The page is saved with the shorter title and no error.
         EXPECT_EQ(fakes.library.bookmarks[0].title, std::string(509, 'a'));
       }},
      {"save without a page", req("bookmarks.saveActive"), nullptr, ok(R"("noPage")"), libraryCalls({})},
      {"save a loading page", req("bookmarks.saveActive"),
       [](FakeServices&, TestContext& test) {
         test.withCommandTab(3, "Page", "https://p.test/");
         // The tab has a title and an address, but ready 0 makes it count as no page. The reply is
         // the word noPage, not an error, as for an internal address.
         test.tab.ready = 0;
       },
       ok(R"("noPage")")},
      {"save an internal address", req("bookmarks.saveActive"),
       [](FakeServices&, TestContext& test) { test.withCommandTab(3, "Page", "vell://settings/"); }, ok(R"("noPage")")},
      {"toggle the bar on", req("bookmarks.bar.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.settings["vell.bookmarks"] = R"({"a":1,"showBar":false})"; },
       ok(R"("shown")"),
       [](FakeServices& fakes) {
         // The other key, a, survives: toggling changes showBar inside the stored object instead
         // of replacing the object. With nothing stored, as in the next row, the object is created
         // with showBar alone.
         EXPECT_EQ(fakes.profile.settings["vell.bookmarks"], R"({"a":1,"showBar":true})");
         // The setting in the core follows the stored one. When the write fails, as in a later
         // row, it stays false and the reply is unavailable, so the two do not drift apart.
         EXPECT_TRUE(fakes.core.barSetting);
         EXPECT_EQ(fakes.tabOps.calls, std::vector<std::string>{"refreshBookmarkBar"});
       }},
      {"toggle the bar off", req("bookmarks.bar.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.core.barSetting = true; }, ok(R"("hidden")"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.profile.settings["vell.bookmarks"], R"({"showBar":false})"); }},
      {"toggle in a private window", req("bookmarks.bar.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.shell.privateWindow = true; }, ok(R"("unavailable")")},
      {"toggle when the settings are not written", req("bookmarks.bar.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.writeError = Error::IOError; }, ok(R"("unavailable")"),
       [](FakeServices& fakes) { EXPECT_FALSE(fakes.core.barSetting); }},
      {"save a link", req("bookmarks.saveLink"), fromLinkMenu(3), ok(R"("copied")"),
       libraryCalls({"runLinkContextAction https://link.test/ 3"})},
      {"save a link from an open command", req("bookmarks.saveLink"), fromLinkMenu(1), kDenied},
      {"save a link without a link", req("bookmarks.saveLink"), nullptr, kDenied},
      {"copy a link twice", req("tabs.copyLink"),
       [&](FakeServices& fakes, TestContext& test) {
         fromLinkMenu(2)(fakes, test);
         // Has to follow fromLinkMenu, whose reset would wipe it. A spent link gives the word
         // unavailable, while a run without a link is refused with an error.
         payload.used = 1;
       },
       ok(R"("unavailable")")},
      {"open a link", req("tabs.openLink"),
       [&](FakeServices& fakes, TestContext& test) {
         fromLinkMenu(1)(fakes, test);
         fakes.library.linkResult = LinkActionResult::Opened;
       },
       ok(R"("opened")")},
      {"update onto another bookmark's address", req("bookmarks.update", R"({"id":9,"title":"T","url":"https://u.test/"})"),
       [](FakeServices& fakes, TestContext&) {
         // An address belongs to one bookmark: 9 may not take the one that 10 holds. Keeping its
         // own address is no conflict, as the later update row shows.
         fakes.library.bookmarks = {{9, "T", "https://t.test/", ""}, {10, "U", "https://u.test/", ""}};
       },
       kExists},
      {"update an unknown id", req("bookmarks.update", R"({"id":11,"title":"T","url":"https://v.test/"})"), nullptr,
       kNotFound},
      {"update", req("bookmarks.update", R"({"id":9,"title":"T2","url":"https://t.test/","folder":"F"})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.bookmarks = {{9, "T", "https://t.test/", ""}}; },
       ok("null")},
      {"remove id 0", req("bookmarks.remove", R"({"id":0})"), nullptr, kNotFound},
      {"remove many", req("bookmarks.removeMany", R"({"ids":[9,9]})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.bookmarks = {{9, "T", "https://t.test/", ""}}; },
       ok(R"({"removed":1})")},
      {"open 5, 5 and a missing 9", req("bookmarks.openMany", R"({"ids":[5,5,9]})"),
       page([](FakeServices& fakes, TestContext&) { fakes.library.bookmarks = {{5, "F", "https://f.test/", ""}}; }),
       ok(R"({"state":"opened","opened":1,"missing":1})"),
       [](FakeServices& fakes) {
         // The repeated 5 opens one tab and counts once, and the missing 9 is counted without
         // stopping the rest. The pair holds the address, then the title.
         EXPECT_EQ(fakes.tabOps.dormantTabs,
                   (std::vector<std::pair<std::string, std::string>>{{"https://f.test/", "F"}}));
       }},
      {"open only missing ids", req("bookmarks.openMany", R"({"ids":[7]})"), page(),
       ok(R"({"state":"empty","opened":0,"missing":1})")},
      {"open 3 with 126 tabs", req("bookmarks.openMany", R"({"ids":[1,2,3]})"),
       page([](FakeServices& fakes, TestContext&) {
         // i runs from 100 to 224, which is 125 web tabs; with the page's own tab 5 there are 126.
         // Three more would make 129, so the call opens none of them, instead of as many as still
         // fit.
         for (std::uint64_t i = 100; i < 225; ++i) fakes.core.addWebTab(i, "https://x.test/");
         fakes.library.bookmarks = {{1, "A", "https://a.test/", ""}, {2, "B", "https://b.test/", ""},
                                    {3, "C", "https://c.test/", ""}};
       }),
       ok(R"({"state":"tabLimit","opened":0,"missing":0})"),
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.tabOps.dormantTabs.empty()); }},
      {"open from a background page", req("bookmarks.openMany", R"({"ids":[1]})"),
       page([](FakeServices& fakes, TestContext&) { fakes.core.activeInternalTab = 4; fakes.core.activate(4); }),
       kDenied},
      {"open 101", req("bookmarks.openMany", "{\"ids\":" + idList(101) + "}"), page(), kBadParams},
      {"import", req("bookmarks.importHtml"),
       [](FakeServices&, TestContext& test) {
         // Import needs this permission on top of what the row's context gets by itself; the next
         // row leaves it out and is refused.
         grant(test, Permission::BookmarksManage);
         test.context.commandTabId = 3;
       },
       ok(R"({"state":"done","count":3,"skipped":1})"), libraryCalls({"import example.plugin 3 live"})},
      {"import without bookmarks.manage", req("bookmarks.importHtml"), nullptr, kDenied},
      {"export cancelled", req("bookmarks.exportHtml", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         grant(test, Permission::BookmarksManage);
         // State 1 is a cancelled transfer. The reply has 0 for both counts even though the
         // operation gives 5 and 5, so a client cannot take them for exported bookmarks.
         fakes.library.transfer = {1, 5, 5};
       },
       ok(R"({"state":"cancelled","count":0,"skipped":0})")},
      {"export from an event run", req("bookmarks.exportHtml"),
       [](FakeServices&, TestContext& test) {
         // Granted here so that the refusal can only come from the event run.
         grant(test, Permission::BookmarksManage);
         test.asEventRun();
       },
       kDenied},
  };
  for (const auto& [method, params, side] : std::vector<std::tuple<std::string, std::string, Side>>{
           {"bookmarks.list", "{}", Side::Any}, {"bookmarks.saveActive", "", Side::UserInitiated},
           {"bookmarks.bar.toggle", "", Side::UserInitiated}, {"bookmarks.openMany", R"({"ids":[1]})", Side::BridgeOnly},
           {"bookmarks.remove", R"({"id":1})", Side::Any}}) {
    for (Row& row : gateRows(method, params, side)) rows.push_back(std::move(row));
  }
  runRows(rows);
}

DownloadRecord download(std::uint32_t id, DownloadState state) {
  DownloadRecord row;
  row.id = id;
  row.name = "file.zip";
  row.state = state;
  row.received = 10;
  // A total is set for a complete row, where it equals the 10 bytes received; for other states it
  // is left out and the reply has null.
  row.total = state == DownloadState::Complete ? std::optional<std::uint64_t>(10) : std::nullopt;
  row.startedAt = 1000;
  return row;
}

// Result codes become words: openResult 3 is blocked, the unknown 8 falls back to unavailable, and
// retryResult 2 is busy. The same failure can read differently per method: IOError means not found
// for a file to reveal, but an internal error for a failed folder save. retry treats id 0 as a
// params fault, whereas bookmarks.remove answers not found.
TEST(PluginApiDownloads, ConformanceTable) {
  const std::string kPrefs = R"({"folder":"C:\\Users\\u\\Downloads","custom":false,"askWhereToSave":true})";
  std::vector<Row> rows = {
      {"list from a run never opens", req("downloads.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         // The permission is there and download 4 is complete, yet openable is false, because a
         // run outside the page may not open files. The interrupted download 3 is not retryable
         // there either.
         grant(test, Permission::DownloadsOpen);
         fakes.library.downloads = {download(4, DownloadState::Complete), download(3, DownloadState::Interrupted)};
       },
       ok(R"({"downloads":[{"id":4,"name":"file.zip","state":"complete","received":10,"total":10,"cancellable":false,)"
          R"("openable":false,"retryable":false,"startedAt":1000},{"id":3,"name":"file.zip","state":"interrupted",)"
          R"("received":10,"total":null,"cancellable":false,"openable":false,"retryable":false,"startedAt":1000}],"next":null})")},
      {"list on the page with downloads.open", req("downloads.list", R"({"filter":"complete","before":9})"),
       page([](FakeServices& fakes, TestContext& test) {
         // On the page the same permission makes the complete download openable. The filter word
         // arrives in the log as the number 2.
         grant(test, Permission::DownloadsOpen);
         fakes.library.downloads = {download(4, DownloadState::Complete)};
         fakes.library.downloadPage = {0, 4, true};
       }),
       ok(R"({"downloads":[{"id":4,"name":"file.zip","state":"complete","received":10,"total":10,"cancellable":false,)"
          R"("openable":true,"retryable":false,"startedAt":1000}],"next":4})"),
       libraryCalls({"listDownloads q= filter=2 before=9"})},
      {"list an unknown filter", req("downloads.list", R"({"filter":"done"})"), nullptr, kBadParams},
      {"cancel a row no slot holds", req("downloads.cancel", R"({"id":4})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.downloadErrors[4] = Error::NotFound; }, kNotFound},
      {"cancel a second time", req("downloads.cancel", R"({"id":4})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.downloadErrors[4] = Error::InvalidParams; }, kBadParams},
      {"cancel", req("downloads.cancel", R"({"id":4})"), nullptr, ok("null"), libraryCalls({"cancelDownload 4"})},
      {"remove a running row", req("downloads.remove", R"({"id":4})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.downloadErrors[4] = Error::InvalidParams; }, kBadParams},
      {"clear completed", req("downloads.clearCompleted"),
       [](FakeServices& fakes, TestContext&) { fakes.library.removedCount = 3; }, ok(R"({"removed":3})")},
      {"reveal a missing file", req("downloads.reveal", R"({"id":4})"),
       [](FakeServices& fakes, TestContext&) { fakes.library.downloadErrors[4] = Error::IOError; }, kNotFound},
      {"open on the page", req("downloads.open", R"({"id":4})"), page(), ok(R"("opened")"),
       tabCalls({"openDownloadedFile 5 4"})},
      {"open blocked", req("downloads.open", R"({"id":4})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.openResult = 3; }), ok(R"("blocked")")},
      {"open an unknown code", req("downloads.open", R"({"id":4})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.openResult = 8; }), ok(R"("unavailable")")},
      {"open from a run", req("downloads.open", R"({"id":4})"), nullptr, kDenied},
      {"open when the page may not", req("downloads.open", R"({"id":4})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.mayOpenDownloads = false; }), kDenied},
      {"retry", req("downloads.retry", R"({"id":4})"), page(), ok(R"("started")"), tabCalls({"retryDownload 5 4"})},
      {"retry with every slot in use", req("downloads.retry", R"({"id":4})"),
       page([](FakeServices& fakes, TestContext&) { fakes.tabOps.retryResult = 2; }), ok(R"("busy")")},
      {"retry id 0", req("downloads.retry", R"({"id":0})"), page(), kBadParams},
      {"preferences", req("downloads.preferences.get"), page(), ok(kPrefs)},
      {"set the prompt", req("downloads.preferences.setPrompt", R"({"askWhereToSave":false})"), page(),
       ok(R"({"folder":"C:\\Users\\u\\Downloads","custom":false,"askWhereToSave":false})"),
       libraryCalls({"setAskWhereToSave false"})},
      {"choose a folder", req("downloads.preferences.chooseFolder"), page(),
       ok(R"({"folder":"D:\\Saved","custom":true,"askWhereToSave":true})"),
       libraryCalls({"pickDownloadFolder C:\\Users\\u\\Downloads", "saveDownloadFolder D:\\Saved"})},
      {"the picker cancelled", req("downloads.preferences.chooseFolder", "{}"),
       page([](FakeServices& fakes, TestContext&) { fakes.library.pickerAnswer = 0; }), kCancelled,
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.library.customFolder.empty()); }},
      {"the page changed while the picker was open", req("downloads.preferences.chooseFolder"),
       page([](FakeServices& fakes, TestContext&) {
         // Runs while the fake picker is open and withdraws the right to change preferences. That
         // right is therefore checked after the picker closes: the picked folder is dropped,
         // nothing is saved, and the reply is the one for a cancelled picker. The lambda may hold
         // fakes by reference, since it is called during the request.
         fakes.library.whilePickerOpen = [&fakes] { fakes.tabOps.maySetDownloadPrefs = false; };
       }),
       kCancelled, [](FakeServices& fakes) { EXPECT_TRUE(fakes.library.customFolder.empty()); }},
      {"a picker error", req("downloads.preferences.chooseFolder"),
       page([](FakeServices& fakes, TestContext&) { fakes.library.pickerAnswer = -1; }), kInternal},
      {"reset the folder", req("downloads.preferences.resetFolder"),
       page([](FakeServices& fakes, TestContext&) { fakes.library.customFolder = "D:\\x"; }), ok(kPrefs)},
      {"a failed save", req("downloads.preferences.resetFolder"),
       page([](FakeServices& fakes, TestContext&) { fakes.library.failure = Error::IOError; }), kInternal},
      {"preferences with params", req("downloads.preferences.get", R"({"a":1})"), page(), kBadParams},
      {"preferences from a run", req("downloads.preferences.get"), nullptr, kDenied},
  };
  // Every params fault is INVALID_PARAMS, whatever the parser calls it.
  for (const std::string_view params : {"", "[]", "null", "true", "{}", R"({"askWhereToSave":false,"x":1})",
                                        R"({"ask":true})", R"({"askWhereToSave":1})", R"({"askWhereToSave":"true"})",
                                        R"({"askWhereToSave":null})"}) {
    // An empty text is shown as absent, so that the row has a readable name. askWhereToSave has to
    // be a real boolean: 1 and "true" are refused, although elsewhere numbers are accepted as
    // digits in a string.
    rows.push_back({"set the prompt with params " + std::string(params.empty() ? "absent" : params),
                    req("downloads.preferences.setPrompt", params), page(), kBadParams});
  }
  for (const auto& [method, params, side] : std::vector<std::tuple<std::string, std::string, Side>>{
           {"downloads.list", "{}", Side::Any}, {"downloads.cancel", R"({"id":1})", Side::Any},
           {"downloads.open", R"({"id":1})", Side::BridgeOnly}, {"downloads.retry", R"({"id":1})", Side::BridgeOnly},
           {"downloads.preferences.get", "", Side::BridgeOnly}}) {
    for (Row& row : gateRows(method, params, side)) rows.push_back(std::move(row));
  }
  // Both rows send a valid {"id":4} and get INVALID_PARAMS from the operation, through
  // downloadErrors, not from the params check. They are found by their row names, so renaming a
  // row means changing it here as well. The call has to come after the rows are filled and before
  // they run.
  refusedByOperation(rows, {"cancel a second time", "remove a running row"});
  runRows(rows);
}

ClosedTabRow closedTab(std::uint32_t id, std::string_view title, std::string_view origin) {
  ClosedTabRow row;
  row.id = id;
  title.copy(row.title, sizeof row.title - 1);
  origin.copy(row.origin, sizeof row.origin - 1);
  return row;
}

// Reopening takes an id, or {} or a null id for the newest entry, but absent params are refused.
// The operation's code picks the word: 1 is notFound and 2 is tabLimit, and neither is an error
// reply. A start-up page may not repeat or contain a space, and pages mode without a page is
// refused.
TEST(PluginApiSession, ConformanceTable) {
  // Forgetting reports false when the empty session cannot be written, yet true in a private
  // window, where no session file exists: the empty log shows that no write was tried. Changing
  // preferences there gives false and leaves startupMode at 0.
  std::vector<Row> rows = {
      {"no closed tab", req("tabs.closed.list"), nullptr, ok("[]")},
      {"closed tabs newest first", req("tabs.closed.list"),
       [](FakeServices& fakes, TestContext&) {
         fakes.tabOps.closed = {closedTab(8, "New", "https://n.test"), closedTab(7, "Old", "https://o.test")};
       },
       ok(R"([{"id":8,"title":"New","origin":"https://n.test"},{"id":7,"title":"Old","origin":"https://o.test"}])")},
      {"reopen entry 7", req("tabs.closed.reopen", R"({"id":7})"),
       [](FakeServices&, TestContext& test) { test.context.commandTabId = 3; }, ok(R"("reopened")"),
       tabCalls({"reopenClosedTab 3 7"})},
      {"reopen the newest", req("tabs.closed.reopen", "{}"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.reopenResult = 1; }, ok(R"("notFound")"),
       tabCalls({"reopenClosedTab 0 newest"})},
      {"reopen with 128 tabs", req("tabs.closed.reopen", R"({"id":null})"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.reopenResult = 2; }, ok(R"("tabLimit")")},
      {"reopen without params", req("tabs.closed.reopen"), nullptr, kBadParams},
      {"clear", req("tabs.closed.clear"), nullptr, ok("null"), tabCalls({"clearClosedTabs"})},
      {"status", req("tabs.session.status"),
       [](FakeServices& fakes, TestContext&) {
         fakes.tabOps.session.tabs = 4;
         // Mode 2 is reported as pages with autoRestore false, mode 1 as restore with autoRestore
         // true, so both fields of the reply follow from this one number.
         fakes.tabOps.session.startupMode = 2;
         fakes.tabOps.sessionPages = {"https://a.test/"};
       },
       ok(R"({"autoRestore":false,"tabs":4,"alreadyRestored":false,"startupMode":"pages","startupPages":["https://a.test/"]})")},
      {"status after a restore", req("tabs.session.status"),
       [](FakeServices& fakes, TestContext&) {
         fakes.tabOps.session.tabs = 4;
         fakes.tabOps.session.startupMode = 1;
         // After a restore the reply has 0 tabs, though the session still counts 4, so the client
         // sees nothing left to restore.
         fakes.tabOps.session.alreadyRestored = true;
       },
       ok(R"({"autoRestore":true,"tabs":0,"alreadyRestored":true,"startupMode":"restore","startupPages":[]})")},
      {"auto restore", req("tabs.session.setPreferences", R"({"autoRestore":true})"), nullptr, ok("true"),
       [](FakeServices& fakes) {
         // The short form {"autoRestore":true} is turned into mode 1. The last part of the log is
         // the settings text handed over with it, which here equals the params.
         EXPECT_EQ(fakes.tabOps.calls, std::vector<std::string>{R"(setStartupPreferences 1 {"autoRestore":true})"});
         EXPECT_EQ(fakes.tabOps.session.startupMode, 1);
       }},
      {"start-up pages", req("tabs.session.setPreferences", R"({"startupMode":2,"startupPages":["https://a.test/","http://b.test/x"]})"),
       nullptr, ok("true"),
       tabCalls({R"(setStartupPreferences 2 https://a.test/ http://b.test/x {"startupMode":2,"startupPages":["https://a.test/","http://b.test/x"]})"})},
      {"nine pages", req("tabs.session.setPreferences", "{\"startupPages\":[" + [] {
         // The lambda is called on the spot and builds nine different addresses, p0 to p8. A
         // repeated page would be refused for that reason alone, so this row tests the count.
         std::string pages;
         for (int i = 0; i < 9; ++i) pages += std::string(i ? "," : "") + "\"https://p" + std::to_string(i) + ".test/\"";
         return pages;
       }() + "]}"), nullptr, kBadParams},
      {"a page with a space", req("tabs.session.setPreferences", R"({"startupPages":["https://a.test/a b"]})"), nullptr,
       kBadParams},
      {"a repeated page", req("tabs.session.setPreferences", R"({"startupPages":["https://a.test/","https://a.test/"]})"),
       nullptr, kBadParams},
      {"pages mode without pages", req("tabs.session.setPreferences", R"({"startupMode":"pages"})"), nullptr, kBadParams},
      {"another key", req("tabs.session.setPreferences", R"({"autoRestore":true,"x":1})"), nullptr, kBadParams},
      {"a private window", req("tabs.session.setPreferences", R"({"autoRestore":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.sessionFile = false; }, ok("false"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.tabOps.session.startupMode, 0); }},
      {"settings not written", req("tabs.session.setPreferences", R"({"autoRestore":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.settingsWrites = false; }, ok("false"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.tabOps.session.startupMode, 0); }},
      {"restore", req("tabs.session.restore"), nullptr, ok(R"("restored")")},
      {"forget", req("tabs.session.forget"), nullptr, ok("true"), tabCalls({"writeEmptySession"})},
      {"forget fails", req("tabs.session.forget"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.sessionWrites = false; }, ok("false")},
      {"forget in a private window", req("tabs.session.forget"),
       [](FakeServices& fakes, TestContext&) { fakes.tabOps.sessionFile = false; }, ok("true"), tabCalls({})},
  };
  // Reading the closed tabs or the session status is open to any kind of run. The five methods
  // that reopen, restore or change something need a user command or the page bridge.
  for (const auto& [method, params, side] : std::vector<std::tuple<std::string, std::string, Side>>{
           {"tabs.closed.list", "", Side::Any}, {"tabs.closed.reopen", "{}", Side::UserOrBridge},
           {"tabs.closed.clear", "", Side::UserOrBridge}, {"tabs.session.status", "", Side::Any},
           {"tabs.session.setPreferences", "{}", Side::UserOrBridge}, {"tabs.session.restore", "", Side::UserOrBridge},
           {"tabs.session.forget", "", Side::UserOrBridge}}) {
    for (Row& row : gateRows(method, params, side)) rows.push_back(std::move(row));
  }
  runRows(rows);

  // After forget, a restore finds nothing.
  FakeServices fakes;
  // Both requests use one set of fakes, since the second has to see what the first left behind.
  // Without the forget, restore answers restored, as its row in the table shows. The mask for
  // forget is enough for restore as well.
  TestContext test;
  test.context.grantedMask = permissionOf("tabs.session.forget");
  EXPECT_EQ(dispatchText(fakes, test, req("tabs.session.forget")), ok("true"));
  EXPECT_EQ(dispatchText(fakes, test, req("tabs.session.restore")), ok(R"("empty")"));
}

}  // namespace
}  // namespace vell
