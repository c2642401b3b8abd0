// The stand-in engine's platform-neutral parts: text conversions, addresses
// and the loopback rule, the document scanner, session history, control lines.
#include <gtest/gtest.h>

#include "common/json.h"
#include "standin/model/control_line.h"
#include "standin/model/document.h"
#include "standin/model/document_json.h"
#include "standin/model/json_build.h"
#include "standin/model/session_history.h"
#include "standin/model/text_codec.h"
#include "standin/model/url.h"

namespace vell::standin {
namespace {

// The returned count includes the terminating zero, so six bytes of text report 7 when they fit. A
// character that does not fit whole is dropped, and the shortened text is still terminated.
TEST(StandinText, Utf8IntoBufferCutsAtCharacterBoundaries) {
  std::u16string text;
  ASSERT_TRUE(utf16FromUtf8("h\xC3\xA9llo", text));  // "héllo"
  char buffer[16];
  EXPECT_EQ(utf8IntoBuffer(text, buffer, 0, true), 0u);
  EXPECT_EQ(utf8IntoBuffer(text, buffer, 1, true), 1u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(utf8IntoBuffer(text, buffer, 3, true), 2u);  // "é" needs two bytes; only one is left
  EXPECT_STREQ(buffer, "h");
  EXPECT_EQ(utf8IntoBuffer(text, buffer, 4, true), 4u);
  EXPECT_STREQ(buffer, "h\xC3\xA9");
  EXPECT_EQ(utf8IntoBuffer(text, buffer, sizeof(buffer), true), 7u);
  EXPECT_STREQ(buffer, "h\xC3\xA9llo");
}

// In strict mode a surrogate without its partner makes the call report 0. Otherwise it becomes
// U+FFFD, three bytes in UTF-8, so the count is 1 + 3 + 1 and the terminator, 6.
TEST(StandinText, LoneSurrogatesFailStrictAndAreReplacedOtherwise) {
  const std::u16string text = {u'a', static_cast<char16_t>(0xD800), u'b'};
  char buffer[16];
  EXPECT_EQ(utf8IntoBuffer(text, buffer, sizeof(buffer), true), 0u);
  EXPECT_EQ(utf8IntoBuffer(text, buffer, sizeof(buffer), false), 6u);
  // The literal is split because a hex escape takes in all hex digits that follow it and would
  // swallow the b.
  EXPECT_STREQ(buffer, "a\xEF\xBF\xBD" "b");
}

TEST(StandinText, MalformedUtf8MakesAnEmptyStringAndIsReplacedForJson) {
  // The string starts non-empty so that a failed conversion is seen to clear it, leaving neither
  // the old text nor the valid prefix "a".
  std::u16string text = u"x";
  EXPECT_FALSE(utf16FromUtf8("a\xFF", text));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(wellFormedUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(StandinUrl, ParsesAbsoluteAddresses) {
  ParsedUrl url;
  // Scheme and host come back in lower case, the host without the user name. In the path ".."
  // removes the segment before it, so /a/./b/../c becomes /a/c. Query and fragment keep their
  // leading "?" and "#".
  ASSERT_TRUE(parseUrl("HTTP://User@Shop.Test:8080/a/./b/../c?q=1#top", url));
  EXPECT_EQ(url.scheme, "http");
  EXPECT_EQ(url.host, "shop.test");
  EXPECT_EQ(url.port, "8080");
  EXPECT_EQ(url.path, "/a/c");
  EXPECT_EQ(url.query, "?q=1");
  EXPECT_EQ(url.fragment, "#top");
  // The object still holds the previous address, so parsing has to reset hasAuthority.
  ASSERT_TRUE(parseUrl("about:blank", url));
  EXPECT_FALSE(url.hasAuthority);
  EXPECT_EQ(url.path, "blank");
  ASSERT_TRUE(parseUrl("http://[::1]:81", url));
  EXPECT_EQ(url.host, "[::1]");
  EXPECT_EQ(url.path, "/");
  EXPECT_FALSE(parseUrl("no scheme", url));
  EXPECT_FALSE(parseUrl("http://host:99999/", url));
  EXPECT_FALSE(parseUrl("/relative", url));
}

TEST(StandinUrl, ResolvesReferences) {
  // Each form of reference keeps a different part of this base: "second" replaces the last path
  // segment, "?y=2" keeps the path but not the old query or fragment, "#g" keeps the query too,
  // and "//shop.test/p" takes over just the scheme.
  const std::string base = "http://127.0.0.1:8000/page/initial?x=1#f";
  struct Case { const char* reference; const char* expected; };
  const Case cases[] = {
      {"/asset/a.png", "http://127.0.0.1:8000/asset/a.png"},
      {"second", "http://127.0.0.1:8000/page/second"},
      {"../up", "http://127.0.0.1:8000/up"},
      {"?y=2", "http://127.0.0.1:8000/page/initial?y=2"},
      {"#g", "http://127.0.0.1:8000/page/initial?x=1#g"},
      {"//shop.test/p", "http://shop.test/p"},
      {"https://other.test/", "https://other.test/"},
      {"  /spaced  ", "http://127.0.0.1:8000/spaced"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveUrl(base, c.reference), c.expected) << c.reference;
  EXPECT_EQ(resolveUrl("about:blank", "relative"), "");
}

TEST(StandinUrl, FetchesOnlyFromLoopback) {
  struct Case { const char* url; FetchRefusal refusal; const char* connect; const char* host; };
  const Case cases[] = {
      {"http://127.0.0.1:8000/p?q", FetchRefusal::None, "127.0.0.1", "127.0.0.1:8000"},
      {"http://127.45.6.7/", FetchRefusal::None, "127.45.6.7", "127.45.6.7"},
      {"http://[::1]:9/", FetchRefusal::None, "[::1]", "[::1]:9"},
      {"http://shop.test:8000/", FetchRefusal::None, "127.0.0.1", "shop.test:8000"},
      {"https://a.b.test/", FetchRefusal::None, "127.0.0.1", "a.b.test"},
      {"http://localhost/", FetchRefusal::NotLoopback, "", ""},
      {"http://128.0.0.1/", FetchRefusal::NotLoopback, "", ""},
      {"http://127.0.0.256/", FetchRefusal::NotLoopback, "", ""},
      {"http://127.0.0/", FetchRefusal::NotLoopback, "", ""},
      {"http://10.0.0.1/", FetchRefusal::NotLoopback, "", ""},
      {"http://[::2]/", FetchRefusal::NotLoopback, "", ""},
      {"http://example.com/", FetchRefusal::NotLoopback, "", ""},
      {"http://test/", FetchRefusal::NotLoopback, "", ""},
      {"http://example.test.com/", FetchRefusal::NotLoopback, "", ""},
      {"ftp://127.0.0.1/", FetchRefusal::UnsupportedScheme, "", ""},
      {"http://127.0.0.1:0/", FetchRefusal::BadPort, "", ""},
  };
  for (const Case& c : cases) {
    ParsedUrl url;
    // Parsing must succeed even for the refused rows, so that the refusal comes from
    // fetchTargetFor. Port 0 passes the parser and is refused here, whereas 99999 already fails to
    // parse.
    ASSERT_TRUE(parseUrl(c.url, url)) << c.url;
    FetchTarget target;
    EXPECT_EQ(fetchTargetFor(url, target), c.refusal) << c.url;
    if (c.refusal == FetchRefusal::None) {
      EXPECT_EQ(target.connectHost, c.connect) << c.url;
      EXPECT_EQ(target.hostHeader, c.host) << c.url;
    }
  }
}

TEST(StandinDocument, ScansTitleTextLinksMediaFormsAndResources) {
  const Document document = scanHtml(
      "<!doctype html><html data-vell-theme=dark lang='en'><head><title> Vell &amp; fixture </title>"
      "<link rel=stylesheet href=/a.css><script src=\"/app.js\"></script><style>p{}</style></head>"
      "<body><!-- hidden --><h1>Hello</h1><p>First&nbsp;line<br>second &#x41;&#66;</p>"
      "<a href='/page/second'>Go <b>on</b></a><a href=x>plain</a>"
      "<img src=/p.png><video src=/v.mp4 autoplay></video><form action=/f><input type=text name=q>"
      "<textarea name=t></textarea></form><script>var hidden = '<a href=no>';</script></body></html>");
  EXPECT_EQ(document.title, "Vell & fixture");
  // Block elements, line breaks and the non-breaking space each end up as one plain space, but
  // inline links add none, so "on" and "plain" run together. The title, style, comment and script
  // contents stay out, and &#x41;&#66; decodes to "AB".
  EXPECT_EQ(document.text, "Hello First line second AB Go onplain");
  // The anchor inside the script's string is not markup and must not count as a third link.
  ASSERT_EQ(document.links.size(), 2u);
  EXPECT_EQ(document.links[0].href, "/page/second");
  EXPECT_EQ(document.links[0].text, "Go on");
  EXPECT_EQ(document.links[1].text, "plain");
  // Resources follow document order. The inline script has no address to load and the video is
  // listed under media, which leaves the stylesheet, app.js and the image.
  ASSERT_EQ(document.resources.size(), 3u);
  EXPECT_EQ(document.resources[0].kind, "link");
  EXPECT_EQ(document.resources[1].kind, "script");
  EXPECT_EQ(document.resources[2].url, "/p.png");
  ASSERT_EQ(document.media.size(), 1u);
  EXPECT_EQ(document.media[0].src, "/v.mp4");
  // The form and its controls share one flat list, with the form's action stored in src.
  ASSERT_EQ(document.forms.size(), 3u);
  EXPECT_EQ(document.forms[0].src, "/f");
  EXPECT_EQ(document.forms[1].name, "q");
  ASSERT_EQ(document.rootAttributes.size(), 2u);
  EXPECT_EQ(document.rootAttributes[0].first, "data-vell-theme");
  EXPECT_EQ(document.rootAttributes[0].second, "dark");
}

TEST(StandinDocument, ToleratesBrokenMarkup) {
  const char* inputs[] = {"", "<", "<a", "<a href='x", "text < more", "<title>unterminated", "<!--", "&#xFFFFFFFF;",
                          "<script>", "</a></a>", "<\x01\xFF>"};
  for (const char* input : inputs) {
    const Document document = scanHtml(input);
    // Besides returning at all, a scan may not inflate its input: the text can exceed it by three
    // bytes at most, so the empty input allows three.
    EXPECT_LE(document.text.size(), std::string_view(input).size() + 3) << input;
  }
  EXPECT_EQ(scanHtml("a < b").text, "a < b");
}

TEST(StandinDocument, RoundTripsThroughJson) {
  Document document = scanHtml("<html data-x=1><title>T</title><a href=/l>L</a><video src=v></video><img src=i>");
  // The html tag already carries data-x, so this attribute is appended at index 1, and its order
  // must survive the round trip too.
  setRootAttribute(document, "data-vell-theme", "light");
  const std::string text = buildJson([&](json::Writer& writer) { writeDocument(writer, document); });
  Arena arena;
  auto parsed = json::parse(text, arena);
  ASSERT_TRUE(parsed.ok());
  Document back;
  ASSERT_TRUE(readDocument(**parsed, back).ok());
  EXPECT_EQ(back.title, "T");
  ASSERT_EQ(back.links.size(), 1u);
  EXPECT_EQ(back.links[0].href, "/l");
  EXPECT_EQ(back.media.size(), 1u);
  EXPECT_EQ(back.resources.size(), 1u);
  ASSERT_EQ(back.rootAttributes.size(), 2u);
  EXPECT_EQ(back.rootAttributes[1].second, "light");
}

TEST(StandinSessionHistory, PushDropsForwardEntries) {
  SessionHistory history;
  history.push({"a", ""});
  history.push({"b", ""});
  history.push({"c", ""});
  // Setting the index moves through the history without changing its entries. The next push then
  // discards "b" and "c" and leaves "a", "d" with index 1.
  history.current = 0;
  EXPECT_TRUE(history.canGoForward());
  EXPECT_FALSE(history.canGoBack());
  history.push({"d", ""});
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.entries[1].url, "d");
  EXPECT_EQ(history.current, 1u);
}

TEST(StandinSessionHistory, EncodesAndDecodes) {
  SessionHistory history;
  history.push({"http://127.0.0.1/one", "One"});
  history.push({"http://127.0.0.1/two", "Two \xE2\x9C\x93"});
  // Pushing leaves the index on the newest entry, so it is set back to 0 to show that decoding
  // restores the stored position and does not merely select the last entry.
  history.current = 0;
  SessionHistory back;
  ASSERT_TRUE(decodeSessionHistory(encodeSessionHistory(history), back));
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[1].title, "Two \xE2\x9C\x93");
  EXPECT_EQ(back.current, 0u);
  // The last text has the right format name but is refused because index 2 lies outside its single
  // entry.
  const char* bad[] = {"", "{}", "{\"format\":\"other\",\"current\":0,\"entries\":[]}",
                       "{\"format\":\"vell-standin-session-1\",\"current\":2,\"entries\":[{\"url\":\"a\",\"title\":\"\"}]}"};
  for (const char* text : bad) EXPECT_FALSE(decodeSessionHistory(text, back)) << text;
}

TEST(StandinControlLine, ReadsVerbWordsRestAndOptions) {
  ControlLine line;
  // Word indexes start after the verb, so number(0) is "3". The rest of the line keeps its inner
  // spaces, but the extra space before it and the trailing carriage return are dropped.
  ASSERT_TRUE(line.parse("script-message 3 vellHost  {\"a\": 1} tail\r"));
  EXPECT_EQ(line.verb(), "script-message");
  EXPECT_EQ(line.number(0), 3u);
  EXPECT_EQ(line.word(1), "vellHost");
  EXPECT_EQ(line.restFrom(2), "{\"a\": 1} tail");
  ASSERT_TRUE(line.parse("wait didFinishNavigation page=2 after=17"));
  EXPECT_EQ(line.option("page"), "2");
  EXPECT_EQ(line.option("after"), "17");
  EXPECT_FALSE(line.option("timeout").has_value());
  EXPECT_FALSE(line.parse(""));
  EXPECT_FALSE(line.parse("   "));
  EXPECT_FALSE(line.parse("bad\x01line"));
  // The whole text must be digits; a leading number such as 12 is not accepted on its own.
  EXPECT_FALSE(parseDecimal("12a").has_value());
  EXPECT_FALSE(parseDecimal("").has_value());
}

TEST(StandinUrl, RegistrableDomainIsTheLastTwoLabelsOrTheAddress) {
  // Port and path are ignored. Numeric addresses are returned whole instead of being cut to two
  // labels, a single label stands for itself, and text without a scheme gives an empty string.
  EXPECT_EQ(registrableDomain("http://a.b.example.test:8080/p"), "example.test");
  EXPECT_EQ(registrableDomain("https://example.test/"), "example.test");
  EXPECT_EQ(registrableDomain("http://127.0.0.1:9/x"), "127.0.0.1");
  EXPECT_EQ(registrableDomain("http://[::1]/"), "[::1]");
  EXPECT_EQ(registrableDomain("http://localhost/"), "localhost");
  EXPECT_EQ(registrableDomain("example.test"), "");
  EXPECT_EQ(registrableDomain("not an address"), "");
}

}  // namespace
}  // namespace vell::standin
