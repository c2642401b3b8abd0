// Reader mode: the article session, its entry points and the four methods.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Takes one article session from opening to its end and checks what the plug-in's page is told at
// each point. The arranging functions build on each other: pageShown prepares tab 2 and the
// script, pending opens the reader and moves the request to tab 9, and answered then delivers a
// reply. A reply counts only while the session is pending and only with the right tab and number.
// Rows that need an odd moment call these steps themselves and then disturb the state.
void pageShown(FakeServices& fakes, TestContext& test) {
  webPageActive(fakes, test);
  fakes.tools.readerScript = "(()=>0)()";
}

// The reader is opened while tab 2 is still active, and only then does the request move to tab 9.
// Records are cleared last, so a check such as the exact "activateTab 2" sees only the method
// under test. A failed ASSERT_TRUE leaves just this function, so a caller such as answered would
// still go on.
void pending(FakeServices& fakes, TestContext& test) {
  pageShown(fakes, test);
  ASSERT_TRUE(openReader(fakes.services, "example.plugin", kSourceTab, 1));
  fromPluginPage(fakes, test);
  clearRecords(fakes);
}

// The number must be that of the session's request: 1 for the first opening, 2 after opening
// again.
void answer(FakeServices& fakes, std::uint64_t tab, std::uint64_t number, const std::string& payload) {
  onArticleSnapshot(fakes.services, tab, number, payload.c_str(), payload.size());
}

// `size` bytes between braces.
std::string article(std::size_t size) { return "{" + patterned(size - 2) + "}"; }

// The payload is the raw JSON text of the reply, so a word needs its own quotes, as in
// "\"noArticle\"". It is captured by value because the step runs later, in runRows.
Arrange answered(std::string payload) {
  return [payload](FakeServices& fakes, TestContext& test) {
    pending(fakes, test);
    answer(fakes, kSourceTab, 1, payload);
  };
}

// The defaults describe the first session. Unavailable and stale sessions keep their generation
// and address; only idle is expected with 0 and an empty address.
std::string state(std::string_view word, int generation = 1, std::string_view url = kPageAddress) {
  return ok(R"({"state":")" + std::string(word) + R"(","generation":)" + std::to_string(generation) + R"(,"url":")" +
            std::string(url) + "\"}");
}

// `next` is inserted without quotes, so pass digits or the word null.
std::string chunk(std::string_view bytes, std::string_view next) {
  return ok(R"({"dataBase64":")" + base64Of(bytes) + R"(","next":)" + std::string(next) + "}");
}

// Long enough for three chunks of 12288 bytes, starting at 0, 12288 and 24576, the last holding
// 5424. The pattern repeats every 23 bytes, which does not divide 12288, so a chunk from the wrong
// start has different bytes. The text between the braces is not JSON, so these rows rely on the
// session not parsing it.
const std::string k30000 = article(30000);

