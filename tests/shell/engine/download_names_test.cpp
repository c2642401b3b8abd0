/*
 * Exercises the choice of a file name and path for a download. A suggested UTF-8 name is first
 * checked and converted to UTF-16, a folder is checked for an absolute form, and then numbered
 * variants are tried until one is free. The last step asks its caller about files on disk and
 * about paths already promised to other downloads, which an in-memory folder answers here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shell/engine/download_names.h"

namespace vell {
namespace {

// Passes the length with its terminator, as a completed copy reports it, and gives room for 255
// units and a NUL.
bool usable(const std::string& utf8) {
  char16_t name[256];
  return usableDownloadName(utf8.c_str(), utf8.size() + 1, name).has_value();
}

TEST(DownloadNamesTest, ReservedDevicesControlsAndPathCharactersAreUnusable) {
  // Reserved device names stay reserved with an extension, in any case, and with a space before
  // the dot. The superscript one in the third entry counts as a port digit.
  for (const char* name : {"con.txt", "Com1.log", "LPT\u00B9", "CONOUT$", "nul .txt", "a.", "a ", "a\u202Eb.txt",
                           "a\u2066b", "a/b", "a\\b", "a:b", "a*b", "a?b", "a<b", "a>b", "a|b", "a\"b", "a\tb",
                           "a\x7f", "CLOCK$", "conin$.x", "aux", "PRN.txt.txt", ""}) {
    EXPECT_FALSE(usable(name)) << name;
  }
  // COM0, COMX and COM10 are not device names, since a single digit from 1 to 9 must follow COM.
  for (const char* name : {"COM0.txt", "console.txt", "COMX", "a.txt", "  .txt", ".bashrc", "字.txt", "COM10"}) {
    EXPECT_TRUE(usable(name)) << name;
  }
}

TEST(DownloadNamesTest, TheCopyMustHoldTheWholeNameOfAtMost255Units) {
  EXPECT_TRUE(usable(std::string(255, 'a')));
  EXPECT_FALSE(usable(std::string(256, 'a')));
  std::string chinese;
  for (int i = 0; i < 255; ++i) chinese += "字";  // 765 bytes, 255 units
  EXPECT_TRUE(usable(chinese));
  char16_t name[256];
  const char withNul[] = "a\0b";
  EXPECT_FALSE(usableDownloadName(withNul, sizeof withNul, name));
  EXPECT_FALSE(usableDownloadName("\xff", 2, name));               // not UTF-8
  EXPECT_FALSE(usableDownloadName("abc", 1024, name));             // cut by the copy
  EXPECT_FALSE(usableDownloadName("", 1, name));
}

TEST(DownloadNamesTest, OnlyAbsoluteFoldersAreUsed) {
  EXPECT_TRUE(isAbsoluteFolderForm(u"D:\\Downloads\\"));
  EXPECT_TRUE(isAbsoluteFolderForm(u"\\\\server\\share"));
  EXPECT_FALSE(isAbsoluteFolderForm(u"Downloads"));
  EXPECT_FALSE(isAbsoluteFolderForm(u"\\\\?\\D:\\x"));
  EXPECT_FALSE(isAbsoluteFolderForm(u"\\\\.\\pipe"));
  EXPECT_FALSE(isAbsoluteFolderForm(u"D:x"));
}

// Stands in for the disk and for the other downloads. `files` is matched exactly, while `chosen`
// is matched without regard to case.
struct Folder {
  std::set<std::u16string> files;
  std::set<std::u16string> chosen;
  bool failProbe = false;

  std::optional<std::u16string> choose(std::u16string_view folder, std::u16string_view name) {
    char16_t out[kDestinationUnits];
    auto length = chooseFreeDestination(
        folder, name,
        [&](const char16_t* path) {
          if (failProbe) return FileProbe::Failed;
          return files.count(path) != 0 ? FileProbe::Exists : FileProbe::Missing;
        },
        [&](std::u16string_view path) {
          for (const auto& taken : chosen) {
            if (samePathIgnoringCase(taken, path)) return true;
          }
          return false;
        },
        out);
    if (!length) return std::nullopt;
    // The returned length leaves out the terminator.
    return std::u16string(out, *length);
  }
};

TEST(DownloadNamesTest, ATakenNameGetsTheFirstFreeNumber) {
  Folder folder;
  folder.files.insert(u"D:\\Downloads\\a.txt");
  EXPECT_EQ(folder.choose(u"D:\\Downloads\\", u"a.txt"), u"D:\\Downloads\\a (1).txt");
  EXPECT_EQ(folder.choose(u"D:\\Downloads", u"b.txt"), u"D:\\Downloads\\b.txt");
  EXPECT_EQ(folder.choose(u"D:\\d", u".bashrc"), u"D:\\d\\.bashrc");
  folder.files.insert(u"D:\\d\\.bashrc");
  // A leading dot starts no extension, so the number goes to the end. In x.tar.gz below, the last
  // dot alone splits the name.
  EXPECT_EQ(folder.choose(u"D:\\d", u".bashrc"), u"D:\\d\\.bashrc (1)");
  folder.files.insert(u"D:\\d\\x.tar.gz");
  EXPECT_EQ(folder.choose(u"D:\\d", u"x.tar.gz"), u"D:\\d\\x.tar (1).gz");

  folder.files.clear();
  folder.files.insert(u"D:\\Downloads\\a.txt");
  // With the plain name and (1) to (99) taken, the attempts are used up and (100) is not tried.
  for (int n = 1; n <= 99; ++n) {
    std::string digits = std::to_string(n);
    folder.files.insert(u"D:\\Downloads\\a (" + std::u16string(digits.begin(), digits.end()) + u").txt");
  }
  EXPECT_EQ(folder.choose(u"D:\\Downloads\\", u"a.txt"), std::nullopt);  // the dialog then asks
}

TEST(DownloadNamesTest, AChoiceOfAnotherDownloadIsSkippedIgnoringCase) {
  Folder folder;
  // `files` stays empty, so the conflict can come from the chosen path alone.
  folder.chosen.insert(u"d:\\downloads\\A.TXT");
  EXPECT_EQ(folder.choose(u"D:\\Downloads", u"a.txt"), u"D:\\Downloads\\a (1).txt");
}

TEST(DownloadNamesTest, NumbersStayWithin255Units) {
  Folder folder;
  std::u16string name(247, u'n');
  name += u".txt";  // 251 units
  folder.files.insert(u"D:\\d\\" + name);
  // Leaves (9) as the first free number: 247 + 4 + 4 units make exactly 255.
  for (int n = 1; n <= 8; ++n) {
    folder.files.insert(u"D:\\d\\" + std::u16string(247, u'n') + u" (" + std::u16string(1, u'0' + n) + u").txt");
  }
  EXPECT_EQ(folder.choose(u"D:\\d", name), u"D:\\d\\" + std::u16string(247, u'n') + u" (9).txt");
  folder.files.insert(u"D:\\d\\" + std::u16string(247, u'n') + u" (9).txt");
  EXPECT_EQ(folder.choose(u"D:\\d", name), std::nullopt);  // (10) would need 256 units
}

TEST(DownloadNamesTest, AFailedProbeOrAnOverlongPathEndsTheAttempts) {
  Folder folder;
  folder.failProbe = true;
  EXPECT_EQ(folder.choose(u"D:\\d", u"a.txt"), std::nullopt);
  folder.failProbe = false;
  // 3 + 4090 units, a separator and the 5 units of the name make 4099, too many for the
  // destination buffer.
  EXPECT_EQ(folder.choose(u"D:\\" + std::u16string(4090, u'x'), u"a.txt"), std::nullopt);
}

}  // namespace
}  // namespace vell
