// plugin.json in its current and legacy forms, before registration.
#include <gtest/gtest.h>

#include <string>

#include "common/arena.h"
#include "pluginhost/manifest.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::kHelloManifest;
using test::kLegacyManifest;
using test::replaced;

// Walks the sample manifest member by member. The size of the command list is asserted before
// element 0 is bound, because indexing an empty list would be undefined behaviour, not a failed
// check.
TEST(ManifestTest, CurrentFormMapsEveryField) {
  // Declared ahead of the manifest, so it is destroyed after it, and whatever the manifest may
  // point to in the arena outlives the checks.
  Arena arena;
  auto manifest = parseManifest(kHelloManifest, arena);
  ASSERT_TRUE(manifest.ok()) << errorName(manifest.error());
  EXPECT_TRUE(manifest->currentForm);
  EXPECT_EQ(manifest->id, "acme.hello");
  EXPECT_EQ(manifest->name, "Hello");
  EXPECT_EQ(manifest->entry, "Hello.EXE");
  // The sample asks for "tabs.read", 5 and "5". The name gives bit 0 and both spellings of 5 give
  // bit 5, so the mask is 0x01 | 0x20 = 0x21; naming a permission twice is no error and sets one
  // bit.
  EXPECT_EQ(manifest->requestedMask, 0x21u);
  EXPECT_FALSE(manifest->hasSettingsPage);
  EXPECT_FALSE(manifest->subscribesTabsChanged);
  ASSERT_EQ(manifest->commands.size(), 1u);
  const ParsedCommand& greet = manifest->commands[0];
  EXPECT_EQ(greet.id, "greet");
  EXPECT_EQ(greet.label, "Greet");
  EXPECT_TRUE(greet.hasMenu);
  EXPECT_EQ(greet.menu, MenuSection::Extensions);
  EXPECT_TRUE(greet.menuPinned);
}

// One manifest with three commands covers the spellings a command member may have: a name, a
// number, a number in quotes, or null. Null on a menu or link text means the member counts as
// absent, so its has-flag stays false.
TEST(ManifestTest, CommandFieldsTakeNamesNumbersAndNull) {
  Arena arena;
  std::string text = test::manifestWith(
      "acme.all", R"(["tabs.manage","page.inspect"])",
      R"([{"id":"a","label":"A","menu":"4","shortcut":"Ctrl+Shift+A","interactive":true,"siteMenu":true,)"
      R"("inspectElementMenu":"Inspect"},{"id":"b","label":"B","menu":null,"shortcut":25,"linkMenu":"bookmark",)"
      R"("highlightLinkMenu":null},{"id":"c","label":"C","linkMenu":"+1","tabDrop":false}])");
  auto manifest = parseManifest(text, arena);
  ASSERT_TRUE(manifest.ok()) << errorName(manifest.error());
  ASSERT_EQ(manifest->commands.size(), 3u);
  const ParsedCommand& a = manifest->commands[0];
  // The manifest says "4" in quotes, which selects the same section as the name "extensions". The
  // refusal table further down has 5 as a number no section answers to.
  EXPECT_EQ(a.menu, MenuSection::Extensions);
  EXPECT_EQ(a.shortcut, BrowserShortcut::CtrlShiftA);
  EXPECT_TRUE(a.interactive && a.siteMenu && a.hasInspectElementMenu);
  EXPECT_EQ(a.inspectElementMenu, "Inspect");
  const ParsedCommand& b = manifest->commands[1];
  EXPECT_FALSE(b.hasMenu);
  // Here the shortcut is the bare number 25, while command a gave its shortcut by name; both end
  // up as a BrowserShortcut value.
  EXPECT_EQ(b.shortcut, BrowserShortcut::F9);
  EXPECT_EQ(b.linkMenu, LinkMenuAction::Bookmark);
  EXPECT_FALSE(b.hasHighlightLinkMenu);
  // "+1" with its sign is taken as the number 1, which is Open. The leniency has an end: the
  // permission "-0" is refused in the table below.
  EXPECT_EQ(manifest->commands[2].linkMenu, LinkMenuAction::Open);
}

// The legacy manifest has no command list of its own to map, so the parser must produce a list
// with exactly one entry. Code after parsing can then loop over commands the same way for both
// forms and look at currentForm where the difference matters.
TEST(ManifestTest, LegacyFormBuildsItsOneCommand) {
  Arena arena;
  auto manifest = parseManifest(kLegacyManifest, arena);
  ASSERT_TRUE(manifest.ok()) << errorName(manifest.error());
  EXPECT_FALSE(manifest->currentForm);
  EXPECT_EQ(manifest->id, "oldtool");
  EXPECT_EQ(manifest->entry, "old.exe");
  // Bit 0 alone, the bit that "tabs.read" sets in the current form. It goes with the tabs-changed
  // subscription checked next, which the current form ties to that permission.
  EXPECT_EQ(manifest->requestedMask, 0x1u);
  EXPECT_TRUE(manifest->subscribesTabsChanged);
  ASSERT_EQ(manifest->commands.size(), 1u);
  EXPECT_EQ(manifest->commands[0].id, "run");
  EXPECT_EQ(manifest->commands[0].label, "Run it");
  EXPECT_EQ(manifest->commands[0].menu, MenuSection::Page);
}

