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
  EXPECT_FALSE(text.assign(std::string_view("a\0b", 3)));
  text.clear();
  EXPECT_TRUE(text.append("ab"));
  EXPECT_FALSE(text.append("abc"));
  EXPECT_TRUE(text.append("cd"));
  EXPECT_STREQ(text.c_str(), "abcd");
}

TEST(FieldText, StopsAtTheFirstNulOrTheFieldEnd) {
  char padded[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(fieldText(padded), "ab");
  char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(fieldText(full), "wxyz");
}

TEST(CopyToField, NeedsRoomForTheTerminator) {
  char field[4];
  EXPECT_TRUE(copyToField(field, sizeof field, "abc"));
  EXPECT_STREQ(field, "abc");
  EXPECT_FALSE(copyToField(field, sizeof field, "abcd"));
  EXPECT_STREQ(field, "");
}

TEST(AsciiCompare, IgnoresOnlyAsciiCase) {
  EXPECT_TRUE(asciiEqualsIgnoreCase("HTTP://Example", "http://example"));
  EXPECT_FALSE(asciiEqualsIgnoreCase("abc", "abd"));
  EXPECT_FALSE(asciiEqualsIgnoreCase("abc", "ab"));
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
  EXPECT_FALSE(appendDisplayText(small, sizeof small, length, "\x01xyz"));
  EXPECT_EQ(length, 2u);
  EXPECT_STREQ(small, "ab");
}

TEST(DisplayText, DialogBodiesKeepTheirLineBreaksOnly) {
  char buffer[32];
  std::size_t length = 0;
  ASSERT_TRUE(appendDisplayLines(buffer, sizeof buffer, length, "a\r\n\x01" "b\n\t\xE2\x80\xAE" "c"));
  EXPECT_EQ(std::string_view(buffer, length), "a\r\n b\n  c");
  length = 0;
  ASSERT_TRUE(appendDisplayText(buffer, sizeof buffer, length, "a\nb"));
  EXPECT_EQ(std::string_view(buffer, length), "a b");
}

}  // namespace
}  // namespace vell
