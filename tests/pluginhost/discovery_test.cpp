// Discovery and registration: which manifests become slots, and what the
// slots hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pluginhost/discovery.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::kHelloManifest;
using test::kLegacyManifest;
using test::manifestWith;
using test::replaced;

// The two base folders. Plug-ins lie in a plugins folder below each, and the flag passed to
// discoverPlugins must match the base, since it decides about pins and default grants.
const std::string kProgram = std::string("app");
const std::string kProfile = std::string("profile");

class DiscoveryTest : public ::testing::Test {
 protected:
  // Registers one manifest from the given folder; true when it became a slot.
  bool registers(std::string_view json, bool fromProgram = false) {
    // A new host for each call, because many cases reuse one id and a second registration of it
    // would be refused as a duplicate, whatever the manifest says.
    test::TestHost fresh;
    const std::string& base = fromProgram ? kProgram : kProfile;
    addManifest(fresh.files, base, "p", json);
    discoverPlugins(fresh.host, base, fromProgram);
    return fresh.host.table.count == 1;
  }

  // Program folder first, which decides who wins when both folders hold the same id.
  void discoverBoth() {
    discoverPlugins(t.host, kProgram, true);
    discoverPlugins(t.host, kProfile, false);
  }

  const PluginSlot& slot(std::size_t i) { return t.host.table.slots[i]; }

  test::TestHost t;
};

TEST_F(DiscoveryTest, TheExamplePluginRegistersDisabledFromTheProfileFolder) {
  addManifest(t.files, kProfile, "hello", kHelloManifest);
  discoverPlugins(t.host, kProfile, false);
  // Fatal, because the checks below read slot 0.
  ASSERT_EQ(t.host.table.count, 1u);
  const PluginSlot& hello = slot(0);
  EXPECT_STREQ(hello.id, "acme.hello");
  // The manifest asks for tabs.read, 5 and "5". A number and its text form name the same
  // permission, so the mask has bits 0 and 5: 0x01 + 0x20 = 0x21.
  EXPECT_EQ(hello.requestedMask, 0x21u);
  // Asking grants nothing. A plug-in from the profile folder starts with no default permissions,
  // no grants and disabled.
  EXPECT_EQ(hello.defaultMask, 0u);
  EXPECT_EQ(hello.grantedMask, 0u);
  EXPECT_EQ(hello.enabled, 0);
  EXPECT_EQ(hello.currentForm, 1);
  EXPECT_EQ(hello.fromProgramFolder, 0);
  EXPECT_EQ(hello.generation.load(), 0u);
  // The entry keeps the spelling of the manifest, capitals included, and is joined to the
  // plug-in's own folder.
  EXPECT_EQ(std::string(hello.entryPath), test::pluginFolderPath(kProfile, "hello") + kPathSeparator + "Hello.EXE");
  ASSERT_EQ(hello.commandCount, 1u);
  EXPECT_STREQ(hello.commands[0].id, "greet");
  EXPECT_EQ(hello.commands[0].menuPinned, 0) << "the profile folder cannot pin";
  EXPECT_EQ(hello.commands[0].hasMenu, 1);
}

// Each case changes one thing in a manifest known to be good, so a refusal can only come from that
// change.
TEST_F(DiscoveryTest, EachBrokenRuleKeepsTheExamplePluginOut) {
  std::string fifteen = "[";
  // Commands c0 to c14, one more than the 14 that are allowed; the comma is left out before the
  // first.
  for (int i = 0; i < 15; ++i) fifteen += std::string(i ? "," : "") + R"({"id":"c)" + std::to_string(i) + R"(","label":"L"})";
  fifteen += "]";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"version 1.0", replaced(kHelloManifest, "1.0.0-beta.1+build.5", "1.0")},
      {"apiVersion 3", replaced(kHelloManifest, R"("apiVersion":"2")", R"("apiVersion":3)")},
      {"extra member", replaced(kHelloManifest, R"("name":"Hello",)", R"("name":"Hello","extra":1,)")},
      {"Settings.HTML", replaced(kHelloManifest, R"("runtime")", R"("settingsPage":"Settings.HTML","runtime")")},
      {"network.filter without rules", replaced(kHelloManifest, R"(5,"5"])", R"(5,"5","network.filter"])")},
      {"events without tabs.read",
       replaced(kHelloManifest, R"(["tabs.read",5,"5"])", R"([5,"5"],"events":["tabs.changed"])")},
      {"entry with a space", replaced(kHelloManifest, "Hello.EXE", "a b.exe")},
      {"15 commands", replaced(kHelloManifest, R"([{"id":"greet","label":"Greet","menu":"extensions","menuPinned":true}])",
                               fifteen)},
      {"permission -0", replaced(kHelloManifest, R"(["tabs.read",5,"5"])", R"(["-0"])")},
  };
  // Must hold first: if the unchanged manifest were refused too, all the refusals below would
  // prove nothing.
  ASSERT_TRUE(registers(kHelloManifest));
  for (const Case& c : cases) EXPECT_FALSE(registers(c.text)) << c.name;
}

