// Privacy, search and task-manager methods.
#include <gtest/gtest.h>

#include "tests/pluginapi/conformance.h"

namespace vell {
namespace {

using namespace vell::testing;

// Checks the privacy, search and task-manager methods with one table of requests. A row names a
// case and holds the request, an optional step that sets up the fakes, the expected reply and an
// optional check of the recorded calls. The fakes supply the outcome, so the rows show how params
// are accepted or refused, how results turn into reply words and which arguments reach the core or
// the profile. Hand-written rows come first, permission and caller rows from gateRows are
// appended, and runRows takes the whole list at the end.
TaskTabRow tabRow(std::uint64_t id, std::string_view title, TabState phase, std::optional<std::uint32_t> pid,
                  std::optional<std::uint8_t> protection) {
  TaskTabRow row;
  row.tabId = id;
  // string_view::copy writes no terminator, and the cap of one less than the array leaves its last
  // byte untouched. The text therefore ends properly only if TaskTabRow starts with a zeroed
  // title. The cut counts bytes, so a long title that is not ASCII could be split inside a
  // character; the titles used here are short.
  title.copy(row.title, sizeof row.title - 1);
  row.phase = phase;
  row.pid = pid;
  row.protection = protection;
  return row;
}

// The overview expected when a row sets no counters. Plain counters show as 0, while beforeBytes
// and afterBytes show as null, so a missing measurement stays distinct from a measured 0. A new
// overview field has to be added here and in the tabs row below that spells its overview out.
const std::string kZeroOverview =
    R"({"privateBytes":0,"peakBytes":0,"highBytes":0,"targetBytes":0,"pressure":false,"warmLimit":0,)"
    R"("idleSeconds":0,"open":0,"live":0,"dormant":0,"protected":0,"processes":0,"evictions":0,"retiring":0,)"
    R"("beforeBytes":null,"afterBytes":null})";

// Compares the whole list, so an extra, missing or reordered core call fails the row. The list is
// captured by value because the check runs in runRows, long after this function has returned.
Verify coreCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.core.calls, expected); };
}
// Same exact comparison for the profile's calls. In the clear rows the record holds the chosen
// parts and then the tab the request came from: history from command tab 4 gives "h 4", site data
// and cache from the page in tab 6 give "sc 6".
Verify profileCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.profile.calls, expected); };
}

