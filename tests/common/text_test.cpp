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
