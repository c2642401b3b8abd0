// The strict UTF helpers agree with Windows' own conversions on valid text
// and refuse what Windows would replace.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"

namespace {

// Texts must stay under 512 UTF-16 units, terminator included, to fit the expected buffer. U+1F600
// and U+10FFFF need surrogate pairs; U+FFFF and U+E000 take one unit each.
const char* const kValidTexts[] = {
    "",
    "plain ASCII",
    "允许读取标题和网址",
    "mixed 中文 and \xC3\xA9 accents",
    "\xF0\x9F\x98\x80 outside the BMP \xF4\x8F\xBF\xBF",
    "\xEF\xBF\xBF\xEE\x80\x80 edges of the BMP",
};

TEST(UtfWindows, MatchesMultiByteToWideCharOnValidText) {
  for (const char* text : kValidTexts) {
    wchar_t expected[512];
    int expectedLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, expected, 512);
    ASSERT_GT(expectedLength, 0) << text;
    char16_t ours[2048];
    auto length = vell::utf8ToUtf16(text, ours, 2048);
    ASSERT_TRUE(length.ok()) << text;
    // The -1 length makes Windows count the terminator, which our length leaves out: the empty
    // text gives 1 against 0.
    EXPECT_EQ(*length + 1, static_cast<std::size_t>(expectedLength)) << text;
    // The compared bytes include the terminator, so our output must write one too.
    EXPECT_EQ(0, memcmp(ours, expected, expectedLength * sizeof(wchar_t))) << text;

    char back[4096];
    int windowsLength = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, expected, -1, back, 4096, nullptr, nullptr);
    auto ourBack = vell::utf16ToUtf8(std::u16string_view(ours, *length), back, 4096);
    ASSERT_TRUE(ourBack.ok());
    EXPECT_EQ(*ourBack + 1, static_cast<std::size_t>(windowsLength));
    // Our conversion has overwritten the Windows result in back, so this checks our bytes and
    // terminator.
    EXPECT_STREQ(back, text);
  }
}

TEST(UtfWindows, RefusesWhatWindowsRefusesStrictly) {
  // In order: an overlong slash, the lone surrogate U+D800, U+110000 just past the limit, and a
  // three-byte sequence cut short.
  const char* const invalid[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"};
  for (const char* text : invalid) {
    wchar_t out[16];
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, 16)) << text;
    char16_t ours[2048];
    EXPECT_EQ(vell::utf8ToUtf16(text, ours, 2048).error(), vell::Error::InvalidCharacter);
  }
}

}  // namespace