// Where possible a rule is shown from both sides, with an accepted neighbour next to the refused
// text. An id of 2 + 93 = 95 bytes passes and one of 2 + 94 = 96 does not. The entry may end in
// .EXE, while .rules and .html must be lower case.
TEST_F(DiscoveryTest, RegistrationRulesAcceptAndRefuse) {
  struct Case {
    const char* name;
    std::string text;
    bool registers;
  };
  // A tab-drop command shared by two cases that differ only in the tabs.organize permission, which
  // such a command needs.
  const std::string drop = R"([{"id":"drop","label":"D","tabDrop":true}])";
  const Case cases[] = {
      {"Plugin.EXE", replaced(kHelloManifest, "Hello.EXE", "Plugin.EXE"), true},
      {"entry with backslash", replaced(kHelloManifest, "Hello.EXE", R"(a\\b.exe)"), false},
      {"entry not ASCII", replaced(kHelloManifest, "Hello.EXE", "héllo.exe"), false},
      {"entry starting with a dot", replaced(kHelloManifest, "Hello.EXE", ".hello.exe"), false},
      {"entry .exe alone", replaced(kHelloManifest, "Hello.EXE", ".exe"), false},
      {"entry without .exe", replaced(kHelloManifest, "Hello.EXE", "hello.com"), false},
      {"id ending with a dot", replaced(kHelloManifest, "acme.hello", "acme.hello."), false},
      {"id without a dot", replaced(kHelloManifest, "acme.hello", "acmehello"), false},
      {"id of 95 bytes", replaced(kHelloManifest, "acme.hello", "a." + std::string(93, 'x')), true},
      {"id of 96 bytes", replaced(kHelloManifest, "acme.hello", "a." + std::string(94, 'x')), false},
      {"empty name", replaced(kHelloManifest, R"("name":"Hello")", R"("name":"")"), false},
      {"settings.html", replaced(kHelloManifest, R"("runtime")", R"("settingsPage":"settings.html","runtime")"), true},
      {".html alone", replaced(kHelloManifest, R"("runtime")", R"("settingsPage":".html","runtime")"), false},
      {"rules with filter", replaced(kHelloManifest, R"(5,"5"])", R"(5,"5",4],"networkRules":"x.rules")"), true},
      {"rules without filter", replaced(kHelloManifest, R"(5,"5"])", R"(5,"5"],"networkRules":"x.rules")"), false},
      {"rules ending .RULES", replaced(kHelloManifest, R"(5,"5"])", R"(5,"5",4],"networkRules":"x.RULES")"), false},
      {"no commands", manifestWith("acme.x", "[]", "[]"), false},
      {"14 commands", manifestWith("acme.x", "[]", [] {
         // Builds c0 to c13 in place, the largest command list that still registers.
         std::string list = "[";
         for (int i = 0; i < 14; ++i) list += std::string(i ? "," : "") + R"({"id":"c)" + std::to_string(i) + R"(","label":"L"})";
         return list + "]";
       }()), true},
      {"same command id twice", manifestWith("acme.x", "[]", R"([{"id":"a","label":"A"},{"id":"a","label":"B"}])"),
       false},
      {"command ids differing in case", manifestWith("acme.x", "[]", R"([{"id":"a","label":"A"},{"id":"A","label":"B"}])"),
       true},
      {"empty label", manifestWith("acme.x", "[]", R"([{"id":"a","label":""}])"), false},
      {"command id with a space", manifestWith("acme.x", "[]", R"([{"id":"a b","label":"A"}])"), false},
      {"tabDrop with organize", manifestWith("acme.x", R"(["tabs.organize"])", drop), true},
      {"tabDrop without organize", manifestWith("acme.x", "[]", drop), false},
      {"tabDrop and menu", manifestWith("acme.x", R"(["tabs.organize"])",
                                        R"([{"id":"d","label":"D","tabDrop":true,"menu":"page"}])"), false},
      {"two tabDrop", manifestWith("acme.x", R"(["tabs.organize"])",
                                   R"([{"id":"d","label":"D","tabDrop":true},{"id":"e","label":"E","tabDrop":true}])"),
       false},
      {"linkMenu and shortcut", manifestWith("acme.x", "[]",
                                             R"([{"id":"l","label":"L","linkMenu":"copy","shortcut":"F9"}])"), false},
      {"linkMenu and tabDrop", manifestWith("acme.x", R"(["tabs.organize"])",
                                            R"([{"id":"l","label":"L","linkMenu":"copy","tabDrop":true}])"), false},
      {"linkMenu alone", manifestWith("acme.x", "[]", R"([{"id":"l","label":"L","linkMenu":"copy"}])"), true},
      {"inspect without page.inspect", manifestWith("acme.x", "[]",
                                                    R"([{"id":"i","label":"I","inspectElementMenu":"Look"}])"), false},
      {"inspect with page.inspect", manifestWith("acme.x", R"(["page.inspect"])",
                                                 R"([{"id":"i","label":"I","inspectElementMenu":"Look"}])"), true},
      {"empty inspect text", manifestWith("acme.x", R"(["page.inspect"])",
                                          R"([{"id":"i","label":"I","inspectElementMenu":""}])"), false},
      {"highlight with inspect", manifestWith("acme.x", R"(["page.inspect","tabs.manage"])",
                                              R"([{"id":"i","label":"I","inspectElementMenu":"Look",)"
                                              R"("highlightLinkMenu":"Mark"}])"), false},
      {"highlight without tabs.manage", manifestWith("acme.x", "[]",
                                                     R"([{"id":"h","label":"H","highlightLinkMenu":"Mark"}])"), false},
      {"settings with page", replaced(kHelloManifest, R"("runtime")",
                                      R"("settingsPage":"s.html","runtime")") , true},
      {"settings entry without page", replaced(kHelloManifest, R"(}]})", R"(}],"settings":{"title":"T","description":"D"}})"),
       false},
      {"settings entry with empty title",
       replaced(replaced(kHelloManifest, R"(}]})", R"(}],"settings":{"title":"","description":"D"}})"), R"("runtime")",
                R"("settingsPage":"s.html","runtime")"), false},
      {"legacy", std::string(kLegacyManifest), true},
      {"legacy with a dotted id", replaced(kLegacyManifest, "oldtool", "old.tool"), true},
  };
  // Non-fatal and labelled with the case name, so one run reports all the rules that broke.
  for (const Case& c : cases) EXPECT_EQ(registers(c.text), c.registers) << c.name;
}

