/*
 * Checks the bounded text helpers: fixed-size buffers and fields, ASCII-only case comparison, and
 * the filters that prepare text for dialogs and menus. A refused assign or append leaves the
 * earlier contents and length as they were, whereas a refused field copy empties the field. Menu
 * text and the UTF-16 prefix are instead cut at a character boundary when room runs out, and
 * refused only when the input is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace vell {
namespace {

TEST(FixedText, RefusesTextsPastTheLimitAndKeepsTheOld) {
  FixedText<4> text;
  EXPECT_TRUE(text.assign("abcd"));
  EXPECT_EQ(text.view(), "abcd");
  EXPECT_FALSE(text.assign("abcde"));
  EXPECT_EQ(text.view(), "abcd");
  // Three bytes would fit into four, so it is the NUL in the middle that is refused; c_str()
  // readers would stop at it and disagree with view().
  EXPECT_FALSE(text.assign(std::string_view("a\0b", 3)));
  text.clear();
  EXPECT_TRUE(text.append("ab"));
  // 2 + 3 bytes exceed the limit of 4. That "cd" still fits afterwards shows that no part of the
  // refused text was kept.
  EXPECT_FALSE(text.append("abc"));
  EXPECT_TRUE(text.append("cd"));
  EXPECT_STREQ(text.c_str(), "abcd");
}

TEST(FieldText, StopsAtTheFirstNulOrTheFieldEnd) {
  char padded[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(fieldText(padded), "ab");
  // This array has no terminator, so its size is the only bound; a strlen-style read would run
  // past it.
  char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(fieldText(full), "wxyz");
}

TEST(CopyToField, NeedsRoomForTheTerminator) {
  char field[4];
  EXPECT_TRUE(copyToField(field, sizeof field, "abc"));
  EXPECT_STREQ(field, "abc");
  // Four characters need five bytes with the terminator. The field is emptied and does not keep
  // the "abc" from before.
  EXPECT_FALSE(copyToField(field, sizeof field, "abcd"));
  EXPECT_STREQ(field, "");
}

TEST(AsciiCompare, IgnoresOnlyAsciiCase) {
  EXPECT_TRUE(asciiEqualsIgnoreCase("HTTP://Example", "http://example"));
  EXPECT_FALSE(asciiEqualsIgnoreCase("abc", "abd"));
  EXPECT_FALSE(asciiEqualsIgnoreCase("abc", "ab"));
  // The last bytes, 0x89 and 0xA9, differ by 0x20 just as ASCII letter cases do, so folding by
  // that bit without checking for A to Z would wrongly match them.
  EXPECT_FALSE(asciiEqualsIgnoreCase("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  EXPECT_TRUE(asciiStartsWithIgnoreCase("HTTPS://x", "https://"));
  EXPECT_FALSE(asciiStartsWithIgnoreCase("http", "https://"));
}

}  // namespace
}  // namespace vell

#include "common/display_text.h"

namespace vell {
namespace {

TEST(DisplayText, ControlsAndBidiFormattingBecomeSpaces) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  // Each control byte and each three-byte formatting character gives exactly one space: the third
  // row holds U+202E, U+2066 and U+2069, and "\r\t" in the second gives two.
  const Case cases[] = {
      {"plain 名称", "plain 名称"},
      {"line\nbreak\r\ttab\x7F", "line break  tab "},
      {"\xE2\x80\xAE" "evil" "\xE2\x81\xA6" "x" "\xE2\x81\xA9", " evil x "},
      {"\xE2\x80\xA9 kept", "\xE2\x80\xA9 kept"},  // U+2029 is not a formatting character
      {"tail\xE2\x80", "tail\xE2\x80"},             // a cut sequence is not mistaken for one
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::size_t length = 0;
    ASSERT_TRUE(appendDisplayText(buffer, sizeof buffer, length, c.text));
    EXPECT_EQ(std::string_view(buffer, length), c.shown);
  }
  char small[6] = "ab";
  std::size_t length = 2;
  // Two characters are there already and four more need a terminator: 2 + 4 + 1 = 7 bytes against
  // a size of 6. The whole append is refused, although part of it would fit.
  EXPECT_FALSE(appendDisplayText(small, sizeof small, length, "\x01xyz"));
  EXPECT_EQ(length, 2u);
  EXPECT_STREQ(small, "ab");
}

TEST(DisplayText, DialogBodiesKeepTheirLineBreaksOnly) {
  char buffer[32];
  std::size_t length = 0;
  // Carriage return and line feed pass through here, while the 0x01, the tab and U+202E each
  // become a space; the single-line form below turns the line feed into a space too.
  ASSERT_TRUE(appendDisplayLines(buffer, sizeof buffer, length, "a\r\n\x01" "b\n\t\xE2\x80\xAE" "c"));
  EXPECT_EQ(std::string_view(buffer, length), "a\r\n b\n  c");
  length = 0;
  ASSERT_TRUE(appendDisplayText(buffer, sizeof buffer, length, "a\nb"));
  EXPECT_EQ(std::string_view(buffer, length), "a b");
}

}  // namespace
}  // namespace vell

#include "common/utf.h"

namespace vell {
namespace {

TEST(MenuText, ControlsBidiAndAmpersandsAreMadeHarmless) {
  struct Case {
    std::string_view text;
    std::u16string_view shown;
  };
  const Case cases[] = {
      {"A&B\tC", u"A&&B C"},
      {"\xE2\x80\xAE" "x&", u" x&&"},
      {"名称 😀", u"名称 😀"},
  };
  for (const Case& c : cases) {
    char16_t out[32];
    std::size_t length = 0;
    // Starts out true so that the check below proves the call clears it; the cutting test starts
    // from false for the same reason.
    bool cut = true;
    ASSERT_TRUE(appendMenuText(out, 31, length, c.text, cut));
    EXPECT_EQ(std::u16string_view(out, length), c.shown);
    EXPECT_FALSE(cut);
  }
}

TEST(MenuText, CutsAtCharacterBoundariesNeverInsideADoubledAmpersand) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::u16string_view shown;
  };
  const Case cases[] = {
      {"abc&d", 4, u"abc"},       // "&&" would need units 4 and 5
      {"ab&cd", 4, u"ab&&"},
      {"a😀b", 2, u"a"},           // the surrogate pair stays whole
  };
  for (const Case& c : cases) {
    char16_t out[8];
    std::size_t length = 0;
    bool cut = false;
    // The limit leaves out the terminator: "ab&&" fills all four units and the zero goes to
    // out[4], so the buffer must be at least one unit larger than the limit.
    ASSERT_TRUE(appendMenuText(out, c.limit, length, c.text, cut));
    EXPECT_EQ(std::u16string_view(out, length), c.shown) << c.text;
    EXPECT_TRUE(cut);
    EXPECT_EQ(out[length], u'\0');
  }
  char16_t out[8] = u"ab";
  std::size_t length = 2;
  bool cut = false;
  // 0xFF cannot occur in UTF-8. The valid "x" before it must not stay behind, so both the length
  // and the terminator at index 2 are checked.
  EXPECT_FALSE(appendMenuText(out, 7, length, "x\xFFy", cut));
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(out[2], u'\0');
}

TEST(Utf16Prefix, CutsWholeCharactersAndRefusesInvalidText) {
  char16_t out[4];
  // Here the capacity includes the terminator: "abc" takes all four units, while "ab😀" would need
  // 2 + 2 + 1 = 5 and is cut to 2.
  EXPECT_EQ(utf16PrefixOf("abc", out, 4), 3u);
  EXPECT_EQ(utf16PrefixOf("ab😀", out, 4), 2u);
  EXPECT_EQ(std::u16string_view(out, 2), u"ab");
  EXPECT_EQ(utf16PrefixOf("a\xC3", out, 4), 0u);
  EXPECT_EQ(out[0], u'\0');
}

}  // namespace
}  // namespace vell
