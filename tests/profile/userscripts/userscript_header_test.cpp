/*
 * Checks how script headers are parsed into a UserScriptSlot and how page addresses are compared
 * with the patterns stored there. The parsing tests build source text, mostly with script(), and
 * read the slot directly, without a registry, files or dialogs. Matching takes two steps, joined
 * in matches(): splitMatchUrl cuts the address into prefix and path, and matchUserScriptPatterns
 * compares both with the slot. Refusals differ by error: InvalidMetadata for the header's
 * directives, InvalidMatch for a malformed pattern and InvalidScript for the source text itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"

namespace vell {
namespace {

// A header of the given lines (each ended by a line feed) and a small program.
std::string script(const std::string& lines) {
  return "-- ==VellUserScript==\n" + lines + "-- ==/VellUserScript==\nvell.dom.hide('p')\n";
}

// The least a header needs: a name, api 1 and one @match. Cases add a line to it to break one rule
// at a time, and its @match already counts towards the pattern limit.
const std::string kBasic = "-- @name Demo\n-- @api 1\n-- @match https://example.com/*\n";

// The label in what is printed when a check fails. error matters just when ok is false, so
// accepted cases leave it as {}.
struct HeaderCase {
  const char* what;
  std::string source;
  bool ok;
  Error error;
};

// Limits are tested on both sides: a name of 95 bytes passes and one of 96 fails, eight patterns
// pass and nine fail. An @exclude counts as a pattern: one @match from kBasic, one @exclude and
// six more @match lines make eight.
TEST(UserScriptHeader, AcceptsAndRefusesHeaders) {
  const HeaderCase cases[] = {
      {"basic", script(kBasic), true, {}},
      {"trailing blanks and CR on the first line",
       "-- ==VellUserScript==  \r\n" + kBasic + "-- ==/VellUserScript==\r\n", true, {}},
      {"blank first line", "\n" + script(kBasic), false, Error::InvalidMetadata},
      {"empty lines and bare comments inside", script("\n--\n" + kBasic + "   \n"), true, {}},
      {"a description directive", script(kBasic + "-- @description x\n"), false, Error::InvalidMetadata},
      {"a free comment", script(kBasic + "-- hello\n"), false, Error::InvalidMetadata},
      {"only @exclude patterns", script("-- @name D\n-- @api 1\n-- @exclude https://a.com/\n"), false,
       Error::InvalidMetadata},
      {"no name", script("-- @api 1\n-- @match https://a.com/\n"), false, Error::InvalidMetadata},
      {"two names", script("-- @name A\n" + kBasic), false, Error::InvalidMetadata},
      {"no api line", script("-- @name D\n-- @match https://a.com/\n"), false, Error::InvalidMetadata},
      {"api twice", script(kBasic + "-- @api 1\n"), false, Error::InvalidMetadata},
      {"another api version", script("-- @name D\n-- @api 2\n-- @match https://a.com/\n"), false,
       Error::InvalidMetadata},
      {"name of 95 bytes", script("-- @name " + std::string(95, 'n') + "\n-- @api 1\n-- @match https://a.com/\n"),
       true, {}},
      {"name of 96 bytes", script("-- @name " + std::string(96, 'n') + "\n-- @api 1\n-- @match https://a.com/\n"),
       false, Error::InvalidMetadata},
      {"name with a tab inside", script("-- @name a\tb\n-- @api 1\n-- @match https://a.com/\n"), false,
       Error::InvalidMetadata},
      {"name with DEL", script("-- @name a\x7f\n-- @api 1\n-- @match https://a.com/\n"), false,
       Error::InvalidMetadata},
      {"eight patterns", script(kBasic + std::string("-- @exclude https://a.com/x\n") + "-- @match https://b.com/\n" +
                                "-- @match https://c.com/\n-- @match https://d.com/\n-- @match https://e.com/\n" +
                                "-- @match https://f.com/\n-- @match https://g.com/\n"),
       true, {}},
      {"nine patterns", script(kBasic + std::string("-- @exclude https://a.com/x\n") + "-- @match https://b.com/\n" +
                               "-- @match https://c.com/\n-- @match https://d.com/\n-- @match https://e.com/\n" +
                               "-- @match https://f.com/\n-- @match https://g.com/\n-- @match https://h.com/\n"),
       false, Error::InvalidMetadata},
      {"no end marker", "-- ==VellUserScript==\n" + kBasic, false, Error::InvalidMetadata},
      {"pattern without a path", script("-- @name D\n-- @api 1\n-- @match https://a.com\n"), false,
       Error::InvalidMatch},
      {"star inside the path", script("-- @name D\n-- @api 1\n-- @match https://a.com/*/x\n"), false,
       Error::InvalidMatch},
      {"two final stars", script("-- @name D\n-- @api 1\n-- @match https://a.com/**\n"), false, Error::InvalidMatch},
      {"upper-case host, port and /*", script("-- @name D\n-- @api 1\n-- @match http://Ex.COM:8080/*\n"), true, {}},
      {"port 0", script("-- @name D\n-- @api 1\n-- @match https://a.com:0/\n"), false, Error::InvalidMatch},
      {"port 65536", script("-- @name D\n-- @api 1\n-- @match https://a.com:65536/\n"), false, Error::InvalidMatch},
      {"empty port", script("-- @name D\n-- @api 1\n-- @match https://a.com:/\n"), false, Error::InvalidMatch},
      {"empty host", script("-- @name D\n-- @api 1\n-- @match https:///x\n"), false, Error::InvalidMatch},
      {"host with an underscore", script("-- @name D\n-- @api 1\n-- @match https://a_b.com/\n"), false,
       Error::InvalidMatch},
      {"upper-case scheme", script("-- @name D\n-- @api 1\n-- @match HTTPS://a.com/\n"), false, Error::InvalidMatch},
      {"other scheme", script("-- @name D\n-- @api 1\n-- @match file:///x\n"), false, Error::InvalidMatch},
      {"query in the path", script("-- @name D\n-- @api 1\n-- @match https://a.com/?x\n"), false,
       Error::InvalidMatch},
      {"backslash in the path", script("-- @name D\n-- @api 1\n-- @match https://a.com/a\\b\n"), false,
       Error::InvalidMatch},
      {"pattern of 160 bytes", script("-- @name D\n-- @api 1\n-- @match https://a.com/" + std::string(146, 'p') + "\n"),
       true, {}},
      {"pattern of 161 bytes", script("-- @name D\n-- @api 1\n-- @match https://a.com/" + std::string(147, 'p') + "\n"),
       false, Error::InvalidMatch},
  };
  for (const HeaderCase& c : cases) {
    // A new slot for each case, so nothing from an earlier parse can affect the next one.
    UserScriptSlot slot;
    const Status status = parseUserScript(c.source, false, slot);
    EXPECT_EQ(status.ok(), c.ok) << c.what;
    // The error is compared just when the parse failed and was meant to; a wrong outcome has
    // already been reported by the check above.
    if (!status.ok() && !c.ok) {
      EXPECT_EQ(status.error(), c.error) << c.what;
    }
  }
}