// The older form has no command list of its own to show here: registration gives it one command
// with the id run, so the rest of the host can treat both forms alike. currentForm 0 tells them
// apart.
TEST_F(DiscoveryTest, TheLegacyExampleRegistersOneCommand) {
  addManifest(t.files, kProfile, "old", kLegacyManifest);
  discoverPlugins(t.host, kProfile, false);
  ASSERT_EQ(t.host.table.count, 1u);
  EXPECT_EQ(slot(0).currentForm, 0);
  EXPECT_EQ(slot(0).requestedMask, 0x1u);
  EXPECT_EQ(slot(0).subscribesTabsChanged, 1);
  ASSERT_EQ(slot(0).commandCount, 1u);
  EXPECT_STREQ(slot(0).commands[0].id, "run");
  EXPECT_STREQ(slot(0).commands[0].label, "Run it");
  EXPECT_EQ(slot(0).commands[0].menu, MenuSection::Page);
}

// The limit is on the bytes of the file, not on its content. Trailing spaces are valid JSON, so
// padding reaches the limit without changing the meaning.
TEST_F(DiscoveryTest, ManifestSizeAndBytes) {
  std::string base = manifestWith("acme.size", "[]", R"([{"id":"a","label":"A"}])");
  std::string exact = base + std::string(8191 - base.size(), ' ');
  // Guards the padding arithmetic, so that the next two checks really stand for 8191 and 8192
  // bytes.
  ASSERT_EQ(exact.size(), 8191u);
  EXPECT_TRUE(registers(exact));
  EXPECT_FALSE(registers(exact + " "));
  // A NUL is refused both as a raw byte after the JSON and as an escape inside a string. In a C
  // string field it would cut the text short.
  EXPECT_FALSE(registers(std::string(base) + std::string(1, '\0')));
  EXPECT_FALSE(registers(replaced(base, R"("label":"A")", "\"label\":\"\xC3\x28\"")));  // invalid UTF-8
  EXPECT_FALSE(registers(replaced(base, R"("label":"A")", R"("label":"A\u0000")")));
}