TEST(ManifestTest, VersionsFollowSemanticVersioning) {
  // The less obvious ones: a lone 0 is a valid number, a hyphen may stand inside a pre-release
  // identifier (alpha-1), and build metadata may start with zeros (+001) although a numeric
  // pre-release identifier may not.
  for (const char* good : {"1.0.0", "0.0.0", "10.20.30", "1.0.0-beta.1+build.5", "1.0.0-alpha-1", "1.0.0+001",
                           "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+exp.sha.5114f85"}) {
    EXPECT_TRUE(isSemanticVersion(good)) << good;
  }
  // Near misses of the accepted list. Three numbers are required, no more and no fewer; leading
  // zeros fail in the numbers and in "-01"; an empty identifier fails after "-", after "+" and
  // between two dots; a second "+", an underscore, a "v" prefix and a trailing space fail too.
  for (const char* bad : {"1.0", "01.0.0", "1.0.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b",
                          "v1.0.0", "1.0.0-a_b", "", "1..0", "1.0.0 ", "-1.0.0", "1.0.0+a+b"}) {
    EXPECT_FALSE(isSemanticVersion(bad)) << bad;
  }
}

// One edited manifest and whether it must parse. The name is printed on a failure, since the texts
// are long and differ in a few characters. The text is an owned string because the edits build
// temporaries.
struct FormCase {
  const char* name;
  std::string text;
  bool parses;
};

TEST(ManifestTest, EachFormRefusesWhatItDoesNotKnow) {
  // Most rows change one spot of a sample that parses unedited, so a refusal comes from that edit.
  // The pairs show the borders: apiVersion may be 2 or 2.0 but not true; a null settings object
  // counts as absent, while a null boolean is refused; events need "tabs.read" among the
  // permissions. The legacy list accepts the string "x" but not the number 1, and its members are
  // checked as strictly as the current ones.
  const FormCase cases[] = {
      {"apiVersion number", replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":2)"), true},
      {"apiVersion 2.0", replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":2.0)"), true},
      {"apiVersion 1", replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":1)"), false},
      {"apiVersion 3", replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":3)"), false},
      {"apiVersion true", replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":true)"), false},
      {"version 1.0", replaced(kHelloManifest, "1.0.0-beta.1+build.5", "1.0"), false},
      {"version 01.0.0", replaced(kHelloManifest, "1.0.0-beta.1+build.5", "01.0.0"), false},
      {"version 1.0.0.0", replaced(kHelloManifest, "1.0.0-beta.1+build.5", "1.0.0.0"), false},
      {"unknown member", replaced(kHelloManifest, R"("name":"Hello",)", R"("name":"Hello","description":"x",)"),
       false},
      {"member twice", replaced(kHelloManifest, R"("name":"Hello",)", R"("name":"Hello","name":"Hi",)"), false},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kHelloManifest), false},
      {"comment", "/* x */" + std::string(kHelloManifest), false},
      {"trailing text", std::string(kHelloManifest) + " x", false},
      {"other runtime", replaced(kHelloManifest, R"("native")", R"("script")"), false},
      {"runtime 0", replaced(kHelloManifest, R"("native")", "0"), true},
      {"events without tabs.read",
       replaced(kHelloManifest, R"(["tabs.read",5,"5"])", R"([5],"events":["tabs.changed"])"), false},
      {"events with tabs.read", replaced(kHelloManifest, R"(5,"5"])", R"(5,"5"],"events":[0])"), true},
      {"other event", replaced(kHelloManifest, R"(5,"5"])", R"(5,"5"],"events":["tabs.closed"])"), false},
      {"permission -0", replaced(kHelloManifest, R"(["tabs.read",5,"5"])", R"(["-0"])"), false},
      {"permission true", replaced(kHelloManifest, R"(["tabs.read",5,"5"])", "[true]"), false},
      {"settings null", replaced(kHelloManifest, R"(}]})", R"(}],"settings":null})"), true},
      {"settings without title", replaced(kHelloManifest, R"(}]})", R"(}],"settings":{"description":"d"}})"),
       false},
      {"boolean null", replaced(kHelloManifest, R"("menuPinned":true)", R"("menuPinned":null)"), false},
      {"unknown menu", replaced(kHelloManifest, R"("extensions")", R"("Extensions")"), false},
      {"menu 5", replaced(kHelloManifest, R"("extensions")", "5"), false},
      {"legacy api_version 2", replaced(kLegacyManifest, R"("api_version":1)", R"("api_version":2)"), false},
      {"legacy api_version string", replaced(kLegacyManifest, R"("api_version":1)", R"("api_version":"1")"), true},
      {"legacy number event", replaced(kLegacyManifest, R"("x"])", "1]"), false},
      {"legacy unknown member", replaced(kLegacyManifest, R"("name":"Old",)", R"("name":"Old","version":"1.0.0",)"),
       false},
  };
  for (const FormCase& c : cases) {
    // A new arena for each row, so nothing a refused parse left behind can influence the next one.
    Arena arena;
    // Compares success alone, so a refusal passes with whichever error it carries; the test below
    // pins the error code.
    EXPECT_EQ(parseManifest(c.text, arena).ok(), c.parses) << c.name;
  }
}

// Choosing the form and validating it are separate steps. Once a manifest is recognised as
// current, a bad value such as apiVersion 3 must end the parse with InvalidManifest, and the
// legacy reader must not get a second try at the same text.
TEST(ManifestTest, ACurrentFormThatFailsItsChecksIsNotTriedAsLegacy) {
  Arena arena;
  auto manifest = parseManifest(replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":3)"), arena);
  ASSERT_FALSE(manifest.ok());
  EXPECT_EQ(manifest.error(), Error::InvalidManifest);
}

}  // namespace
}  // namespace vell
