// Page source: the session, its entry points and the three methods.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Opens the session as the command would and hands it the engine's answer.
Arrange sourceAnswered(std::string source) {
  // The source is captured by value because the row runs long after the argument is gone. Number 1
  // is that of the first open. The records are cleared last, so a row's checks see only what the
  // tested request did. A failed ASSERT leaves this lambda alone, not the row that called it.
  return [source](FakeServices& fakes, TestContext& test) {
    webPageActive(fakes, test);
    ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
    onPageSource(fakes.services, 1, source.c_str(), source.size());
    fromPluginPage(fakes, test);
    clearRecords(fakes);
  };
}

// The reply is compared as exact text, so the member order here is part of the expectation, and
// the url goes in unescaped. The bytes are those kept, not those received: 524,289 bytes give
// 524,288 and truncated true, while a two-byte character starting at 524,287 is dropped whole and
// leaves 524,287.
std::string status(std::string_view state, int generation, std::string_view url, std::size_t bytes, bool truncated) {
  return ok(R"({"state":")" + std::string(state) + R"(","generation":)" + std::to_string(generation) +
            R"(,"url":")" + std::string(url) + R"(","bytes":)" + std::to_string(bytes) +
            R"(,"truncated":)" + (truncated ? "true" : "false") + "}");
}

// The next offset is passed as raw JSON, so it can be a bare number or null, which marks the last
// chunk.
std::string chunk(std::string_view bytes, std::string_view next) {
  return ok(R"({"sourceBase64":")" + base64Of(bytes) + R"(","next":)" + std::string(next) + "}");
}

// Long enough for two chunks: 12,288 bytes, then the remaining 7,712. As 12,288 is divisible by
// three, the first chunk's base64 has no padding.
const std::string kSource20000 = patterned(20000);