// Three spellings that are equal up to case leave one slot. The profile manifest is added to the
// fake first, yet the program's wins, since only the reading order counts.
TEST_F(DiscoveryTest, ProgramFolderIsReadFirstAndIdsDifferUpToCase) {
  addManifest(t.files, kProfile, "a", manifestWith("acme.same", "[]", R"([{"id":"profile","label":"P"}])"));
  addManifest(t.files, kProgram, "z", manifestWith("acme.same", "[]", R"([{"id":"program","label":"P"}])"));
  addManifest(t.files, kProfile, "b", manifestWith("ACME.Same", "[]", R"([{"id":"upper","label":"P"}])"));
  discoverBoth();
  ASSERT_EQ(t.host.table.count, 1u);
  EXPECT_STREQ(slot(0).commands[0].id, "program");
}

// The file system's order decides, also which of two ids equal up to case wins.
TEST_F(DiscoveryTest, FoldersAreTakenInTheListingOrder) {
  addManifest(t.files, kProfile, "b", manifestWith("acme.Dup", "[]", R"([{"id":"b","label":"B"}])"));
  addManifest(t.files, kProfile, "a", manifestWith("acme.dup", "[]", R"([{"id":"a","label":"A"}])"));
  addManifest(t.files, kProfile, "c", manifestWith("acme.c", "[]", R"([{"id":"c","label":"C"}])"));
  addManifest(t.files, kProfile, ".hidden", manifestWith("acme.hidden", "[]", R"([{"id":"h","label":"H"}])"));
  // Neither alphabetical nor the order in which the folders were added, so any sorting in
  // discovery would show up in the slots below.
  t.files.listingOrder[kProfile + kPathSeparator + "plugins"] = {"c", "b", ".hidden", "a"};
  discoverPlugins(t.host, kProfile, false);
  // Of the four folders, .hidden is passed over because of its leading dot, and a is dropped
  // because b already registered the same id in another case.
  ASSERT_EQ(t.host.table.count, 2u);
  EXPECT_STREQ(slot(0).id, "acme.c");
  EXPECT_STREQ(slot(1).id, "acme.Dup");
}

// The limit counts folders looked at, not plug-ins found, so folders without a manifest use it up
// too.
TEST_F(DiscoveryTest, AtMost128FoldersAreLookedAtInTheListingOrder) {
  std::vector<std::string> order;
  for (int i = 0; i < 140; ++i) {
    char folder[16];
    // Three digits keep byte order and number order the same, from f000 to f139.
    std::snprintf(folder, sizeof folder, "f%03d", i);
    // Listed last to first: the 12 folders with the smallest names come after the 128 looked at.
    order.insert(order.begin(), folder);
    // Only f000 to f011 hold a manifest. Listed backwards, the first 128 folders are f139 down to
    // f012, all of them empty, so the first pass finds nothing.
    if (i < 12) addManifest(t.files, kProfile, folder, manifestWith(std::string("acme.p") + folder, "[]",
                                                                     R"([{"id":"a","label":"A"}])"));
    else t.files.addFolder(test::pluginFolderPath(kProfile, folder));
  }
  t.files.listingOrder[kProfile + kPathSeparator + "plugins"] = order;
  discoverPlugins(t.host, kProfile, false);
  EXPECT_EQ(t.host.table.count, 0u);
  // Listed first, the same folders are found.
  std::reverse(order.begin(), order.end());
  t.files.listingOrder[kProfile + kPathSeparator + "plugins"] = order;
  discoverPlugins(t.host, kProfile, false);
  // The same host can be used again because the first pass registered nothing. All 12 manifests
  // now lie within the first 128 folders.
  ASSERT_EQ(t.host.table.count, 12u);
  EXPECT_STREQ(slot(0).id, "acme.pf000");
}