TEST(UserScriptHeader, KeepsPatternTextsAsWritten) {
  UserScriptSlot slot;
  ASSERT_TRUE(parseUserScript(script("-- @name  My script \t\n-- @api 1\n-- @match   http://Ex.COM:8080/a/*  \n"
                                     "-- @exclude https://x.org/private\n"),
                              true, slot));
  EXPECT_EQ(slot.nameText(), "My script");
  // enabled follows the argument passed to parseUserScript, while approved is still false after a
  // parse with that argument set to true.
  EXPECT_TRUE(slot.enabled);
  EXPECT_FALSE(slot.approved);
  ASSERT_EQ(slot.patternCount, 2u);
  EXPECT_EQ(slot.prefixOf(slot.patterns[0]), "http://Ex.COM:8080");
  EXPECT_EQ(slot.pathOf(slot.patterns[0]), "/a/");
  EXPECT_TRUE(slot.patterns[0].wildcard);
  EXPECT_FALSE(slot.patterns[0].exclude);
  EXPECT_EQ(slot.prefixOf(slot.patterns[1]), "https://x.org");
  EXPECT_EQ(slot.pathOf(slot.patterns[1]), "/private");
  EXPECT_FALSE(slot.patterns[1].wildcard);
  EXPECT_TRUE(slot.patterns[1].exclude);
}

TEST(UserScriptHeader, SourceLimitsByteOrderMarkAndId) {
  const std::string base = script(kBasic);
  // Pads the script to exactly 16384 bytes with a final comment; the 2 subtracted are its dashes.
  const std::string full = base + "--" + std::string(16384 - base.size() - 2, 'x');
  ASSERT_EQ(full.size(), 16384u);
  UserScriptSlot withMark;
  UserScriptSlot without;
  // The three bytes of the mark are dropped before the size and the id are worked out: 16387 bytes
  // go in, 16384 are kept, and the id equals that of the text without a mark.
  ASSERT_TRUE(parseUserScript("\xEF\xBB\xBF" + full, false, withMark));
  ASSERT_TRUE(parseUserScript(full, false, without));
  EXPECT_EQ(withMark.idText(), without.idText());
  EXPECT_EQ(withMark.sourceText(), full);
  // The id is the lower-case hex SHA-256 of the text.
  UserScriptSlot empty;
  ASSERT_TRUE(parseUserScript(base, false, empty));
  EXPECT_EQ(empty.idText().find_first_not_of("0123456789abcdef"), std::string_view::npos);

  UserScriptSlot refused;
  // The refusals cover one byte over the limit, a zero byte, and 0xC3, which opens a two-byte
  // UTF-8 sequence that never ends.
  EXPECT_EQ(parseUserScript(full + "x", false, refused).error(), Error::InvalidScript);
  EXPECT_EQ(parseUserScript(base + std::string(1, '\0'), false, refused).error(), Error::InvalidScript);
  EXPECT_EQ(parseUserScript(base + "\xC3", false, refused).error(), Error::InvalidScript);
  EXPECT_EQ(refused.source, nullptr);  // nothing kept on error
}

