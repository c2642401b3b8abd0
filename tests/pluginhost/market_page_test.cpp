/*
 * Checks the HTML that buildMarketPage makes from a download state, catalog text and the
 * documentation host, and the escaping it relies on. The string helpers build on each other:
 * single entries are joined into a catalog, the catalog is turned into a page, and pieces of that
 * page are searched for or counted. Expected markup is compared as exact text, so a change to the
 * wording or to an attribute's quoting has to be made here too. The tests share nothing but
 * constants and helpers, and can run in any order.
 */
#include "pluginhost/market_page.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

constexpr std::string_view kHost = "docs.vell.test";

// Pastes its arguments into the JSON unescaped, so a caller must pass text that is already valid
// inside a JSON string; a bare double quote or backslash would break the catalog instead of
// testing the page. The default address lies on kHost and therefore yields a link.
std::string entryJson(const std::string& id, const std::string& description = "d",
                      const std::string& url = "https://docs.vell.test/p") {
  return "{\"id\":\"" + id + "\",\"name\":\"N " + id + "\",\"permission\":\"tabs.read\",\"description\":\"" +
         description + "\",\"url\":\"" + url + "\"}";
}

// Gives the entries distinct ids, acme.p0, acme.p1 and so on. With 0 entries the list is empty but
// still valid JSON.
std::string catalogJson(int entries, int version = 1) {
  std::string text = "{\"version\":" + std::to_string(version) + ",\"entries\":[";
  for (int i = 0; i < entries; ++i) text += (i ? "," : "") + entryJson("acme.p" + std::to_string(i));
  return text + "]}";
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns a string. When building fails it hands back an empty string, so the
// caller's own searches fail as well instead of reading a missing document.
std::string page(MarketDownloadState state, std::string_view catalog = {}) {
  auto document = buildMarketPage(state, catalog, kHost);
  EXPECT_TRUE(document.ok());
  if (!document) return {};
  // The terminator sits just past the view, at index length, so the buffer must hold length + 1
  // bytes and length must not count it.
  EXPECT_EQ(document->text[document->length], '\0');
  return std::string(document->view());
}

// Resumes one byte after each hit, so overlapping matches count: "aa" occurs twice in "aaa". The
// tags searched for here cannot overlap themselves.
std::size_t countOf(const std::string& text, std::string_view piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST(EscapeHtml, WritesTheFiveReferencesAndCopiesEverythingElse) {
  std::string out;
  // Appends instead of assigning, because the escaper may hand over its output in several pieces;
  // the test fixes the joined result, not how it is cut up.
  auto write = [&out](std::string_view bytes) -> Status { out += bytes; return {}; };
  ASSERT_TRUE(escapeHtml(write, "a&b<c>d\"e'f 中"));
  EXPECT_EQ(out, "a&amp;b&lt;c&gt;d&quot;e&#39;f 中");
}

// With "x<y" there is plain text and a reference to write, and the writer refuses whatever comes
// first. The caller must get NoSpaceLeft itself, not a general failure.
TEST(EscapeHtml, PassesTheWritersErrorOn) {
  auto refuse = [](std::string_view) -> Status { return fail(Error::NoSpaceLeft); };
  auto status = escapeHtml(refuse, "x<y");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::NoSpaceLeft);
}

// Without cards the page shows one sentence, chosen in steps: the download state first, then
// whether the catalog is well formed, then whether it is one this page can show. A missing or
// quoted version, an unknown or repeated member and trailing text are format errors. Version 2 and
// a list of 33 entries are well formed and get the other message.
TEST(MarketPage, StatusParagraphsFollowTheDownloadAndTheCatalog) {
  // One row cuts off this entry's closing brace and adds a sixth member, "extra", to show that
  // unknown members are refused inside an entry as well as at the top level.
  const std::string entry = entryJson("acme.a");
  const struct {
    MarketDownloadState state;
    std::string catalog;
    std::string_view status;
  } cases[] = {
      {MarketDownloadState::NotStarted, "", "<p role=status>正在加载 Vell 插件目录…</p>"},
      {MarketDownloadState::Downloading, "", "<p role=status>正在加载 Vell 插件目录…</p>"},
      {MarketDownloadState::Failed, "", "<p role=status>暂时无法连接 Vell 插件市场。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded, "{\"entries\":[" + entry + "]}", "<p role=status>目录格式无效。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded, "{\"version\":1,\"entries\":[],\"x\":1}",
       "<p role=status>目录格式无效。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded,
       "{\"version\":1,\"entries\":[" + entry.substr(0, entry.size() - 1) + ",\"extra\":\"\"}]}",
       "<p role=status>目录格式无效。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded, "{\"version\":1,\"entries\":[],\"version\":1}",
       "<p role=status>目录格式无效。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded, catalogJson(1) + "x", "<p role=status>目录格式无效。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded, "{\"version\":\"1\",\"entries\":[]}",
       "<p role=status>目录格式无效。请按 F5 重试。</p>"},
      {MarketDownloadState::Downloaded, catalogJson(1, 2), "<p role=status>暂时无法读取此版本的插件目录。</p>"},
      {MarketDownloadState::Downloaded, catalogJson(33), "<p role=status>暂时无法读取此版本的插件目录。</p>"},
  };
  for (const auto& c : cases) {
    // Adds the catalog to a failure message; for the three rows without a catalog the trace is
    // empty and the printed document has to tell them apart.
    SCOPED_TRACE(c.catalog);
    const std::string document = page(c.state, c.catalog);
    // Looking for the paragraph together with the closing tags proves that nothing follows it: no
    // search box, no card section and no script.
    EXPECT_NE(document.find(std::string(c.status) + "</main></html>"), std::string::npos) << document;
    EXPECT_EQ(document.find("<article>"), std::string::npos);
  }
}

// Position 0 matters for the doctype, since anything ahead of it could put a browser into quirks
// mode. The charset comes before the title so that the Chinese text after it is decoded as UTF-8.
TEST(MarketPage, HeadAndIntroComeFirst) {
  const std::string document = page(MarketDownloadState::Downloading);
  EXPECT_EQ(document.find("<!doctype html><html lang=zh-CN><meta charset=utf-8>"), 0u);
  EXPECT_NE(document.find("<title>插件市场 · Vell Browser</title><style>"), std::string::npos);
  EXPECT_NE(document.find("</style><main><h1>插件市场</h1><p class=intro>浏览 Vell 插件目录，或"
                          "<a href=\"vell://plugins/\">管理已安装的插件</a>。</p>"),
            std::string::npos);
}

// Four cards differ in their address. The link requires the https scheme and the exact host, where
// a plain prefix test would also accept docs.vell.test.evil.test. An address that fails costs the
// card its link, not its place on the page.
TEST(MarketPage, CardTextIsEscapedAndLinksOnlyToTheDocumentationServer) {
  // The doubled backslashes put \" into the JSON, which the parser turns back into a plain quote.
  // The page must then write it as &quot;, so decoding JSON has to come before escaping HTML.
  const std::string catalog =
      "{\"version\":1,\"entries\":["
      "{\"id\":\"acme.hello\",\"name\":\"<b>Hi</b>\",\"permission\":\"tabs.read\","
      "\"description\":\"It's \\\"ok\\\" & fine\",\"url\":\"https://docs.vell.test/p\"},"
      "{\"id\":\"acme.evil\",\"name\":\"E\",\"permission\":\"p\",\"description\":\"d\","
      "\"url\":\"https://docs.vell.test.evil.test/p\"},"
      "{\"id\":\"acme.base\",\"name\":\"B\",\"permission\":\"p\",\"description\":\"d\","
      "\"url\":\"https://docs.vell.test/\"},"
      "{\"id\":\"acme.http\",\"name\":\"H\",\"permission\":\"p\",\"description\":\"d\","
      "\"url\":\"http://docs.vell.test/p\"}]}";
  const std::string document = page(MarketDownloadState::Downloaded, catalog);
  EXPECT_NE(document.find("<label for=search>搜索插件</label><input id=search type=search "
                          "placeholder='输入名称或插件 ID'><section id=cards><article>"),
            std::string::npos);
  EXPECT_NE(document.find("<article><h2>&lt;b&gt;Hi&lt;/b&gt;</h2><p>It&#39;s &quot;ok&quot; &amp; fine</p>"
                          "<small>acme.hello · tabs.read</small>"
                          "<p><a href=\"https://docs.vell.test/p\">查看说明</a></p></article>"),
            std::string::npos);
  // The card closes straight after the small text, which shows that the link paragraph is absent
  // and not merely empty.
  EXPECT_NE(document.find("<small>acme.evil · p</small></article>"), std::string::npos);
  EXPECT_NE(document.find("<small>acme.base · p</small><p><a href=\"https://docs.vell.test/\">"), std::string::npos);
  EXPECT_NE(document.find("<small>acme.http · p</small></article>"), std::string::npos);
  // acme.hello and acme.base have links; the other host and the http address have none.
  EXPECT_EQ(countOf(document, "查看说明"), 2u);
  EXPECT_NE(document.find("</section><p id=empty hidden role=status>没有匹配的插件。</p><script>"), std::string::npos);
  EXPECT_NE(document.find("</script></main></html>"), std::string::npos);
}

// Pins both sides of the limits: 32 entries are shown where 33 are refused as a whole, a
// description of 600 bytes stays and one of 601 goes. An oversized entry is dropped alone and its
// neighbours keep their cards.
TEST(MarketPage, ThirtyTwoEntriesGiveThirtyTwoCardsAndAnOversizedOneIsLeftOut) {
  EXPECT_EQ(countOf(page(MarketDownloadState::Downloaded, catalogJson(32)), "<article>"), 32u);

  const std::string catalog = "{\"version\":1,\"entries\":[" + entryJson("acme.a") + "," +
                              entryJson("acme.long", std::string(601, 'x')) + "," +
                              entryJson("acme.edge", std::string(600, 'y')) + "," +
                              entryJson(std::string(97, 'i')) + "]}";
  const std::string document = page(MarketDownloadState::Downloaded, catalog);
  // Four entries go in; the 601-byte description and the 97-byte id drop out, which leaves acme.a
  // and acme.edge.
  EXPECT_EQ(countOf(document, "<article>"), 2u);
  EXPECT_EQ(document.find("acme.long"), std::string::npos);
  EXPECT_NE(document.find("acme.edge"), std::string::npos);
}

TEST(MarketPage, TheFullestCatalogFits) {
  // 32 entries near the limits, every byte needing the longest reference.
  std::string catalog = "{\"version\":1,\"entries\":[";
  // Each apostrophe grows to the five bytes of &#39;. The id, name, permission and description
  // hold 96 + 128 + 128 + 540 = 892 of them, or 4,460 bytes escaped, so 32 cards need 142,720
  // bytes for these texts before any markup. The page buffer has to be sized for that growth, not
  // for the catalog.
  for (int i = 0; i < 32; ++i) {
    catalog += std::string(i ? "," : "") + "{\"id\":\"" + std::string(96, '\'') + "\",\"name\":\"" +
               std::string(128, '\'') + "\",\"permission\":\"" + std::string(128, '\'') +
               "\",\"description\":\"" + std::string(540, '\'') + "\",\"url\":\"https://docs.vell.test/" +
               std::string(8, '\'') + "\"}";
  }
  catalog += "]}";
  // The catalog comes to 31,545 bytes. It must stay within the accepted size, or the next check
  // would be about an input that never reaches the page.
  ASSERT_LE(catalog.size(), kMarketCatalogMaxBytes);
  EXPECT_EQ(countOf(page(MarketDownloadState::Downloaded, catalog), "<article>"), 32u);
}

}  // namespace
}  // namespace vell