// The table is shared by both folders: 60 plug-ins come from the program folder, the profile adds
// f060 to f063, and the remaining six are left out.
TEST_F(DiscoveryTest, DiscoveryStopsAt64Plugins) {
  for (int i = 0; i < 70; ++i) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "f%03d", i);
    addManifest(t.files, i < 60 ? kProgram : kProfile, folder,
                manifestWith(std::string("acme.p") + folder, "[]", R"([{"id":"a","label":"A"}])"));
  }
  discoverBoth();
  EXPECT_EQ(t.host.table.count, 64u);
  EXPECT_STREQ(slot(63).id, "acme.pf063");
  // An empty manifest is enough, since the full table is reported as LimitExceeded. Calling
  // registerPlugin directly shows the error, which discovery does not return here.
  ParsedManifest extra;
  EXPECT_EQ(registerPlugin(t.host, "x", "y", extra, false).error(), Error::LimitExceeded);
}

// Default grants need a shipped id, the program folder and the permission that the id depends on.
// If one of them is missing, the plug-in is treated like any other.
TEST_F(DiscoveryTest, ShippedPluginsStartWithTheirGrants) {
  addManifest(t.files, kProgram, "popups",
              manifestWith("vell.popups", R"(["popups.manage","siteSettings.zoom","tabs.read"])", R"([{"id":"a","label":"A"}])"));
  addManifest(t.files, kProgram, "zoomonly",
              manifestWith("vell.search", R"(["siteSettings.zoom"])", R"([{"id":"a","label":"A"}])"));
  // The rules file is added by replacement because network.filter is refused without one.
  addManifest(t.files, kProgram, "blocker",
              replaced(manifestWith("vell.blocker", R"(["network.filter"])", R"([{"id":"a","label":"A"}])"),
                       R"("runtime")", R"("networkRules":"block.rules","runtime")"));
  addManifest(t.files, kProfile, "history",
              manifestWith("vell.history", R"(["history.manage"])", R"([{"id":"a","label":"A"}])"));
  discoverBoth();
  ASSERT_EQ(t.host.table.count, 4u);
  // Program folder in byte order: blocker, popups, zoomonly; then the profile.
  EXPECT_STREQ(slot(0).id, "vell.blocker");
  EXPECT_EQ(slot(0).enabled, 0);
  // Having a default mask does not mean being switched on: the blocker knows its default
  // permission but starts disabled, with nothing granted.
  EXPECT_EQ(slot(0).defaultMask, permissionBit(Permission::NetworkFilter));
  EXPECT_EQ(slot(0).grantedMask, 0u);
  EXPECT_STREQ(slot(0).rulesFile, "block.rules");
  EXPECT_STREQ(slot(1).id, "vell.popups");
  EXPECT_EQ(slot(1).enabled, 1);
  // The manifest also asks for tabs.read, which is not among the defaults, so it appears neither
  // in the default mask nor in the grants.
  PermissionMask popups = permissionBit(Permission::PopupsManage) | permissionBit(Permission::SiteSettingsZoom);
  EXPECT_EQ(slot(1).defaultMask, popups);
  EXPECT_EQ(slot(1).grantedMask, popups);
  EXPECT_EQ(slot(2).enabled, 0) << "vell.search without its first permission";
  EXPECT_EQ(slot(2).grantedMask, 0u);
  EXPECT_STREQ(slot(3).id, "vell.history");
  EXPECT_EQ(slot(3).enabled, 0) << "a shipped id from the profile folder is an ordinary plug-in";
  EXPECT_EQ(slot(3).defaultMask, 0u);
}

// siteSettings.zoom belongs to the defaults of this id, as the test above shows, but is not given
// on its own: without popups.manage the whole set of defaults is dropped.
TEST_F(DiscoveryTest, ASecondPopupsWithoutItsFirstPermissionGetsNothing) {
  addManifest(t.files, kProgram, "popups",
              manifestWith("vell.popups", R"(["siteSettings.zoom"])", R"([{"id":"a","label":"A"}])"));
  discoverPlugins(t.host, kProgram, true);
  ASSERT_EQ(t.host.table.count, 1u);
  EXPECT_EQ(slot(0).enabled, 0);
  EXPECT_EQ(slot(0).defaultMask, 0u);
}