TEST(PluginApiReaderMode, ConformanceTable) {
  // The size rows mark the exact limit: 196607 bytes are ready and 196608, which is 16 full
  // chunks, are unavailable. Reading at offset 30000 of 30000 bytes is not found rather than an
  // empty chunk.
  std::vector<Row> rows = {
      {"open", req("reading.open"), pageShown, ok("true"),
       [](FakeServices& fakes) {
         // The shell is addressed by view 20, not by tab 2, and gets the script text set in
         // pageShown.
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"readArticle 20 1 (()=>0)()"});
         EXPECT_EQ(fakes.tools.article.pageTab, kPluginTab);
       }},
      {"open when posting fails", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         // Has to be set before openReader, which posts the request. Opening still succeeds; the
         // page learns of the failure through the state.
         fakes.shell.articlePosts = false;
         ASSERT_TRUE(openReader(fakes.services, "example.plugin", kSourceTab, 1));
         fromPluginPage(fakes, test);
       },
       state("unavailable")},
      {"open from an internal page", req("reading.open"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.core.tab(kSourceTab)->internalPage = true;
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(noOperationRan(fakes)); }},
      {"open from a tab that is not active", req("reading.open"),
       [](FakeServices& fakes, TestContext& test) {
         // The command still names tab 2 while tab 5 is active, so the two disagree and opening is
         // refused.
         pageShown(fakes, test);
         fakes.core.addInternalTab(5);
         fakes.core.activate(5);
       },
       ok("false")},
      {"open while the page loads", req("reading.open"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.core.tab(kSourceTab)->loading = true;
       },
       ok("false")},
      {"open for a page with a user name", req("reading.open"),
       [](FakeServices& fakes, TestContext& test) {
         // Only the committed address changes; the tab keeps its plain one. The refusal therefore
         // depends on what the shell reports for the view.
         pageShown(fakes, test);
         fakes.shell.committedUrls[kSourceView] = "http://u:p@127.0.0.1:8080/";
       },
       ok("false")},
      {"open for a plug-in without a page", req("reading.open"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.host.enabled.clear();
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.core.calls.empty()); }},
      {"open with params", req("reading.open", R"({"x":1})"), pageShown, kBadParams},
      {"pending, generation 1", req("reading.article"), pending, state("pending")},
      {"ready", req("reading.article"), answered(k30000), state("ready")},
      {"no article", req("reading.article"), answered("\"noArticle\""), state("noArticle")},
      {"too large", req("reading.article"), answered("\"tooLarge\""), state("tooLarge")},
      {"the bundle's own error literal", req("reading.article"), answered("\"sourceChanged\""), state("unavailable")},
      {"196,607 bytes are accepted", req("reading.article"), answered(article(196607)), state("ready")},
      {"196,608 bytes are not", req("reading.article"), answered(article(196608)), state("unavailable")},
      {"not an object", req("reading.article"), answered("[1]"), state("unavailable")},
      {"a reply for another tab", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         // Right number, wrong tab: the reply is dropped and the session goes on waiting. The next
         // row does the reverse, with the right tab and number 0.
         pending(fakes, test);
         answer(fakes, 3, 1, k30000);
       },
       state("pending")},
      {"a reply with an old number", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         pending(fakes, test);
         answer(fakes, kSourceTab, 0, k30000);
       },
       state("pending")},
      {"a reply after the time-out", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         pending(fakes, test);
         // Advancing the clock is followed by the expiry call, which ends the wait. The late reply
         // must not turn unavailable into ready.
         fakes.clock.advance(5000);
         expirePageToolRequests(fakes.services);
         answer(fakes, kSourceTab, 1, k30000);
       },
       state("unavailable")},
      {"a second reply changes nothing", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         answered("\"noArticle\"")(fakes, test);
         answer(fakes, kSourceTab, 1, k30000);
       },
       state("noArticle")},
      {"the source page navigated", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         // Releasing by the source tab makes the session stale but keeps its generation and
         // address, unlike the end of the session through tab 9 further down, which resets it to
         // idle.
         answered(k30000)(fakes, test);
         releaseArticleBuffer(fakes.tools, kSourceTab);
       },
       state("stale")},
      {"the article from another plug-in", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         // Changed after the session exists, so the article still belongs to example.plugin. The
         // other plug-in sees the same idle reply as if there were none.
         answered(k30000)(fakes, test);
         test.context.pluginId = "other.plugin";
       },
       state("idle", 0, "")},
      {"the reader tab closed", req("reading.article"),
       [](FakeServices& fakes, TestContext& test) {
         answered(k30000)(fakes, test);
         endArticleSession(fakes.tools, kPluginTab);
       },
       state("idle", 0, "")},
      {"read the first chunk", req("reading.read", R"({"generation":1,"offset":0})"), answered(k30000),
       chunk(k30000.substr(0, 12288), "12288")},
      {"read the last chunk", req("reading.read", R"({"generation":1,"offset":24576})"), answered(k30000),
       chunk(k30000.substr(24576), "null"),
       [](FakeServices&) { EXPECT_EQ(k30000.size() - 24576, 5424u); }},
      {"read at the end", req("reading.read", R"({"generation":1,"offset":30000})"), answered(k30000), kNotFound},
      {"read with the number forms", req("reading.read", R"({"generation":1.0,"offset":"12288"})"), answered(k30000),
       chunk(k30000.substr(12288, 12288), "24576")},
      {"read an earlier session", req("reading.read", R"({"generation":1,"offset":0})"),
       [](FakeServices& fakes, TestContext& test) {
         pending(fakes, test);
         answer(fakes, kSourceTab, 1, k30000);
         // Opening needs tab 2 active again, as pending left tab 9 in front. The second opening
         // starts generation 2, so a read for generation 1 finds nothing even though the text is
         // identical.
         fakes.core.activate(kSourceTab);
         ASSERT_TRUE(openReader(fakes.services, "example.plugin", kSourceTab, 1));
         answer(fakes, kSourceTab, 2, k30000);
       },
       kNotFound},
      {"read when stale", req("reading.read", R"({"generation":1,"offset":0})"),
       [](FakeServices& fakes, TestContext& test) {
         // Once stale, the state can still be asked for but the text can no longer be read.
         answered(k30000)(fakes, test);
         releaseArticleBuffer(fakes.tools, kSourceTab);
       },
       kNotFound},
      {"read a negative offset", req("reading.read", R"({"generation":1,"offset":-5})"), answered(k30000), kBadParams},
      {"read with another key", req("reading.read", R"({"generation":1,"offset":0,"x":0})"), answered(k30000),
       kBadParams},
      {"read past 64 bits", req("reading.read", R"({"generation":18446744073709551616,"offset":0})"),
       answered(k30000), kBadParams},
      {"return to the page", req("reading.returnToPage"), answered(k30000), ok("true"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.core.calls, std::vector<std::string>{"activateTab 2"}); }},
      {"return while the reader tab is not active", req("reading.returnToPage"),
       [](FakeServices& fakes, TestContext& test) {
         answered(k30000)(fakes, test);
         // Returning works only from the reader's own tab, so a page in the background cannot
         // switch tabs.
         fakes.core.activate(kSourceTab);
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.core.calls.empty()); }},
      {"return after the source tab closed", req("reading.returnToPage"),
       [](FakeServices& fakes, TestContext& test) {
         answered(k30000)(fakes, test);
         fakes.core.remove(kSourceTab);
       },
       ok("false")},
  };
  // Opening must come from the user, while the three methods below are for the plug-in's page
  // alone.
  for (Row& row : gateRows("reading.open", "", Side::UserInitiated)) rows.push_back(std::move(row));
  for (Row& row : gateRows("reading.article", "", Side::BridgeOnly)) rows.push_back(std::move(row));
  for (Row& row : gateRows("reading.read", R"({"generation":1,"offset":0})", Side::BridgeOnly)) {
    rows.push_back(std::move(row));
  }
  for (Row& row : gateRows("reading.returnToPage", "", Side::BridgeOnly)) rows.push_back(std::move(row));
  runRows(rows);
}

}  // namespace
}  // namespace vell
