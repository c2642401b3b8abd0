/*
 * Tests the rules text and the decisions made from it without an engine. A text is parsed into a
 * RequestRules, hosts are brought to comparable form, and decideRequest combines the host, path
 * and site checks into Pass or Cancel. The path and the site are handed over as callbacks, so the
 * tests can also count how often they are read. The parser takes a text whole or not at all, and
 * comparisons work on plain bytes.
 */
#include "bundle/request_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vell {
namespace {

// Parses a text that the test expects to be valid. On failure it records the error and returns
// empty rules, so the caller goes on without reading a missing value.
RequestRules parsed(std::string_view text) {
  auto rules = parseRequestRulesText(text);
  EXPECT_TRUE(rules.ok()) << text;
  return rules.ok() ? std::move(*rules) : RequestRules{};
}

// The verdict for a URL split into host and path, on a page whose top-level
// site is `site` (empty: unknown).
RequestVerdict verdict(const RequestRules& rules, std::string_view host, std::string_view path, std::string_view site) {
  auto comparable = comparableHost(host);
  // A host with no comparable form, such as "" or ".", passes before any rule is asked.
  if (!comparable) return RequestVerdict::Pass;
  return decideRequest(
      rules, *comparable, [&]() -> std::optional<std::string_view> { return path; },
      [&]() -> std::optional<std::string_view> {
        if (site.empty()) return std::nullopt;
        // The site is normalised like the request host, so an exception for "s.y" also covers a
        // page on "s.y.".
        return comparableHost(site);
      });
}

constexpr auto Cancel = RequestVerdict::Cancel;
constexpr auto Pass = RequestVerdict::Pass;

TEST(RequestRules, BlockedHostsPathPrefixesAndSiteExceptions) {
  const RequestRules rules = parsed("-x.y\n-z\n@h.y\t/ads\n!s.y\n");
  EXPECT_EQ(rules.blockedCount(), 2u);
  EXPECT_EQ(rules.pathRuleCount(), 1u);
  EXPECT_EQ(rules.exceptionCount(), 1u);
  struct Case {
    const char* host;
    const char* path;
    RequestVerdict expected;
  };
  // Apart from label boundaries and prefixes, the table shows that blocking goes downwards only:
  // "y" is not blocked by "x.y", and "/ad" is too short for the prefix "/ads".
  const Case onOtherSite[] = {
      {"x.y", "/a.js", Cancel}, {"a.b.x.y", "/", Cancel}, {"x.y.", "/", Cancel},      {"foo.z", "/", Cancel},
      {"h.y", "/ads", Cancel},  {"h.y", "/ads/1.js", Cancel}, {"h.y", "/adsense", Cancel}, {"nx.y", "/", Pass},
      {"h.y", "/img/ads", Pass}, {"w.h.y", "/ads", Pass},     {"y", "/", Pass},          {"h.y", "/ad", Pass},
  };
  for (const Case& item : onOtherSite) {
    EXPECT_EQ(verdict(rules, item.host, item.path, "p.q"), item.expected) << item.host << item.path;
  }
  EXPECT_EQ(verdict(rules, "x.y", "/a.js", "live.s.y"), Pass);
  EXPECT_EQ(verdict(rules, "x.y", "/a.js", "s.y."), Pass);
  EXPECT_EQ(verdict(rules, "h.y", "/ads", "s.y"), Pass);
  // "ss.y" merely ends in the same letters as "s.y", so the exception does not apply.
  EXPECT_EQ(verdict(rules, "x.y", "/a.js", "ss.y"), Cancel);
  // A blocked request whose page has no known site is cancelled.
  EXPECT_EQ(verdict(rules, "x.y", "/a.js", ""), Cancel);
}

TEST(RequestRules, ParentDomainsDownToTheLastLabel) {
  const RequestRules rules = parsed("-y");
  // The walk tries what follows each dot, so ".y" and "a..y" reach "y" in spite of their empty
  // labels.
  for (const char* host : {"y", "a.y", "a.b.c.y", ".y", "a..y"}) EXPECT_TRUE(rules.blocksHost(host)) << host;
  // "a.y." does not match here because blocksHost takes the host as given; comparableHost removes
  // a trailing dot beforehand.
  for (const char* host : {"ay", "y.a", "a.y.", "a.yy"}) EXPECT_FALSE(rules.blocksHost(host)) << host;
  // Exceptions use the same walk over the site host.
  const RequestRules excepted = parsed("-t.y\n!s.y");
  EXPECT_EQ(verdict(excepted, "t.y", "/", "s.y"), Pass);
  EXPECT_EQ(verdict(excepted, "t.y", "/", "live.s.y"), Pass);
  EXPECT_EQ(verdict(excepted, "t.y", "/", "other.y"), Cancel);
}

TEST(RequestRules, ComparisonsAreByteWiseAsWritten) {
  // Each line of this text is accepted, including the CR at the end of a host and the '@' line
  // with an empty host.
  const RequestRules rules = parsed("-X.y\n-cr.y\r\n@h.y\t/A\n@\t/any\n@h.y\t/a\tb");
  EXPECT_FALSE(rules.blocksHost("x.y"));
  EXPECT_TRUE(rules.blocksHost("X.y"));
  // A line ending in CR LF keeps the CR in its host.
  EXPECT_FALSE(rules.blocksHost("cr.y"));
  EXPECT_TRUE(rules.blocksHost("cr.y\r"));
  // Neither prefix fits: "/A" differs in case, and "/a" is shorter than "/a" followed by a TAB and
  // "b".
  EXPECT_FALSE(rules.blocksPath("h.y", "/a"));
  EXPECT_TRUE(rules.blocksPath("h.y", "/A/b"));
  // The prefix keeps every TAB after the first.
  EXPECT_TRUE(rules.blocksPath("h.y", "/a\tbc"));
  EXPECT_FALSE(rules.blocksPath("h.y", "/a"));
  // The rule with an empty host matches no request host.
  EXPECT_FALSE(rules.hasPathRulesFor("x"));
}

TEST(RequestRules, SeveralPathRulesOfOneHostAreAllTried) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "@a" + std::to_string(i) + ".y\t/p" + std::to_string(i) + "\n";
  // Three rules share one host among twenty others, so a lookup that stopped at the first rule of
  // a host would miss "/second" and "/third".
  text += "@m.y\t/first\n@m.y\t/second\n@m.y\t/third";
  const RequestRules rules = parsed(text);
  for (const char* path : {"/first/x", "/second", "/third.js"}) EXPECT_TRUE(rules.blocksPath("m.y", path)) << path;
  EXPECT_FALSE(rules.blocksPath("m.y", "/fourth"));
  EXPECT_TRUE(rules.blocksPath("a7.y", "/p7"));
  // "/p8" is a prefix for "a8.y", and rules of one host must not leak to another.
  EXPECT_FALSE(rules.blocksPath("a7.y", "/p8"));
}

