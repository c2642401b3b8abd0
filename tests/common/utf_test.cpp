/*
 * Checks the conversions between UTF-8 and UTF-16 against one table of well-formed and malformed
 * sequences, which the strict conversion, the validity check and the round trip share. The strict
 * conversions refuse bad text or a short buffer as a whole, while the lossy one replaces bad bytes
 * and stops early at a full buffer. Capacities passed to the conversions into UTF-16 count the
 * terminator, and the lengths they return do not.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "common/utf.h"

namespace vell {
namespace {

struct Utf8Case {
  const char* name;
  // A std::string and not a char pointer, because one case holds a NUL in its middle and needs its
  // length kept.
  std::string bytes;
  bool valid;
};

// The malformed rows sit close to the encoding's limits: C0 and C1 could only begin overlong
// forms, ED followed by A0 or more would encode a surrogate, and F4 90 is just past F4 8F BF BF,
// the last code point.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "hello", true},
    {"two-byte", "\xC3\xA9", true},
    {"three-byte", "\xE4\xB8\xAD", true},
    {"four-byte", "\xF0\x9F\x98\x80", true},
    {"highest code point", "\xF4\x8F\xBF\xBF", true},
    {"embedded NUL is a code point", std::string("a\0b", 3), true},
    {"lone continuation", "\x80", false},
    {"overlong slash", "\xC0\xAF", false},
    {"overlong two-byte lead C1", "\xC1\xBF", false},
    {"overlong three-byte", "\xE0\x80\xAF", false},
    {"overlong four-byte", "\xF0\x80\x80\xAF", false},
    {"high surrogate encoded", "\xED\xA0\x80", false},
    {"low surrogate encoded", "\xED\xBF\xBF", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"F5 lead", "\xF5\x80\x80\x80", false},
    {"FF byte", "\xFF", false},
    {"truncated three-byte", "\xE4\xB8", false},
    {"truncated four-byte at end", "ok\xF0\x9F\x98", false},
    {"bad continuation", "\xE4\x41\xAD", false},
};

TEST(Utf8ToUtf16, ValidAndInvalidSequences) {
  for (const auto& c : kUtf8Cases) {
    char16_t out[2048];
    auto result = utf8ToUtf16(c.bytes, out, 2048);
    EXPECT_EQ(result.ok(), c.valid) << c.name;
    // The converter and the validity check must give the same verdict on each row, so that text
    // passed by one is not refused by the other.
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(result.error(), Error::InvalidCharacter) << c.name;
    }
  }
}

TEST(Utf8ToUtf16, RoundTripsThroughUtf16) {
  for (const auto& c : kUtf8Cases) {
    if (!c.valid) continue;
    char16_t wide[2048];
    auto length = utf8ToUtf16(c.bytes, wide, 2048);
    ASSERT_TRUE(length.ok());
    char back[4096];
    auto backLength = utf16ToUtf8(std::u16string_view(wide, *length), back, sizeof back);
    ASSERT_TRUE(backLength.ok()) << c.name;
    // Rebuilt from the returned length, so the row with an embedded NUL has to survive both
    // directions in full.
    EXPECT_EQ(std::string(back, *backLength), c.bytes) << c.name;
  }
}

TEST(Utf8ToUtf16, SurrogatePairAndExactCapacity) {
  char16_t out[3];
  auto length = utf8ToUtf16("\xF0\x9F\x98\x80", out, 3);  // two units plus terminator fit exactly
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, 2u);
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  EXPECT_EQ(out[2], 0);
  // The pair itself would fit into two units, but the terminator would not.
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80", out, 2).error(), Error::NoSpaceLeft);
  EXPECT_EQ(out[0], 0);  // nothing half-written is left for a caller to use
}

TEST(Utf8ToUtf16, FixedBuffersRefuseOverlongText) {
  std::string fits(2047, 'a');
  WideBuffer buffer;
  EXPECT_TRUE(buffer.assign(fits).ok());
  EXPECT_EQ(buffer.length, 2047u);
  // 2,047 units are accepted and 2,048 are not. The failed assign also resets the length, so the
  // earlier text is gone.
  EXPECT_EQ(buffer.assign(fits + "a").error(), Error::NoSpaceLeft);
  EXPECT_EQ(buffer.length, 0u);
}

TEST(Utf16ToUtf8, LoneSurrogatesFail) {
  // Literals are split where a hex digit follows, since a hex escape takes in every hex digit
  // after it and would absorb the "a" or "b".
  const std::u16string invalid[] = {
      u"\xD800",          // lone high at end
      u"\xD800" u"a",     // high followed by a non-surrogate
      u"\xDC00",          // lone low
      u"a\xDFFF" u"b",
      u"\xDBFF\xDBFF",    // two highs
  };
  for (const auto& text : invalid) {
    char out[64];
    EXPECT_EQ(utf16ToUtf8(text, out, sizeof out).error(), Error::InvalidCharacter);
  }
  char small[4];
  // The two characters take three bytes each, six in all, and the call fails without settling for
  // the one that would fit.
  EXPECT_EQ(utf16ToUtf8(u"\x4E2D\x4E2D", small, sizeof small).error(), Error::NoSpaceLeft);
}

TEST(Utf8Prefix, CutsOnCharacterBoundaries) {
  std::string text = "ab\xE4\xB8\xAD";  // "ab中"
  EXPECT_EQ(utf8PrefixLength(text, 10), 5u);
  EXPECT_EQ(utf8PrefixLength(text, 5), 5u);
  // The last character occupies bytes 2 to 4, so limits of 3 and 4 fall inside it and are pulled
  // back to 2; a limit of 10 is capped at the text's 5 bytes.
  EXPECT_EQ(utf8PrefixLength(text, 4), 2u);
  EXPECT_EQ(utf8PrefixLength(text, 3), 2u);
  EXPECT_EQ(utf8PrefixLength(text, 2), 2u);
}

TEST(Utf8ToUtf16Lossy, ReplacesWhatIsNotWellFormed) {
  struct Case {
    std::string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {"ok", u"ok"},
      {"\xFF", u"\uFFFD"},
      {"a\xC0\xAF" "b", u"a\uFFFD\uFFFDb"},  // overlong: each byte
      {"x\xE4\xB8", u"x\uFFFD"},               // truncated at the end: one
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    char16_t out[16];
    const std::size_t length = utf8ToUtf16Lossy(c.text, out, 16);
    EXPECT_EQ(std::u16string(out, length), c.expected);
    EXPECT_EQ(out[length], u'\0');
  }
  char16_t small[3];  // two units and the terminator: the pair does not fit after "a"
  EXPECT_EQ(utf8ToUtf16Lossy("a\xF0\x9F\x98\x80", small, 3), 1u);
}

}  // namespace
}  // namespace vell
