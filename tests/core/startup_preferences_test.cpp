// The session plug-in's start-up preferences.
#include <gtest/gtest.h>

#include "core/startup_preferences.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

// Start-up preferences go through these tests in the order the program uses them: JSON text is
// parsed, turned into a preferences object, checked for its pages and only then applied to the
// core. A text can fail at two points, as an object that does not parse into preferences or as
// preferences whose pages break a rule, and the result struct keeps the two apart. The last tests
// use the stored "vell.session" object instead, to show that the core's mode changes only together
// with a successful write.
struct Parsed {
  bool parsed;
  Error error;
  bool valid;
  StartupMode mode;
};

class StartupPreferencesTest : public CoreTest {
 protected:
  // Fills error only on a refusal and mode only on a successful parse; the other values are
  // fillers. The core outlives one call, so when the pages are not valid, mode is whatever an
  // earlier read in the same test left there.
  Parsed read(const std::string& text) {
    Arena arena;
    auto value = json::parse(text, arena);
    EXPECT_TRUE(value) << text;
    auto preferences = parseStartupPreferences(**value);
    if (!preferences) return {false, preferences.error(), false, StartupMode::NewTab};
    bool valid = validateStartupPages(*preferences);
    if (valid) applyStartupPreferences(*core, *preferences);
    return {true, Error::InternalError, valid, core->startup.mode};
  }
  // bytes is the length of the whole address. The fixed part takes 15 characters, so page(400)
  // adds 385 fill characters. A value below 15 would wrap the unsigned subtraction.
  static std::string page(std::size_t bytes, char fill = 'p') {
    std::string address = "https://a.test/";
    return address + std::string(bytes - address.size(), fill);
  }
  // The pages go into the text unescaped, so a caller that wants a quote or backslash in an
  // address must pass it already escaped for JSON.
  static std::string pagesJson(const std::vector<std::string>& pages) {
    std::string text = R"({"startupPages":[)";
    for (std::size_t i = 0; i < pages.size(); ++i) text += (i ? ",\"" : "\"") + pages[i] + "\"";
    return text + "]}";
  }
};