TEST(RequestRules, OneBadLineRejectsTheWholeText) {
  // One final line feed is allowed, but a second one makes an empty line. A path must begin with
  // '/' right after the first TAB, which rules out "@h\tads" and "@h\t\t/a". In the CR LF case the
  // second line is a lone CR, which is no rule.
  const char* const rejected[] = {
      "\n",           "-",         "-a\n-",     "x",           "-a\n\n-b",   "-c.d\n\n", "-a\nb",
      "@h",           "@h\t",      "@h\tads",   "@h\t\t/a",    " -a",        "!",        "@",
      "-a\n\n",       "\n-a",      "-a\r\n\r\n",
  };
  for (const char* text : rejected) {
    auto rules = parseRequestRulesText(text);
    ASSERT_FALSE(rules.ok()) << text;
    EXPECT_EQ(rules.error(), Error::InvalidRules) << text;
  }
  // A NUL is reported as a fault of the text, ahead of any judgement about its lines.
  EXPECT_EQ(parseRequestRulesText(std::string_view("-a\0b", 4)).error(), Error::InvalidText);
  // A single rule with one final line feed is one rule.
  EXPECT_EQ(parsed("-a\n").blockedCount(), 1u);
  EXPECT_EQ(parsed("@h\t/").pathRuleCount(), 1u);
}

