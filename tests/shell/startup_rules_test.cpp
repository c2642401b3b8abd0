// The command line, profile folder and theme rules of the browser's start-up.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/startup_rules.h"

namespace vell {
namespace {

// Stands in for argc and argv. The pointers are taken from texts_ after the move, so they refer to
// strings this object owns and stay valid as long as it lives. A copy would still point into the
// original's strings. The array has no null entry at its end, so vector() must be read together
// with count().
struct Arguments {
  explicit Arguments(std::vector<std::u16string> texts) : texts_(std::move(texts)) {
    for (const auto& text : texts_) pointers_.push_back(text.c_str());
  }
  int count() const { return static_cast<int>(pointers_.size()); }
  const char16_t* const* vector() const { return pointers_.data(); }

 private:
  std::vector<std::u16string> texts_;
  std::vector<const char16_t*> pointers_;
};

// One command line and what must be read from it. An addressIndex of 0 means no address, since
// index 0 holds the program's own path.
struct CommandLineCase {
  const char* name;
  std::vector<std::u16string> arguments;
  bool privateWindow;
  bool openUrlMisused;
  int addressIndex;
  bool handsOver;
  bool gdi;
};

// Position matters for "--private", which counts only as the first argument, while "--gdi" is
// found at every position tried here. Anything after the single address of "--open-url" makes it
// misused, even "--gdi", which still takes effect.
const CommandLineCase kCommandLineCases[] = {
    {"no arguments", {u"vell.exe"}, false, false, 0, true, false},
    {"private first", {u"vell.exe", u"--private"}, true, false, 0, false, false},
    {"private then gdi", {u"vell.exe", u"--private", u"--gdi"}, true, false, 0, false, true},
    {"gdi then private", {u"vell.exe", u"--gdi", u"--private"}, false, false, 0, false, true},
    {"gdi alone", {u"vell.exe", u"--gdi"}, false, false, 0, false, true},
    {"open-url with one address", {u"vell.exe", u"--open-url", u"https://a.test/"}, false, false, 2, true, false},
    {"open-url alone", {u"vell.exe", u"--open-url"}, false, true, 0, false, false},
    {"open-url with two addresses", {u"vell.exe", u"--open-url", u"https://a.test/", u"https://b.test/"}, false, true, 0,
     false, false},
    {"open-url then gdi", {u"vell.exe", u"--open-url", u"https://a.test/", u"--gdi"}, false, true, 0, false, true},
    {"bare https in capitals", {u"vell.exe", u"HTTPS://example.test/x"}, false, false, 1, true, false},
    {"bare http", {u"vell.exe", u"http://example.test/"}, false, false, 1, true, false},
    {"bare other scheme", {u"vell.exe", u"ftp://example.test/"}, false, false, 0, false, false},
    {"two bare addresses", {u"vell.exe", u"https://a.test/", u"https://b.test/"}, false, false, 0, false, false},
    {"address after gdi", {u"vell.exe", u"--gdi", u"https://a.test/"}, false, false, 0, false, true},
    {"scheme prefix only", {u"vell.exe", u"https:/"}, false, false, 0, false, false},
};

TEST(StartupRules, CommandLineTable) {
  for (const CommandLineCase& c : kCommandLineCases) {
    Arguments arguments(c.arguments);
    StartCommandLine line = readStartCommandLine(arguments.count(), arguments.vector());
    EXPECT_EQ(line.privateWindow, c.privateWindow) << c.name;
    EXPECT_EQ(line.openUrlMisused, c.openUrlMisused) << c.name;
    EXPECT_EQ(line.addressIndex, c.addressIndex) << c.name;
    // Derived rather than listed: in this table a bare address sits at index 1 and one after
    // "--open-url" at index 2. A new row that breaks this pattern needs a field of its own.
    EXPECT_EQ(line.addressFromOpenUrl, c.addressIndex == 2) << c.name;
    // The count is needed besides the parsed line: "no arguments" and "bare other scheme" expect
    // the same parsed values, yet only the first hands over.
    EXPECT_EQ(takesPartInHandOff(line, arguments.count()), c.handsOver) << c.name;
    EXPECT_EQ(asksForGdiChrome(arguments.count(), arguments.vector()), c.gdi) << c.name;
  }
}

// The cut drops the backslash itself, and a bare file name gives an empty folder.
TEST(StartupRules, FolderOfPathCutsAtTheLastBackslash) {
  EXPECT_EQ(folderOfPath(u"C:\\Program Files\\Vell\\VellBrowser.exe"), u"C:\\Program Files\\Vell");
  EXPECT_EQ(folderOfPath(u"VellBrowser.exe"), u"");
}

TEST(StartupRules, JoinPathStaysBelowTheCapacity) {
  char16_t out[8];
  EXPECT_TRUE(joinPath(out, 8, u"abc", u"de"));  // 6 units + terminator
  EXPECT_EQ(std::u16string(out), u"abc\\de");
  EXPECT_TRUE(joinPath(out, 8, u"abc", u"def"));   // 7 units + terminator fill all 8
  EXPECT_FALSE(joinPath(out, 7, u"abc", u"def"));  // 7 units do not stay below 7
  // The buffer still held "abc\def" from the call before, so this shows that a failed join empties
  // it.
  EXPECT_EQ(out[0], u'\0');
}

// A fake file system for the portable flag.
struct FakeFiles {
  std::map<std::u16string, PathKind> kinds;
  // Paths are compared unit for unit, so a flag path spelled in any other way counts as Missing.
  PathKind kindOf(const char16_t* path) const {
    auto found = kinds.find(path);
    return found == kinds.end() ? PathKind::Missing : found->second;
  }
};

// Runs the choice with a full-size buffer and returns the text or the error. Each success also
// checks that the reported length leaves out the terminator.
Result<std::u16string> choose(const ProfileSources& sources, const FakeFiles& files) {
  char16_t out[kStartupPathUnits];
  auto length = chooseProfileFolder(sources, [&](const char16_t* path) { return files.kindOf(path); }, out);
  if (!length) return fail(length.error());
  EXPECT_EQ(std::u16string(out).size(), *length);
  return std::u16string(out);
}

TEST(StartupRules, ProfileFolderRules) {
  FakeFiles none;
  FakeFiles flagFile{{{u"C:\\Vell\\portable.flag", PathKind::File}}};
  FakeFiles flagFolder{{{u"C:\\Vell\\portable.flag", PathKind::Directory}}};
  ProfileSources sources;
  sources.exeDir = u"C:\\Vell";
  sources.localAppData.text = u"C:\\Users\\u\\AppData\\Local";

  // The variable wins even where the portable flag exists, and a relative value is passed on
  // unchanged.
  sources.profileVariable.text = u"D:\\profiles\\work";
  EXPECT_EQ(*choose(sources, flagFile), u"D:\\profiles\\work");
  sources.profileVariable.text = u"relative\\profile";
  EXPECT_EQ(*choose(sources, none), u"relative\\profile");

  // An empty variable counts as unset, so the flag decides next; a folder with the flag's name
  // does not count as the flag.
  sources.profileVariable.text = u"";
  EXPECT_EQ(*choose(sources, flagFile), u"C:\\Vell\\profile");
  EXPECT_EQ(*choose(sources, flagFolder), u"C:\\Users\\u\\AppData\\Local\\VellBrowser\\profile");
  EXPECT_EQ(*choose(sources, none), u"C:\\Users\\u\\AppData\\Local\\VellBrowser\\profile");

  // A missing local folder is an error only when the choice gets that far: with the flag file
  // present it is not needed.
  ProfileSources noLocal = sources;
  noLocal.localAppData.text = u"";
  EXPECT_EQ(choose(noLocal, none).error(), Error::InvalidParams);
  EXPECT_EQ(*choose(noLocal, flagFile), u"C:\\Vell\\profile");
  noLocal.localAppData.tooLong = true;
  EXPECT_EQ(choose(noLocal, none).error(), Error::InvalidParams);

  // An overlong variable fails outright instead of falling through to the portable flag, which is
  // present here.
  ProfileSources tooLong = sources;
  tooLong.profileVariable.tooLong = true;
  EXPECT_EQ(choose(tooLong, flagFile).error(), Error::InvalidParams);
}

TEST(StartupRules, JoinedProfilePathsStayBelow2048Units) {
  FakeFiles none;
  // The suffix has 20 units, so base has 2048 - 1 - 20 = 2027 and the joined path 2047, the
  // longest that fits with its terminator.
  std::u16string base(2048 - 1 - std::u16string_view(u"\\VellBrowser\\profile").size(), u'a');
  ProfileSources sources;
  sources.exeDir = u"C:\\Vell";
  sources.localAppData.text = base;  // joined: exactly 2,047 units
  EXPECT_EQ(choose(sources, none)->size(), 2047u);
  std::u16string longer = base + u"a";  // joined: 2,048 units
  sources.localAppData.text = longer;
  EXPECT_EQ(choose(sources, none).error(), Error::NoSpaceLeft);

  std::u16string longExe(2048 - std::u16string_view(u"\\portable.flag").size(), u'e');
  sources.exeDir = longExe;  // the flag's path alone would be 2,048 units
  // Short enough to fit, so the error can only come from building the flag's path: 2034 + 14 =
  // 2048 units.
  sources.localAppData.text = u"C:\\L";
  EXPECT_EQ(choose(sources, none).error(), Error::NoSpaceLeft);
}

TEST(StartupRules, OnlyExactlyDarkSelectsTheDarkPalette) {
  EXPECT_TRUE(isDarkThemeFile("dark"));
  EXPECT_FALSE(isDarkThemeFile("dark\n"));
  EXPECT_FALSE(isDarkThemeFile("dark\r\n"));
  EXPECT_FALSE(isDarkThemeFile("Dark"));
  // The literal is split because "d" and "a" are hex digits and would otherwise be read as part of
  // the last escape.
  EXPECT_FALSE(isDarkThemeFile("\xEF\xBB\xBF" "dark"));
  EXPECT_FALSE(isDarkThemeFile("light"));
  EXPECT_FALSE(isDarkThemeFile(""));
}

}  // namespace
}  // namespace vell