// Several rows sit on both sides of a limit and should be changed in pairs. A query of 256 bytes
// passes and one of 257 is refused. Tab ids are "t-" plus an unsigned 64-bit decimal:
// 18446744073709551615 reaches the core unchanged, one more is refused, and so are a sign, a
// missing prefix or a prefix with no digits. An offset of 4294967296, the first value that needs
// more than 32 bits, is refused too.
TEST(PluginApiPrivacySearchTasks, ConformanceTable) {
  // Refused params expect kBadParams, whereas an operation that was understood but could not be
  // done still gets an ok reply with a word such as "busy", "notFound" or "tooMany". Keep that
  // difference when adding rows.
  std::vector<Row> rows = {
      {"clear history", req("privacy.clear", R"({"history":true})"),
       [](FakeServices&, TestContext& test) { test.context.commandTabId = 4; }, ok(R"("started")"),
       profileCalls({"clearBrowsingData h 4 example.plugin live"})},
      {"clear from the plug-in page", req("privacy.clear", R"({"siteData":true,"cache":true})"),
       [](FakeServices&, TestContext& test) { test.asPageBridge(6); }, ok(R"("started")"),
       profileCalls({"clearBrowsingData sc 6 example.plugin live"})},
      {"the user declined", req("privacy.clear", R"({"cache":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.clearResult = PrivacyClearResult::Cancelled; },
       ok(R"("cancelled")")},
      {"another clear is running", req("privacy.clear", R"({"cache":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.clearResult = PrivacyClearResult::Busy; },
       ok(R"("busy")")},
      {"clear unavailable", req("privacy.clear", R"({"cache":true})"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.clearResult = PrivacyClearResult::Unavailable; },
       ok(R"("unavailable")")},
      {"clear with an empty object", req("privacy.clear", "{}"), nullptr, kBadParams},
      {"clear with all parts false", req("privacy.clear", R"({"history":false,"siteData":false,"cache":false})"),
       nullptr, kBadParams},
      {"clear with a part not boolean", req("privacy.clear", R"({"history":1})"), nullptr, kBadParams},
      {"clear with another key", req("privacy.clear", R"({"history":true,"cookies":true})"), nullptr, kBadParams},
      {"status of a plug-in that never cleared", req("privacy.status"), nullptr,
       ok(R"({"state":"idle","failed":{"history":false,"siteData":false,"cache":false}})")},
      {"status with failures", req("privacy.status"),
       [](FakeServices& fakes, TestContext&) {
         // The state is stored as a bare number and the reply carries its word: 4 must read
         // "incomplete", 2 in the next row "waitingForEngine", and the untouched value "idle". The
         // failed parts are reported one by one, so setting siteData alone leaves history and
         // cache false.
         fakes.profile.privacy.state = 4;
         fakes.profile.privacy.failed.siteData = true;
       },
       ok(R"({"state":"incomplete","failed":{"history":false,"siteData":true,"cache":false}})")},
      {"status waiting for the engine", req("privacy.status"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.privacy.state = 2; },
       ok(R"({"state":"waitingForEngine","failed":{"history":false,"siteData":false,"cache":false}})")},
      {"open a private window", req("privacy.openPrivateWindow"), nullptr, ok("true"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"restartAsPrivateWindow"}); }},
      {"the private window did not start", req("privacy.openPrivateWindow"),
       [](FakeServices& fakes, TestContext&) { fakes.shell.privateWindowStarts = false; }, ok("false")},
      {"search configuration", req("search.getConfig"), nullptr,
       ok(R"({"config":{"preferred":"g","custom":[],"suggestHistory":true,"suggestBookmarks":true},"builtins":[)"
          R"({"alias":"g","name":"Google","template":"https://www.google.com/search?q={query}"},)"
          R"({"alias":"b","name":"Bing","template":"https://www.bing.com/search?q={query}"},)"
          R"({"alias":"ddg","name":"DuckDuckGo","template":"https://duckduckgo.com/?q={query}"},)"
          R"({"alias":"bd","name":"百度","template":"https://www.baidu.com/s?wd={query}"}],"customLimit":5})")},
      {"set the configuration", req("search.setConfig", R"({"preferred":"w","custom":[{"alias":"w","name":"W","template":"https://w.test/?q={query}"}]})"),
       nullptr, ok(R"("saved")"), profileCalls({"setSearchConfig w 1"})},
      {"six custom engines", req("search.setConfig", R"({"custom":[)"
       R"({"alias":"a","name":"A","template":"https://a.test/{query}"},{"alias":"b1","name":"B","template":"https://b.test/{query}"},)"
       R"({"alias":"c","name":"C","template":"https://c.test/{query}"},{"alias":"d","name":"D","template":"https://d.test/{query}"},)"
       R"({"alias":"e","name":"E","template":"https://e.test/{query}"},{"alias":"f","name":"F","template":"https://f.test/{query}"}]})"),
       [](FakeServices& fakes, TestContext&) { fakes.profile.searchResult = SearchConfigResult::TooMany; },
       ok(R"("tooMany")")},
      {"set with a key the configuration does not list", req("search.setConfig", R"({"preferred":"g","x":1})"),
       nullptr, kBadParams},
      {"set with an engine missing its template", req("search.setConfig", R"({"custom":[{"alias":"a","name":"A"}]})"),
       nullptr, kBadParams},
      {"snapshot of tabs", req("taskManager.snapshot", R"({"view":"tabs"})"),
       [](FakeServices& fakes, TestContext&) {
         // The four tabs cover present and absent values. Protection 0 must come out as "current"
         // and 2 as "input", while nullopt gives null, so 0 must not be treated as "no
         // protection". A blank or dormant tab has no pid and shows null. All four fit on one
         // page, hence matched 4 and next null.
         fakes.core.taskTabs = {tabRow(1, "新标签页", TabState::Blank, std::nullopt, std::nullopt),
                                tabRow(2, "News", TabState::Live, 4120, 0),
                                tabRow(3, "Form", TabState::Live, 4121, 2),
                                tabRow(4, "Slept", TabState::Dormant, std::nullopt, std::nullopt)};
         // Only one of the two optional measurements is set, which shows they are reported
         // independently: beforeBytes becomes 900 while afterBytes stays null.
         fakes.core.counters.privateBytes = 1000;
         fakes.core.counters.beforeBytes = 900;
       },
       ok(R"({"overview":{"privateBytes":1000,"peakBytes":0,"highBytes":0,"targetBytes":0,"pressure":false,)"
          R"("warmLimit":0,"idleSeconds":0,"open":0,"live":0,"dormant":0,"protected":0,"processes":0,"evictions":0,)"
          R"("retiring":0,"beforeBytes":900,"afterBytes":null},"tabs":[)"
          R"({"id":"t-1","title":"新标签页","phase":"blank","pid":null,"protection":null},)"
          R"({"id":"t-2","title":"News","phase":"live","pid":4120,"protection":"current"},)"
          R"({"id":"t-3","title":"Form","phase":"live","pid":4121,"protection":"input"},)"
          R"({"id":"t-4","title":"Slept","phase":"dormant","pid":null,"protection":null}],)"
          R"("processes":null,"matched":4,"next":null})")},
      {"a tabs page with more after it", req("taskManager.snapshot", R"({"view":"tabs","offset":"24","query":"0"})"),
       [](FakeServices& fakes, TestContext&) {
         // All 50 titles contain the "0" of the query, so the filter drops nothing and matched is
         // 50. The offset is sent as the string "24", which has to work like the number 24.
         for (int i = 0; i < 50; ++i) fakes.core.taskTabs.push_back(tabRow(i + 1, "x0", TabState::Live, 1, std::nullopt));
       },
       ok(R"({"overview":)" + kZeroOverview + R"(,"tabs":[)" + [] {
            // Builds the expected page in place. A page holds 24 rows, so offset 24 covers indexes
            // 24 to 47, which are ids t-25 to t-48 because ids start at 1. Two tabs remain after
            // it, so next is 48.
            std::string rows;
            for (int i = 24; i < 48; ++i) {
              // The comma goes before each row but the first, as JSON allows no trailing one. The
              // explicit std::string is needed because two C strings cannot be joined with +.
              rows += (i > 24 ? "," : "") + std::string(R"({"id":"t-)") + std::to_string(i + 1) +
                      R"(","title":"x0","phase":"live","pid":1,"protection":null})";
            }
            return rows;
          }() + R"(],"processes":null,"matched":50,"next":48})"),
       coreCalls({"listTaskTabs 0 24"})},
      {"an offset beyond the matches", req("taskManager.snapshot", R"({"view":"tabs","offset":9})"),
       [](FakeServices& fakes, TestContext&) {
         // An offset past the end is not an error: with one match and offset 9 the reply has an
         // empty tabs array, still reports matched 1, and has no next page.
         fakes.core.taskTabs = {tabRow(1, "a", TabState::Live, 1, std::nullopt)};
       },
       ok(R"({"overview":)" + kZeroOverview + R"(,"tabs":[],"processes":null,"matched":1,"next":null})")},
      {"snapshot of processes by pid", req("taskManager.snapshot", R"({"view":"processes","order":"pidAsc"})"),
       [](FakeServices& fakes, TestContext&) {
         // In this view the roles swap: processes is an array and tabs is null, not empty. The
         // list is already ascending by pid and the reply keeps that order; the recorded call
         // checks what the core was asked for.
         fakes.core.taskProcesses = {{10, 5000, 0, true}, {20, 7000, 2, false}};
       },
       ok(R"({"overview":)" + kZeroOverview + R"(,"tabs":null,"processes":[)"
          R"({"pid":10,"privateBytes":5000,"tabs":0,"browser":true},{"pid":20,"privateBytes":7000,"tabs":2,"browser":false}],)"
          R"("matched":2,"next":null})"),
       coreCalls({"listTaskProcesses 3 0"})},
      {"snapshot without a view", req("taskManager.snapshot", "{}"), nullptr, kBadParams},
      {"tabs ordered by pid", req("taskManager.snapshot", R"({"view":"tabs","order":"pidAsc"})"), nullptr,
       kBadParams},
      {"processes with a query", req("taskManager.snapshot", R"({"view":"processes","query":"a"})"), nullptr,
       kBadParams},
      {"a query of 257 bytes", req("taskManager.snapshot", R"({"view":"tabs","query":")" + std::string(257, 'q') + "\"}"),
       nullptr, kBadParams},
      {"a query of 256 bytes", req("taskManager.snapshot", R"({"view":"tabs","query":")" + std::string(256, 'q') + "\"}"),
       nullptr, ok(R"({"overview":)" + kZeroOverview + R"(,"tabs":[],"processes":null,"matched":0,"next":null})")},
      {"an offset past 32 bits", req("taskManager.snapshot", R"({"view":"tabs","offset":4294967296})"), nullptr,
       kBadParams},
      {"focus a tab", req("taskManager.focus", R"({"id":"t-12"})"),
       [](FakeServices&, TestContext& test) { test.context.commandTabId = 3; }, ok(R"("done")"),
       coreCalls({"focus 3 12"})},
      {"discard a tab from the page", req("taskManager.discard", R"({"id":"t-18446744073709551615"})"),
       [](FakeServices&, TestContext& test) { test.asPageBridge(7); }, ok(R"("done")"),
       coreCalls({"discard 7 18446744073709551615"})},
      {"discard the active tab", req("taskManager.discard", R"({"id":"t-3"})"),
       [](FakeServices& fakes, TestContext&) { fakes.core.tabAction = TaskActionResult::Protected; },
       ok(R"("protected")")},
      {"focus a closed tab", req("taskManager.focus", R"({"id":"t-3"})"),
       [](FakeServices& fakes, TestContext&) { fakes.core.tabAction = TaskActionResult::NotFound; },
       ok(R"("notFound")")},
      {"focus when the command tab is no longer active", req("taskManager.focus", R"({"id":"t-3"})"),
       [](FakeServices& fakes, TestContext&) { fakes.core.tabAction = TaskActionResult::Unavailable; },
       ok(R"("unavailable")")},
      {"an id without its prefix", req("taskManager.focus", R"({"id":"12"})"), nullptr, kBadParams},
      {"the prefix alone", req("taskManager.focus", R"({"id":"t-"})"), nullptr, kBadParams},
      {"an id past 64 bits", req("taskManager.discard", R"({"id":"t-18446744073709551616"})"), nullptr, kBadParams},
      {"an id with a sign", req("taskManager.discard", R"({"id":"t-+1"})"), nullptr, kBadParams},
  };
  // Methods whose gate rows differ only in the allowed caller. privacy.openPrivateWindow is not
  // listed because it needs Side::UserInitiated, which the loop below does not choose.
  const std::pair<const char*, const char*> gated[] = {
      {"privacy.clear", R"({"history":true})"}, {"privacy.status", ""}, {"search.getConfig", ""},
      {"search.setConfig", "{}"}, {"taskManager.snapshot", R"({"view":"tabs"})"},
      {"taskManager.focus", R"({"id":"t-1"})"}, {"taskManager.discard", R"({"id":"t-1"})"}};
  for (const auto& [method, params] : gated) {
    // Copied into a std::string so that == compares text; on the const char* it would compare
    // addresses.
    const std::string name = method;
    // The methods that act (clear, setConfig, focus, discard) need the user or the plug-in's page,
    // and the three that only report accept any side. The suffix tests would also catch a new
    // method ending in "focus" or "discard", and a new acting method with another name has to be
    // added here.
    const bool userOrBridge = name == "privacy.clear" || name == "search.setConfig" || name.ends_with("focus") ||
                              name.ends_with("discard");
    for (Row& row : gateRows(method, params, userOrBridge ? Side::UserOrBridge : Side::Any)) {
      rows.push_back(std::move(row));
    }
  }
  // Added on its own because opening the window must be started by the user; a request from the
  // bridge is not enough.
  for (Row& row : gateRows("privacy.openPrivateWindow", "", Side::UserInitiated)) rows.push_back(std::move(row));
  // Must stay last, since rows appended after this call would never run.
  runRows(rows);
}

}  // namespace
}  // namespace vell