TEST(RequestRules, TheEmptyTextAndExceptionsAloneBlockNothing) {
  const RequestRules empty = parsed("");
  EXPECT_FALSE(empty.blockingActive());
  EXPECT_FALSE(empty.blocksHost("a"));
  EXPECT_EQ(verdict(empty, "a", "/", "b"), Pass);
  // Exceptions parse without blocking rules, but they leave blocking inactive.
  const RequestRules onlyExceptions = parsed("!a\n!b\n");
  EXPECT_FALSE(onlyExceptions.blockingActive());
  EXPECT_TRUE(parsed("@h\t/x").blockingActive());
  EXPECT_TRUE(parsed("-h").blockingActive());
}

TEST(RequestRules, TextsUpTo131071BytesAreAccepted) {
  std::string text = "-a.y\n";
  while (text.size() + 9 <= kMaxRulesTextBytes) text += "-h.test\n";
  // The text starts with 5 bytes and grows by 8 per line up to 131069, which leaves room for "-"
  // and one 'x'. The loop's margin of 9 bytes guarantees that this last line has a host. The
  // repeated "h.test" lines show that duplicates are accepted.
  text += "-" + std::string(kMaxRulesTextBytes - text.size() - 1, 'x');
  ASSERT_EQ(text.size(), 131071u);
  ASSERT_EQ(text.back(), 'x');
  auto accepted = parseRequestRulesText(text);
  ASSERT_TRUE(accepted.ok());
  EXPECT_TRUE(accepted->blocksHost("a.y"));
  // The longer last host would still be a valid rule, so the size alone causes the refusal.
  text += "x";
  EXPECT_EQ(parseRequestRulesText(text).error(), Error::TooLarge);
}

TEST(RequestRules, ConvertedTextsMustFitTheirBuffer) {
  char buffer[kRequestHostBuffer];
  std::string host(254, 'h');
  // One byte more than the host is copied, to bring the terminator along.
  std::memcpy(buffer, host.c_str(), host.size() + 1);
  // The count of 255 includes the terminator, so the text has 254 bytes, the longest host
  // accepted.
  EXPECT_EQ(convertedText(buffer, 255, kMaxRequestHostBytes), std::optional<std::string_view>(host));
  // 255 bytes may be a longer host cut by the conversion.
  EXPECT_FALSE(convertedText(buffer, 256, kMaxRequestHostBytes));
  EXPECT_FALSE(convertedText(buffer, 0, kMaxRequestHostBytes));
  // A count of 1 is just the terminator, and an empty text is refused like a failed conversion.
  EXPECT_FALSE(convertedText("", 1, kMaxRequestHostBytes));
  EXPECT_FALSE(convertedText("a\0b", 4, kMaxRequestHostBytes));
  EXPECT_EQ(comparableHost("x.y."), std::optional<std::string_view>("x.y"));
  // One trailing dot is removed and no more, so "x.y.." keeps a dot.
  EXPECT_EQ(comparableHost("x.y.."), std::optional<std::string_view>("x.y."));
  EXPECT_FALSE(comparableHost("."));
  EXPECT_FALSE(comparableHost(""));
}