TEST_F(DiscoveryTest, PrivateWindowsTakeOnlyAllowListedProgramPlugins) {
  // Has to be set before discovery, which decides then which manifests become slots; the ones left
  // out are not registered at all.
  t.shell.privateWindow = true;
  addManifest(t.files, kProgram, "tabs",
              manifestWith("vell.tab-tools", R"(["tabs.organize"])", R"([{"id":"a","label":"A"}])"));
  addManifest(t.files, kProgram, "history",
              manifestWith("vell.history", R"(["history.manage"])", R"([{"id":"a","label":"A"}])"));
  // A legacy manifest carrying a vell id, placed in the program folder like the ones above. It
  // gets no slot in a private window.
  addManifest(t.files, kProgram, "legacy", replaced(kLegacyManifest, "oldtool", "vell.devtools"));
  addManifest(t.files, kProfile, "reading",
              manifestWith("vell.reading", R"(["page.reading"])", R"([{"id":"a","label":"A"}])"));
  // Both folders are read so that the profile is covered too: its plug-in stays out although its
  // id starts like the shipped ones.
  discoverBoth();
  ASSERT_EQ(t.host.table.count, 1u);
  EXPECT_STREQ(slot(0).id, "vell.tab-tools");
  // The list is compared with exact case, unlike the check for duplicate ids.
  EXPECT_TRUE(isPrivateWindowPlugin("vell.appearance"));
  EXPECT_FALSE(isPrivateWindowPlugin("vell.Appearance"));
}

// The same manifest loses its pin when it comes from the profile folder, as the first test shows,
// so the pin depends on the folder and not on the text.
TEST_F(DiscoveryTest, ProgramFolderKeepsMenuPinsAndTheEntryPathMustFit) {
  addManifest(t.files, kProgram, "hello", kHelloManifest);
  discoverPlugins(t.host, kProgram, true);
  ASSERT_EQ(t.host.table.count, 1u);
  EXPECT_EQ(slot(0).commands[0].menuPinned, 1);

  char path[kEntryPathField];
  // The folder, two separators, "f" and "x.exe": 8 bytes besides the folder.
  EXPECT_EQ(buildPluginEntryPath(std::string(4095 - 7, 'a'), "f", "x.exe", path).error(), Error::NoSpaceLeft);
  // 4087 + 8 = 4095 characters is the longest path accepted. The folder above is one character
  // longer, which makes 4096 and leaves no room for the terminator.
  ASSERT_TRUE(buildPluginEntryPath(std::string(4095 - 8, 'a'), "f", "x.exe", path).ok());
  EXPECT_EQ(std::string(path).size(), 4095u);
}

TEST_F(DiscoveryTest, NamesAndLabelsAreKeptAsTheManifestWroteThem) {
  // Made safe only where a dialog or menu shows them.
  std::string text = replaced(manifestWith("acme.raw", "[]", R"([{"id":"a","label":"Go\u202e\n"}])"),
                              R"("name":"Test")", R"("name":"A\u0007B")");
  addManifest(t.files, kProfile, "raw", text);
  discoverPlugins(t.host, kProfile, false);
  ASSERT_EQ(t.host.table.count, 1u);
  // The stored name holds the real control byte 0x07, so code that shows a name or label has to
  // clean it itself, as the prompt for global shortcuts does.
  EXPECT_STREQ(slot(0).name, "A\aB");
  EXPECT_STREQ(slot(0).commands[0].label, "Go\xE2\x80\xAE\n");
}

// A missing plugins folder is normal, for example in a new profile, and simply leaves the table
// empty.
TEST_F(DiscoveryTest, MissingFoldersYieldNothing) {
  discoverBoth();
  EXPECT_EQ(t.host.table.count, 0u);
  // A folder without a manifest is passed over in the same way.
  t.files.addFolder(kProfile + kPathSeparator + "plugins" + kPathSeparator + "empty");
  discoverPlugins(t.host, kProfile, false);
  EXPECT_EQ(t.host.table.count, 0u);
}

}  // namespace
}  // namespace vell