TEST_F(StartupPreferencesTest, Modes) {
  struct Case {
    const char* text;
    StartupMode mode;
  };
  // An explicit startupMode wins over autoRestore, and the pages mode is accepted as the number 2
  // or as the string "2". A null mode counts as no choice and gives NewTab.
  const Case cases[] = {
      {R"({"autoRestore":true})", StartupMode::Restore},
      {R"({"autoRestore":true,"startupMode":"newTab"})", StartupMode::NewTab},
      {R"({"startupMode":null})", StartupMode::NewTab},
      {R"({"startupMode":"2","startupPages":["https://a.test/"]})", StartupMode::Pages},
      {R"({"startupMode":2,"startupPages":["https://a.test/"]})", StartupMode::Pages},
      {R"({"startupMode":"restore"})", StartupMode::Restore},
  };
  for (const Case& c : cases) {
    Parsed parsed = read(c.text);
    EXPECT_TRUE(parsed.parsed && parsed.valid) << c.text;
    EXPECT_EQ(parsed.mode, c.mode) << c.text;
  }
}

TEST_F(StartupPreferencesTest, RefusedObjects) {
  struct Case {
    const char* text;
    Error error;
  };
  // One bad member refuses the whole object. Mode names are case-sensitive, so "Pages" is an
  // invalid tag although "pages" is accepted, and autoRestore takes a boolean but not 1.
  const Case cases[] = {
      {R"({"startupMode":3})", Error::InvalidEnumTag},
      {R"({"startupMode":"Pages"})", Error::InvalidEnumTag},
      {R"({"theme":"dark"})", Error::UnknownField},
      {R"({"autoRestore":1})", Error::UnexpectedToken},
      {R"({"startupPages":[1]})", Error::UnexpectedToken},
      {R"([])", Error::UnexpectedToken},
  };
  for (const Case& c : cases) {
    Parsed parsed = read(c.text);
    EXPECT_FALSE(parsed.parsed) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

TEST_F(StartupPreferencesTest, PageRules) {
  // Nine distinct addresses of 16 bytes make only 144 bytes, so their number is what gets them
  // refused.
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back("https://p" + std::to_string(i) + ".test/");
  std::vector<std::string> eight400;
  // Each page gets its own letter so that the duplicate rule cannot be the cause. Together they
  // have 8 * 400 = 3200 bytes and are refused, while the three pages below have 3072 and pass.
  for (int i = 0; i < 8; ++i) eight400.push_back(page(400, static_cast<char>('a' + i)));
  std::vector<std::string> three1024 = {page(1024, 'a'), page(1024, 'b'), page(1024, 'c')};
  EXPECT_FALSE(read(pagesJson(nine)).valid);
  EXPECT_FALSE(read(pagesJson(eight400)).valid);
  EXPECT_TRUE(read(pagesJson(three1024)).valid);
  // One byte more than the 1024 that passed above.
  EXPECT_FALSE(read(pagesJson({page(1025)})).valid);
  EXPECT_FALSE(read(pagesJson({"https://a.test/a b"})).valid);
  // After the C++ and JSON escapes are undone, this address holds one backslash and the next one a
  // single quote mark.
  EXPECT_FALSE(read(pagesJson({"https://a.test/a\\\\b"})).valid);
  EXPECT_FALSE(read(pagesJson({"https://a.test/a\\\"b"})).valid);
  EXPECT_FALSE(read(pagesJson({"https://a.test/", "https://a.test/"})).valid);
  // The host is empty here, and the port in the next line is one above the highest possible,
  // 65535.
  EXPECT_FALSE(read(pagesJson({"http://:80/"})).valid);
  EXPECT_FALSE(read(pagesJson({"http://a.test:65536/"})).valid);
  EXPECT_TRUE(read(pagesJson({"http://[::1]:8080/x", "HTTP://A.TEST"})).valid);
  // The pages mode needs at least one page, whether the list is absent or empty.
  EXPECT_FALSE(read(R"({"startupMode":"pages"})").valid);
  EXPECT_FALSE(read(R"({"startupMode":"pages","startupPages":[]})").valid);
}

TEST_F(StartupPreferencesTest, LoadingAndSettingThroughTheSettingsObject) {
  profile.objects["vell.session"] = R"({"startupMode":"pages","startupPages":["https://a.test/","https://b.test/"]})";
  Arena arena;
  loadStartupPreferences(*core, arena);
  std::string_view pages[kStartupPageCount];
  ASSERT_EQ(getStartupPages(*core, pages), 2u);
  EXPECT_EQ(pages[1], "https://b.test/");
  EXPECT_EQ(core->startup.mode, StartupMode::Pages);

  auto value = json::parse(R"({"autoRestore":true})", arena);
  auto preferences = parseStartupPreferences(**value);
  ASSERT_TRUE(preferences);
  // The write is tried before the core changes: with a failing write the mode must still be Pages,
  // or the running program and the stored object would disagree.
  profile.failWrites = true;
  EXPECT_FALSE(setStartupPreferences(*core, arena, *preferences, **value));
  EXPECT_EQ(core->startup.mode, StartupMode::Pages);
  profile.failWrites = false;
  EXPECT_TRUE(setStartupPreferences(*core, arena, *preferences, **value));
  EXPECT_EQ(core->startup.mode, StartupMode::Restore);
  EXPECT_EQ(profile.objects["vell.session"], R"({"autoRestore":true})");
  // Without a session file path the call is refused even though writes work again.
  core->sessionFile.path.clear();
  EXPECT_FALSE(setStartupPreferences(*core, arena, *preferences, **value));
}

TEST_F(StartupPreferencesTest, AnUnusableObjectKeepsTheInitialValues) {
  // The mode alone would be fine, but the unknown member makes the whole object unusable, so
  // Restore must not get through.
  profile.objects["vell.session"] = R"({"startupMode":"restore","theme":"dark"})";
  Arena arena;
  loadStartupPreferences(*core, arena);
  EXPECT_EQ(core->startup.mode, StartupMode::NewTab);
}

}  // namespace
}  // namespace vell::test