TEST(RequestRules, PrefixesThatOthersBeginAndManyHostsStillMatch) {
  // Nested, repeated and neighbouring prefixes of one host: any one that
  // begins the path blocks it, whichever of them are kept.
  const RequestRules rules = parsed("@h\t/a/b/c\n@h\t/a/b\n@h\t/a/bz\n@h\t/a/b\n@h\t/b\n@h\t/a/b/c/d\n@g\t/\xff");
  // The count is of rules as written: the repeated "/a/b" and the prefixes it already covers are
  // included.
  EXPECT_EQ(rules.pathRuleCount(), 7u);
  for (const char* path : {"/a/b", "/a/bz", "/a/b/c", "/a/bq", "/b", "/bb"}) EXPECT_TRUE(rules.blocksPath("h", path)) << path;
  for (const char* path : {"/a/", "/a/c", "/", "/c", "/a"}) EXPECT_FALSE(rules.blocksPath("h", path)) << path;
  // Bytes above 0x7f must match as they are, whether or not char is signed.
  EXPECT_TRUE(rules.blocksPath("g", "/\xff\xfe"));
  EXPECT_FALSE(rules.blocksPath("g", "/\x7f"));

  // Many hosts of every label count from 1 to 70, found with all their
  // parents; their neighbours are not.
  std::string text;
  std::vector<std::string> hosts;
  for (int i = 0; i < 1500; ++i) {
    std::string host = "h" + std::to_string(i);
    // The remainder adds 0 to 69 labels to the first one; the number in that first label keeps the
    // hosts distinct.
    for (int label = 0; label < i % 70; ++label) host += ".x";
    text += "-" + host + "\n";
    hosts.push_back(host);
  }
  const RequestRules many = parsed(text);
  for (const std::string& host : hosts) {
    ASSERT_TRUE(many.blocksHost(host)) << host;
    ASSERT_TRUE(many.blocksHost("a.b." + host)) << host;
    // The altered first label breaks the full match, and the shorter parents, made of "x" labels
    // alone, are not rules.
    ASSERT_FALSE(many.blocksHost("x" + host)) << host;
    ASSERT_FALSE(many.blocksHost(host + ".z")) << host;
  }
}

TEST(RequestRules, ThePathAndTheSiteAreReadOnlyWhenNeeded) {
  const RequestRules rules = parsed("-x.y\n@h.y\t/ads\n!s.y");
  int pathReads = 0;
  int siteReads = 0;
  auto decide = [&](std::string_view host, std::optional<std::string_view> path) {
    // The callbacks count their calls, so the test sees which facts a decision asked for as well
    // as its result.
    return decideRequest(
        rules, host, [&] { ++pathReads; return path; },
        [&]() -> std::optional<std::string_view> { ++siteReads; return "p.q"; });
  };
  EXPECT_EQ(decide("other.y", "/ads"), Pass);
  // No rule names "other.y", so neither the path nor the site is needed.
  EXPECT_EQ(pathReads + siteReads, 0);
  EXPECT_EQ(decide("x.y", "/ads"), Cancel);
  // The host rule has already matched, which makes the path unnecessary; the site is then read
  // once to look for an exception.
  EXPECT_EQ(pathReads, 0);
  EXPECT_EQ(siteReads, 1);
  // Without a usable path the host-and-path rules cannot block.
  EXPECT_EQ(decide("h.y", std::nullopt), Pass);
  EXPECT_EQ(pathReads, 1);
  // The request was not blocked, so there was nothing for an exception to lift and the site count
  // stays at 1.
  EXPECT_EQ(siteReads, 1);
  const RequestRules noExceptions = parsed("-x.y");
  EXPECT_EQ(decideRequest(
                noExceptions, "x.y", [&]() -> std::optional<std::string_view> { return std::nullopt; },
                [&]() -> std::optional<std::string_view> { ++siteReads; return "x"; }),
            Cancel);
  // Without exceptions in the rules the site cannot change the verdict, so it is not read even for
  // a blocked request.
  EXPECT_EQ(siteReads, 1);
}

}  // namespace
}  // namespace vell