// A script with a wildcard @match and an @exclude inside it, seven lines
// each ended by a line feed.
const std::string kDemo =
    "-- ==VellUserScript==\n"
    "-- @name Demo\n"
    "-- @api 1\n"
    "-- @match https://Example.com:8443/docs/*\n"
    "-- @exclude https://example.com:8443/docs/private\n"
    "-- ==/VellUserScript==\n"
    "vell.dom.setText(\"h1\", \"hi\")\n";

// An address that cannot be split matches nothing; the patterns are not consulted for it.
bool matches(const UserScriptSlot& slot, std::string_view address) {
  const SplitAddress split = splitMatchUrl(address);
  return split.valid && matchUserScriptPatterns(slot, split.prefix, split.path);
}

// An @exclude beats a @match, and without a star it covers one path exactly: /docs/private is shut
// out, /docs/private/more is not. Scheme, host and port must agree, with the case of the host
// ignored. Query and fragment are cut off before the comparison.
TEST(UserScriptMatch, MatchesPagesByPrefixAndPath) {
  UserScriptSlot demo;
  ASSERT_TRUE(parseUserScript(kDemo, false, demo));
  EXPECT_TRUE(matches(demo, "https://example.com:8443/docs/a?x#y"));
  EXPECT_TRUE(matches(demo, "https://EXAMPLE.com:8443/docs/"));
  EXPECT_FALSE(matches(demo, "https://example.com:8443/docs/private?z"));
  EXPECT_TRUE(matches(demo, "https://example.com:8443/docs/private/more"));
  EXPECT_FALSE(matches(demo, "https://example.com/docs/a"));
  EXPECT_FALSE(matches(demo, "http://example.com:8443/docs/a"));
  EXPECT_FALSE(matches(demo, "https://example.com:8443/Docs/a"));  // paths keep their case
  EXPECT_FALSE(matches(demo, "https://example.com:8443/doc"));
  // The question mark comes before the first slash after the host, so /docs/a belongs to the query
  // and the address has no path.
  EXPECT_FALSE(matches(demo, "https://example.com:8443?/docs/a"));

  UserScriptSlot exact;
  // Without a final star the path must be equal, not just begin the same way, so /page does not
  // cover /page/2.
  ASSERT_TRUE(parseUserScript(script("-- @name D\n-- @api 1\n-- @match https://a.com/page\n"), false, exact));
  EXPECT_TRUE(matches(exact, "https://a.com/page#top"));
  EXPECT_FALSE(matches(exact, "https://a.com/page/2"));
  EXPECT_FALSE(matches(exact, "https://a.com:443/page"));  // a default port written out is another prefix

  UserScriptSlot excludeFirst;
  // The order of the header lines does not matter: an @exclude written first still wins over the
  // broader @match after it.
  ASSERT_TRUE(parseUserScript(script("-- @name D\n-- @api 1\n-- @exclude https://a.com/x\n-- @match https://a.com/*\n"),
                              false, excludeFirst));
  EXPECT_FALSE(matches(excludeFirst, "https://a.com/x"));
  EXPECT_TRUE(matches(excludeFirst, "https://a.com/y"));
}

// The split works on the text as it stands: a user part and a port stay in the prefix, and the
// path ends at the first ? or #. The scheme must be in lower case.
TEST(UserScriptMatch, SplitsOnlyHttpAddressesWithAPath) {
  const SplitAddress split = splitMatchUrl("https://user@host:1/a/b?q=1#f");
  EXPECT_TRUE(split.valid);
  EXPECT_EQ(split.prefix, "https://user@host:1");
  EXPECT_EQ(split.path, "/a/b");
  EXPECT_EQ(splitMatchUrl("http://h/#x").path, "/");
  // With no slash after the host there is no path, and the address is invalid instead of being
  // read as "/".
  EXPECT_FALSE(splitMatchUrl("https://example.com").valid);
  EXPECT_FALSE(splitMatchUrl("file:///C:/x").valid);
  EXPECT_FALSE(splitMatchUrl("vell://plugins/").valid);
  EXPECT_FALSE(splitMatchUrl("HTTPS://a.com/").valid);
  EXPECT_FALSE(splitMatchUrl("").valid);
}

}  // namespace
}  // namespace vell