// A row holds a name, a request, an optional set-up, the exact reply and, where the reply alone
// does not tell enough, a check of the fakes. Set-ups for status and read end in fromPluginPage,
// as those two methods answer the plug-in's own page.
TEST(PluginApiPageSource, ConformanceTable) {
  std::vector<Row> rows = {
      {"open", req("pageSource.open"), [](FakeServices& fakes, TestContext& test) { webPageActive(fakes, test); },
       ok("true"),
       [](FakeServices& fakes) {
         // The trailing 1 is the generation of the first open. The engine's answer has to bring it
         // back, and status and read use the same number.
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"requestPageSource 20 1"});
         EXPECT_EQ(fakes.host.openedPages, std::vector<std::string>{"example.plugin"});
         // The session is tied to the tab of the plug-in page; requests from other tabs see none
         // of it.
         EXPECT_EQ(fakes.tools.pageSource.pageTab, kPluginTab);
         EXPECT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Pending);
       }},
      {"open when the request cannot be made", req("pageSource.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The reply is still true, because the viewer did open; the failed request shows up as
         // the Unavailable state instead.
         fakes.shell.sourceRequests = false;
       },
       ok("true"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Unavailable); }},
      {"open without a command tab context", req("pageSource.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         test.context.commandTab = nullptr;
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(noOperationRan(fakes)); }},
      {"open after the page navigated elsewhere", req("pageSource.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The committed address no longer matches the command's, and the empty openedPages proves
         // that this is checked before the viewer is opened.
         fakes.shell.committedUrls[kSourceView] = "http://127.0.0.1:8080/page/other";
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.host.openedPages.empty()); }},
      {"open while the page loads", req("pageSource.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.core.tab(kSourceTab)->loading = true;
       },
       ok("false")},
      {"open while shutting down", req("pageSource.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.core.shuttingDown = true;
       },
       ok("false")},
      {"open when the plug-in page cannot be shown", req("pageSource.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The viewer comes first and the engine is asked second, so with no page to show it in,
         // no source is requested.
         fakes.host.pageOpens = false;
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"open with params", req("pageSource.open", R"({"x":1})"), nullptr, kBadParams},
      {"status while pending", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // No answer is delivered here, so the generation and address are already known while the
         // byte count is still 0.
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         fromPluginPage(fakes, test);
       },
       status("pending", 1, kPageAddress, 0, false)},
      {"status when ready", req("pageSource.status"), sourceAnswered(kSource20000),
       status("ready", 1, kPageAddress, 20000, false)},
      {"status from another plug-in", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered("<p>x</p>")(fakes, test);
         // A foreign plug-in gets the same reply as if no session existed, with generation 0 and
         // an empty url, so nothing about the page leaks to it.
         test.context.pluginId = "other.plugin";
       },
       status("idle", 0, "", 0, false)},
      {"status from another page", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered("<p>x</p>")(fakes, test);
         // The same plug-in in a tab other than its viewer is treated like a stranger too.
         test.context.commandTabId = 8;
       },
       status("idle", 0, "", 0, false)},
      {"the source page navigated", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered(kSource20000)(fakes, test);
         // Going stale drops the address and the text but keeps generation 1, so the viewer can
         // tell this from idle.
         releasePageSourceBuffer(fakes.tools, kSourceTab);
       },
       status("stale", 1, "", 0, false)},
      {"no answer within 5,000 ms", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         // Both sides of the limit: at 4,999 ms the request is still pending, and one more
         // millisecond, exactly 5,000, expires it. expirePageToolRequests is called after each
         // step to apply the time-out.
         fakes.clock.advance(4999);
         expirePageToolRequests(fakes.services);
         ASSERT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Pending);
         fakes.clock.advance(1);
         expirePageToolRequests(fakes.services);
         fromPluginPage(fakes, test);
       },
       status("unavailable", 1, kPageAddress, 0, false)},
      {"the engine gave no source", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         // A null source ends like a time-out: unavailable, with the address kept.
         onPageSource(fakes.services, 1, nullptr, 0);
         fromPluginPage(fakes, test);
       },
       status("unavailable", 1, kPageAddress, 0, false)},
      // A late answer must not revive a session that timed out or went stale.
      {"a late answer after the time-out", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         fakes.clock.advance(5000);
         expirePageToolRequests(fakes.services);
         // The number is the right one, so only the state, no longer pending, can turn this answer
         // away. The last argument is the text's length in bytes, 11.
         onPageSource(fakes.services, 1, "<p>late</p>", 11);
         fromPluginPage(fakes, test);
       },
       status("unavailable", 1, kPageAddress, 0, false)},
      {"a late answer after the page went stale", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         // Released while the answer is still outstanding, so a session can go stale without ever
         // having held any text.
         releasePageSourceBuffer(fakes.tools, kSourceTab);
         onPageSource(fakes.services, 1, "<p>late</p>", 11);
         fromPluginPage(fakes, test);
       },
       status("stale", 1, "", 0, false)},
      {"an answer to an older request", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         // The first open brought up the plug-in page, so the web tab is made active again for the
         // second. That one gets generation 2, and the answer numbered 1 is then ignored.
         fakes.core.activate(kSourceTab);
         ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
         onPageSource(fakes.services, 1, "<p>old</p>", 10);
         fromPluginPage(fakes, test);
       },
       status("pending", 2, kPageAddress, 0, false)},
      {"an answer while an idle session waits for nothing", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // An idle session reports generation 0, so this answer matches by number; it must be
         // refused because nothing is pending.
         onPageSource(fakes.services, 0, "<p>x</p>", 8);
         fromPluginPage(fakes, test);
       },
       status("idle", 0, "", 0, false)},
      {"a source of 524,288 bytes is kept whole", req("pageSource.status"), sourceAnswered(patterned(524288)),
       status("ready", 1, kPageAddress, 524288, false)},
      {"a source of 524,289 bytes is cut", req("pageSource.status"), sourceAnswered(patterned(524289)),
       status("ready", 1, kPageAddress, 524288, true)},
      {"a cut never splits a character", req("pageSource.status"),
       sourceAnswered(patterned(524287) + "\xC3\xA9"), status("ready", 1, kPageAddress, 524287, true)},
      {"read the first chunk", req("pageSource.read", R"({"generation":1,"offset":0})"),
       sourceAnswered(kSource20000), chunk(kSource20000.substr(0, 12288), "12288")},
      {"read the last chunk", req("pageSource.read", R"({"generation":"1","offset":12288})"),
       sourceAnswered(kSource20000), chunk(kSource20000.substr(12288), "null")},
      {"read at the end", req("pageSource.read", R"({"generation":1,"offset":20000})"), sourceAnswered(kSource20000),
       kNotFound},
      {"read an old generation", req("pageSource.read", R"({"generation":0,"offset":0})"),
       sourceAnswered(kSource20000), kNotFound},
      {"read after the page navigated", req("pageSource.read", R"({"generation":1,"offset":0})"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered(kSource20000)(fakes, test);
         // Once the text is gone, a read with the right generation is not found, just like an old
         // generation or an offset at the end, rather than an empty chunk.
         releasePageSourceBuffer(fakes.tools, kSourceTab);
       },
       kNotFound},
      {"read from another plug-in", req("pageSource.read", R"({"generation":1,"offset":0})"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered(kSource20000)(fakes, test);
         // Another plug-in gets the same not-found reply even with the right generation and
         // offset.
         test.context.pluginId = "other.plugin";
       },
       kNotFound},
      {"read with a negative offset", req("pageSource.read", R"({"generation":1,"offset":-1})"),
       sourceAnswered(kSource20000), kBadParams},
      {"read with another key", req("pageSource.read", R"({"generation":1,"offset":0,"size":5})"),
       sourceAnswered(kSource20000), kBadParams},
      {"read without the offset", req("pageSource.read", R"({"generation":1})"), sourceAnswered(kSource20000),
       kBadParams},
      {"the viewer tab closed", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered(kSource20000)(fakes, test);
         // The outcome depends on which tab closed. Without the viewer nobody is left to read, so
         // the session returns to idle; without the source tab, as in the next row, the viewer
         // stays and sees stale with its generation.
         endPageSourceSession(fakes.tools, kPluginTab);
       },
       status("idle", 0, "", 0, false)},
      {"the source tab closed", req("pageSource.status"),
       [](FakeServices& fakes, TestContext& test) {
         sourceAnswered(kSource20000)(fakes, test);
         endPageSourceSession(fakes.tools, kSourceTab);
         endPageSourceSession(fakes.tools, kSourceTab);  // a second event of that tab changes nothing
       },
       status("stale", 1, "", 0, false)},
  };
  // Opening needs a user's action, while status and read are accepted only over the page's bridge,
  // hence the different sides.
  for (Row& row : gateRows("pageSource.open", "", Side::UserInitiated)) rows.push_back(std::move(row));
  for (Row& row : gateRows("pageSource.status", "", Side::BridgeOnly)) rows.push_back(std::move(row));
  // The params are valid here, so a refusal in these rows can only come from the gate.
  for (Row& row : gateRows("pageSource.read", R"({"generation":1,"offset":0})", Side::BridgeOnly)) {
    rows.push_back(std::move(row));
  }
  // The bridge gate comes before the params.
  rows.push_back({"read with bad params from a run", req("pageSource.read", R"({"x":1})"), nullptr, kDenied});
  // Runs last, after the gate rows have joined the table; rows appended later would not be run.
  runRows(rows);
}

}  // namespace
}  // namespace vell
