// plugin-state.json: the writer's exact text, the strict reader and the
// start-up rules.
#include <gtest/gtest.h>

#include <string>

#include "pluginhost/discovery.h"
#include "pluginhost/plugin_state.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::kHelloManifest;
using test::manifestWith;
using test::replaced;

const std::string kProfile = "profile";

// Every permission key false, in the file's order, after "id" and "enabled".
constexpr std::string_view kAllKeysFalseButTwo =
    R"("tabs_read":true,"lua_scripts_manage":false,"page_inspect":false,"history_manage":false,)"
    R"("network_filter":false,"bookmarks_manage":true,"downloads_manage":false,"site_data_read":false,)"
    R"("page_reading":false,"downloads_preferences":false,"downloads_open":false,"tabs_closed_manage":false,)"
    R"("privacy_clear":false,"task_manager_manage":false,"media_control":false,"network_capture":false,)"
    R"("ui_commands":false,"tabs_organize":false,"private_window":false,"tabs_manage":false,)"
    R"("search_manage":false,"site_data_write":false,"site_data_cookie_details":false,)"
    R"("site_data_cookie_clear":false,"ui_settings":false,"site_data_cache_write":false,)"
    R"("site_data_records":false,"site_data_database_write":false,"site_settings_autoplay":false,)"
    R"("site_settings_sound":false,"site_settings_zoom":false,"site_settings_notifications":false,)"
    R"("popups_manage":false,"page_source":false,"tabs_session_manage":false,"bookmarks_transfer":false,)"
    R"("window_fullscreen":false,"window_appearance":false,"page_save":false,"page_reader":false,)"
    R"("tabs_groups":false,"browser_default_app":false)";

// An entry with the required keys and whatever `more` adds.
std::string entry(std::string_view id, bool enabled, std::string_view more = "") {
  // tabs_read is a required key and a repeated key spoils the whole file, so the default is added
  // only when `more` doesn't name it. entry("x", true) gives
  // {"id":"x","enabled":true,"tabs_read":false}.
  bool namesTabsRead = more.find(R"("tabs_read")") != std::string_view::npos;
  return std::string(R"({"id":")") + std::string(id) + R"(","enabled":)" + (enabled ? "true" : "false") +
         (namesTabsRead ? "" : R"(,"tabs_read":false)") + (more.empty() ? "" : ",") + std::string(more) + "}";
}

// Runs each test on three discovered plug-ins whose slot numbers the tests rely on: 0 is
// vell.network from the application folder, 1 is acme.hello and 2 is acme.keys, both from the
// profile. Discovery leaves slot 0 enabled and the profile's plug-ins disabled, so a test can tell
// a restored value from the one it started with.
class PluginStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.useProfile(kProfile);
    addManifest(t.files, "app", "network",
                manifestWith("vell.network", R"(["network.capture","media.control","page.inspect"])",
                             R"([{"id":"cap","label":"Capture"}])"));
    addManifest(t.files, kProfile, "hello", kHelloManifest);
    addManifest(t.files, kProfile, "keys",
                manifestWith("acme.keys", R"(["ui.commands","tabs.read","tabs.manage"])",
                             R"([{"id":"a","label":"A","menu":"page"},{"id":"b","label":"B"},)"
                             R"({"id":"link","label":"L","linkMenu":"copy"}])"));
    // The application folder has to come first, since slots are numbered in the order of
    // discovery.
    discoverPlugins(t.host, "app", true);
    discoverPlugins(t.host, kProfile, false);
    ASSERT_EQ(table().count, 3u);
  }
  PluginTable& table() { return t.host.table; }
  PluginSlot& slot(std::size_t i) { return t.host.table.slots[i]; }
  std::string statePath() const { return kProfile + kPathSeparator + "plugin-state.json"; }
  // Puts the text in the fake file store and applies it to the table that SetUp filled. Entries
  // find their slots by id, so plug-ins have to be discovered before this runs.
  void restore(const std::string& file) {
    t.files.addFile(statePath(), file);
    restorePluginSettings(t.host);
  }

  test::TestHost t;
};

TEST_F(PluginStateTest, EnablingAndGrantingWritesTheEntryInTheFileOrder) {
  // Only the example plug-in, as its enabling from the manager saves it.
  test::TestHost one;
  one.useProfile(kProfile);
  addManifest(one.files, kProfile, "hello", kHelloManifest);
  discoverPlugins(one.host, kProfile, false);
  ASSERT_EQ(one.host.table.count, 1u);
  one.host.table.slots[0].enabled = 1;
  // Granting everything requested gives exactly the two true keys of the expected text, tabs_read
  // and bookmarks_manage.
  one.host.table.slots[0].grantedMask = one.host.table.slots[0].requestedMask;
  ASSERT_TRUE(savePluginState(one.host));
  // The comparison is byte for byte, so it fixes the key order, the lack of spaces, the empty
  // lists and the null for an absent hotkey. A new permission key changes this text.
  EXPECT_EQ(one.files.contents(statePath()),
            std::string(R"([{"id":"acme.hello","enabled":true,)") + std::string(kAllKeysFalseButTwo) +
                R"(,"menu_items":[],"hidden_menu_items":[],"unpinned_menu_items":[],"hotkey":null}])");
}

// Gives the slots different states, saves them, and loads the text into a second host that has
// discovered the same manifests. What matches there can only have come through the file.
TEST_F(PluginStateTest, WhatTheWriterSavesReadsBackAsTheSameTable) {
  slot(0).enabled = 1;
  slot(0).grantedMask = permissionBit(Permission::NetworkCapture);
  slot(0).commands[0].pinState = MenuPinState::Pinned;
  // Discovery had enabled this slot or left it as it was, so the explicit zeros here and below
  // make the saved state independent of the defaults.
  slot(1).enabled = 0;
  slot(1).grantedMask = 0;
  slot(2).enabled = 1;
  slot(2).grantedMask = slot(2).requestedMask;
  slot(2).commands[0].pinState = MenuPinState::Hidden;
  slot(2).commands[1].pinState = MenuPinState::Pinned;
  // The 1 is the index of command "b". The file stores the command's id instead of its index,
  // which is why the text checked below says "b".
  slot(2).hotkey = *parseChord(1, "Alt+Shift+9", false);
  slot(2).hasHotkey = 1;
  ASSERT_TRUE(savePluginState(t.host));
  std::string saved = t.files.contents(statePath());
  EXPECT_NE(saved.find(R"("hotkey":{"id":"b","shortcut":"Alt+Shift+9","scope":"browser"})"), std::string::npos);

  test::TestHost again;
  again.useProfile(kProfile);
  again.files = t.files;
  discoverPlugins(again.host, "app", true);
  discoverPlugins(again.host, kProfile, false);
  restorePluginSettings(again.host);
  EXPECT_EQ(test::dumpSlots(again.host.table, ""), test::dumpSlots(table(), ""));
  for (std::size_t s = 0; s < 3; ++s) {
    const PluginSlot& a = again.host.table.slots[s];
    const PluginSlot& b = slot(s);
    EXPECT_EQ(a.enabled, b.enabled) << s;
    EXPECT_EQ(a.grantedMask, b.grantedMask) << s;
    EXPECT_EQ(a.hasHotkey, b.hasHotkey) << s;
    for (std::size_t c = 0; c < b.commandCount; ++c) EXPECT_EQ(a.commands[c].pinState, b.commands[c].pinState);
  }
  EXPECT_STREQ(again.host.table.slots[2].hotkey.text, "Alt+Shift+9");
  EXPECT_EQ(again.host.table.slots[2].hotkey.command, 1u);
  ASSERT_TRUE(savePluginState(again.host));
  // Saving the restored table must give the same bytes, so repeated loads and saves don't make the
  // file drift.
  EXPECT_EQ(again.files.contents(statePath()), saved);
}

// Every case starts with a valid entry for acme.hello and breaks the file after it. A reader that
// applied entries while parsing would enable that plug-in before it met the fault, so the whole
// file has to be parsed before the table is touched.
TEST_F(PluginStateTest, AnyBadEntryMakesTheWholeFileIgnored) {
  const std::string good = entry("acme.hello", true, R"("tabs_read":true)");
  const std::string bad[] = {
      "[" + good + "," + entry("x", true, R"("unknown":true)") + "]",
      "[" + good + "," + R"({"id":"x","enabled":true,"tabs_read":false,"tabs_read":false})" + "]",
      "[" + good + "," + R"({"id":"x","enabled":true,"tabs_read":null})" + "]",
      "[" + good + "," + R"({"id":"x","enabled":true})" + "]",
      "[" + good + "," + R"({"id":"x","tabs_read":true})" + "]",
      "[" + good + "," + R"({"enabled":true,"tabs_read":true})" + "]",
      "[" + good + "," + entry("x", true, R"("page_inspect":null)") + "]",
      "[" + good + "," + entry("x", true, R"("menu_items":null)") + "]",
      "[" + good + "," + entry("x", true, R"("menu_items":[1])") + "]",
      "[" + good + "," + entry("x", true, R"("hotkey":{"id":"a","shortcut":"Alt+Shift+1","scope":"-0"})") + "]",
      "[" + good + "," + entry("x", true, R"("hotkey":{"id":"a","shortcut":"Alt+Shift+1","extra":1})") + "]",
      "[" + good + "," + entry("x", true, R"("hotkey":{"id":"a"})") + "]",
      "[" + good + "," + entry("x", true, R"("hotkey":{"id":"a","shortcut":"Alt+Shift+1","scope":null})") + "]",
      "[" + good + ",5]",
      "{}",
      "[" + good + "] x",
  };
  for (const std::string& file : bad) {
    // Each case gets its own host, so that no state left by one file can hide the result of the
    // next.
    test::TestHost fresh;
    fresh.useProfile(kProfile);
    fresh.files = t.files;
    discoverPlugins(fresh.host, "app", true);
    discoverPlugins(fresh.host, kProfile, false);
    fresh.files.addFile(statePath(), file);
    restorePluginSettings(fresh.host);
    // Slot 1 would be 1 if the good entry had been applied. Slot 0 has to keep the enabled state
    // that discovery gave it.
    EXPECT_EQ(fresh.host.table.slots[1].enabled, 0) << file;
    EXPECT_EQ(fresh.host.table.slots[0].enabled, 1) << "discovery's state stays: " << file;
  }
  // The same good entry alone is applied.
  restore("[" + good + "]");
  // This shows that the good entry is not itself the reason for the refusals above.
  EXPECT_EQ(slot(1).enabled, 1);
  EXPECT_EQ(slot(1).grantedMask, permissionBit(Permission::TabsRead));
}

TEST_F(PluginStateTest, GrantsComeOnlyFromRequestedPermissions) {
  restore("[" + entry("acme.hello", true, R"("tabs_read":true,"history_manage":true,"bookmarks_manage":false)") +
          "," + entry("vell.network", true) + "]");
  // The entry grants three things in the file's terms, but only a permission that the manifest
  // requests can enter the mask.
  EXPECT_EQ(slot(1).grantedMask, permissionBit(Permission::TabsRead)) << "history.manage was not requested";
  // Absent optional keys fall back to the default grant; an absent plain key is false.
  EXPECT_EQ(slot(0).grantedMask, permissionBit(Permission::NetworkCapture));
}

TEST_F(PluginStateTest, NullOptionalKeysAreNotRecordedAndFalseOnesAre) {
  // Give vell.network a default that holds media.control too.
  slot(0).defaultMask |= permissionBit(Permission::MediaControl);
  restore("[" + entry("vell.network", true, R"("media_control":null,"network_capture":false,"page_inspect":true)") +
          "]");
  // The default holds network.capture and media.control. The false key removes the first, the null
  // key leaves the second at its default, and the true key adds page.inspect, which the manifest
  // requests.
  EXPECT_EQ(slot(0).grantedMask, permissionBit(Permission::MediaControl) | permissionBit(Permission::PageInspect));
}

// The entry for acme.keys carries a grant, both menu lists and a global hotkey, so every check
// below would fail if any of them were read past the disabled flag.
TEST_F(PluginStateTest, ADisabledEntryAppliesNothingElse) {
  restore("[" + entry("acme.keys", false,
                      R"("ui_commands":true,"menu_items":["a"],"hidden_menu_items":["a"],)"
                      R"("hotkey":{"id":"a","shortcut":"Alt+Shift+1","scope":"global"})") +
          "," + entry("vell.network", false) + "]");
  EXPECT_EQ(slot(2).enabled, 0);
  EXPECT_EQ(slot(2).grantedMask, 0u);
  EXPECT_EQ(slot(2).commands[0].pinState, MenuPinState::Default);
  EXPECT_EQ(slot(2).hasHotkey, 0);
  // Discovery had enabled this slot, so the file has to be able to switch it off and clear its
  // default grant.
  EXPECT_EQ(slot(0).enabled, 0) << "a shipped plug-in that the user disabled";
  EXPECT_EQ(slot(0).grantedMask, 0u);
  // The hotkey in the entry has global scope and would have been registered if it had been
  // applied.
  EXPECT_TRUE(t.hotkeys.calls.empty());
}

// Commands a, b and link are indexes 0, 1 and 2. The lists overlap on purpose: a is both hidden
// and unpinned, b is both pinned and hidden. An id that no command has, such as "nope", is passed
// over and doesn't spoil the file.
TEST_F(PluginStateTest, MenuListsFollowTheirRules) {
  restore("[" + entry("acme.keys", true,
                      R"("ui_commands":true,"menu_items":["b","link","nope"],"hidden_menu_items":["a","b"],)"
                      R"("unpinned_menu_items":["a"])") +
          "]");
  EXPECT_EQ(slot(2).commands[0].pinState, MenuPinState::Hidden) << "a has a menu section";
  EXPECT_EQ(slot(2).commands[1].pinState, MenuPinState::Pinned) << "b has no section: not hidden";
  EXPECT_EQ(slot(2).commands[2].pinState, MenuPinState::Default) << "link-menu commands are never pinned";
}

// The entry has no ui_commands key and the permission isn't granted by default here, so hiding a
// has no effect although the same list hides it when the permission is there. Pinning b doesn't
// depend on it.
TEST_F(PluginStateTest, HiddenItemsNeedUiCommands) {
  restore("[" + entry("acme.keys", true, R"("hidden_menu_items":["a"],"menu_items":["b"])") + "]");
  EXPECT_EQ(slot(2).commands[0].pinState, MenuPinState::Default);
  EXPECT_EQ(slot(2).commands[1].pinState, MenuPinState::Pinned);
}

TEST_F(PluginStateTest, AtMostTwelveCommandsArePinnedOverAllPlugins) {
  test::TestHost many;
  many.useProfile(kProfile);
  std::string commands = "[";
  // The index serves as both separator test and command number, which gives c0 to c9 with a comma
  // before each but the first.
  for (int i = 0; i < 10; ++i) commands += std::string(i ? "," : "") + R"({"id":"c)" + std::to_string(i) + R"(","label":"L"})";
  commands += "]";
  addManifest(many.files, kProfile, "a", manifestWith("acme.a", "[]", commands));
  addManifest(many.files, kProfile, "b", manifestWith("acme.b", "[]", commands));
  discoverPlugins(many.host, kProfile, false);
  const std::string all = R"("menu_items":["c0","c1","c2","c3","c4","c5","c6","c7","c8","c9"])";
  many.files.addFile(statePath(), "[" + entry("acme.a", true, all) + "," + entry("acme.b", true, all) + "]");
  restorePluginSettings(many.host);
  int pinned = 0;
  for (std::size_t s = 0; s < 2; ++s) {
    for (std::size_t c = 0; c < 10; ++c) pinned += many.host.table.slots[s].commands[c].pinState == MenuPinState::Pinned;
  }
  // The first plug-in pins all ten of its commands, which leaves two for the second: c0 and c1 are
  // pinned and c2 stays at its default. The surplus is dropped one command at a time, not by
  // refusing the whole list.
  EXPECT_EQ(pinned, 12);
  EXPECT_EQ(many.host.table.slots[1].commands[1].pinState, MenuPinState::Pinned);
  EXPECT_EQ(many.host.table.slots[1].commands[2].pinState, MenuPinState::Default);
}

TEST_F(PluginStateTest, HotkeysAreRestoredOnlyWhenAllowedAndFree) {
  // `more` is the part of the entry after its required keys, and `restored` says whether the slot
  // should end up with a hotkey. The name appears in a failure message.
  struct Case {
    const char* name;
    std::string more;
    bool restored;
  };
  const Case cases[] = {
      {"browser scope", R"("ui_commands":true,"hotkey":{"id":"a","shortcut":"Alt+Shift+1"})", true},
      {"scope 1", R"("ui_commands":true,"hotkey":{"id":"a","shortcut":"Alt+Shift+1","scope":1})", true},
      {"scope \"global\"", R"("ui_commands":true,"hotkey":{"id":"a","shortcut":"Alt+Shift+1","scope":"global"})", true},
      {"without ui.commands", R"("hotkey":{"id":"a","shortcut":"Alt+Shift+1","scope":"global"})", false},
      {"reserved", R"("ui_commands":true,"hotkey":{"id":"a","shortcut":"Ctrl+Shift+K"})", false},
      {"not a chord", R"("ui_commands":true,"hotkey":{"id":"a","shortcut":"Ctrl+Alt+1"})", false},
      {"unknown command", R"("ui_commands":true,"hotkey":{"id":"zz","shortcut":"Alt+Shift+1"})", false},
      {"link-menu command", R"("ui_commands":true,"hotkey":{"id":"link","shortcut":"Alt+Shift+1"})", false},
  };
  // A hotkey restored by one case would stay in the table and could decide the next, so each case
  // discovers afresh.
  for (const Case& c : cases) {
    test::TestHost fresh;
    fresh.useProfile(kProfile);
    fresh.files = t.files;
    discoverPlugins(fresh.host, "app", true);
    discoverPlugins(fresh.host, kProfile, false);
    fresh.files.addFile(statePath(), "[" + entry("acme.keys", true, c.more) + "]");
    restorePluginSettings(fresh.host);
    // The refused cases are all well-formed files. They fail on a rule about the permission, the
    // chord or the command, and not in the reader.
    EXPECT_EQ(fresh.host.table.slots[2].hasHotkey, c.restored ? 1 : 0) << c.name;
  }
}

TEST_F(PluginStateTest, GlobalHotkeysRegisterUnderTheSlotsFirstId) {
  restore("[" + entry("acme.keys", true, R"("ui_commands":true,"hotkey":{"id":"b","shortcut":"Ctrl+Shift+7","scope":1})") +
          "]");
  // The checks below are meaningless without a hotkey, so the test stops here if there is none.
  ASSERT_EQ(slot(2).hasHotkey, 1);
  EXPECT_EQ(slot(2).hotkey.global, 1);
  EXPECT_EQ(slot(2).hotkey.registered, 1);
  EXPECT_EQ(slot(2).hotkey.toggle, 0);
  ASSERT_EQ(t.hotkeys.calls.size(), 1u);
  // There is exactly one registration. Its last number, 55, is the character code of the 7 in the
  // chord.
  EXPECT_EQ(t.hotkeys.calls[0], "register 0x4104 6 55");
}

TEST_F(PluginStateTest, ARefusedRegistrationKeepsTheHotkeyUnregistered) {
  // The refusal has to be set up first, because registration happens while the settings are
  // restored.
  t.hotkeys.refusedKeys.insert('7');
  restore("[" + entry("acme.keys", true, R"("ui_commands":true,"hotkey":{"id":"b","shortcut":"Ctrl+Shift+7","scope":1})") +
          "]");
  // The slot keeps its chord when the system won't register it, and only `registered` tells the
  // two outcomes apart.
  EXPECT_EQ(slot(2).hasHotkey, 1);
  EXPECT_EQ(slot(2).hotkey.registered, 0);
}

TEST_F(PluginStateTest, AHotkeyTakenByAnEarlierPluginIsDropped) {
  test::TestHost two;
  two.useProfile(kProfile);
  addManifest(two.files, kProfile, "a", manifestWith("acme.a", R"(["ui.commands"])", R"([{"id":"x","label":"X"}])"));
  addManifest(two.files, kProfile, "b", manifestWith("acme.b", R"(["ui.commands"])", R"([{"id":"y","label":"Y"}])"));
  discoverPlugins(two.host, kProfile, false);
  // The percent sign stands in for the command id, so the two entries ask for the same chord and
  // scope for different commands.
  const std::string key = R"("ui_commands":true,"hotkey":{"id":"%","shortcut":"Alt+Shift+Q","scope":"global"})";
  two.files.addFile(statePath(), "[" + entry("acme.a", true, replaced(key, "%", "x")) + "," +
                                     entry("acme.b", true, replaced(key, "%", "y")) + "]");
  restorePluginSettings(two.host);
  EXPECT_EQ(two.host.table.slots[0].hasHotkey, 1);
  EXPECT_EQ(two.host.table.slots[1].hasHotkey, 0);
  // A single call shows that the second hotkey was dropped before any attempt to register it.
  EXPECT_EQ(two.hotkeys.calls.size(), 1u);
}

// If the last entry won, or if ids were compared without regard to case, one of the false entries
// would have disabled slot 1. The unknown id comes first to show that it doesn't stop the entries
// after it.
TEST_F(PluginStateTest, TheFirstEntryOfAnIdWinsAndUnknownIdsAreIgnored) {
  restore("[" + entry("nobody.here", true) + "," + entry("acme.hello", true, R"("tabs_read":true)") + "," +
          entry("acme.hello", false) + "," + entry("ACME.hello", false) + "]");
  EXPECT_EQ(slot(1).enabled, 1);
}

TEST_F(PluginStateTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  // This is well-formed JSON. The unknown key alone makes the file unreadable, and saving over it
  // would lose a setting that this reader doesn't understand.
  const std::string garbage = R"([{"id":"acme.hello","enabled":true,"tabs_read":true,"future_key":true}])";
  restore(garbage);
  EXPECT_EQ(slot(1).enabled, 0);
  // The old text has to be set aside before the new text replaces it, since both use the same
  // state path.
  ASSERT_TRUE(savePluginState(t.host));
  EXPECT_EQ(t.files.contents(statePath() + ".unreadable"), garbage);
  EXPECT_EQ(t.files.contents(statePath()).substr(0, 2), "[{");
  // Only the first write sets it aside.
  t.files.addFile(statePath() + ".unreadable", "kept");
  // The marker text would be overwritten if the second save set the file aside again.
  ASSERT_TRUE(savePluginState(t.host));
  EXPECT_EQ(t.files.contents(statePath() + ".unreadable"), "kept");
}

TEST_F(PluginStateTest, AMissingOrGoodFileIsSimplyReplaced) {
  // With no file there is nothing to preserve, so the save must not create the side file.
  restorePluginSettings(t.host);
  ASSERT_TRUE(savePluginState(t.host));
  EXPECT_FALSE(t.files.exists(statePath() + ".unreadable"));
  // An empty array is a valid file with no entries, so it counts as read and is not kept.
  restore("[]");
  ASSERT_TRUE(savePluginState(t.host));
  EXPECT_FALSE(t.files.exists(statePath() + ".unreadable"));
}

TEST_F(PluginStateTest, SavingFailsWithoutAPathOrAWritableFile) {
  t.files.addFile(statePath(), "old");
  t.files.failWrites = true;
  EXPECT_FALSE(savePluginState(t.host));
  // A failed write must leave the previous file whole.
  EXPECT_EQ(t.files.contents(statePath()), "old");
  t.files.failWrites = false;
  // Writes work again at this point, so the empty path alone makes the save fail.
  t.host.statePath.clear();
  EXPECT_FALSE(savePluginState(t.host));
  // Sixty-four bytes can't hold the entries of three plug-ins. The writer has to report that
  // instead of giving a cut text, which would be an unreadable file.
  char small[64];
  EXPECT_EQ(writePluginStateText(table(), small, sizeof small).error(), Error::NoSpaceLeft);
}

TEST(PluginStateFileTest, ReaderErrorsAreNamed) {
  // The arena is declared ahead of the parsed results and so outlives them.
  Arena arena;
  // A fatal assertion inside the lambda leaves only the lambda, so the remaining texts are still
  // checked after one fails. The text is printed to show which one it was.
  auto check = [&](std::string_view text, Error expected) {
    auto parsed = parsePluginStateFile(text, arena);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), expected) << text;
  };
  check(R"([{"id":"a","enabled":true}])", Error::MissingField);
  check(R"([{"id":"a","enabled":true,"tabs_read":1}])", Error::UnexpectedToken);
  check(R"([{"id":"a","enabled":true,"tabs_read":true,"x":1}])", Error::UnknownField);
  check(R"([{"id":"a","id":"b","enabled":true,"tabs_read":true}])", Error::DuplicateField);
  // A scope string that names no scope is a bad tag, whereas the boolean in the next case is the
  // wrong kind of token altogether.
  check(R"([{"id":"a","enabled":true,"tabs_read":true,"hotkey":{"id":"a","shortcut":"s","scope":"-0"}}])",
        Error::InvalidEnumTag);
  check(R"([{"id":"a","enabled":true,"tabs_read":true,"hotkey":{"id":"a","shortcut":"s","scope":true}}])",
        Error::UnexpectedToken);
  check(R"([[]])", Error::UnexpectedToken);
  auto good = parsePluginStateFile(
      R"([{"id":"a","enabled":true,"tabs_read":true,"media_control":null,"hotkey":{"id":"c","shortcut":"s","scope":"+1"}}])",
      arena);
  ASSERT_TRUE(good.ok());
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ((*good)[0].granted, permissionBit(Permission::TabsRead));
  // The null media_control is in neither mask, which is how a later step can tell "not recorded"
  // from "recorded as false". A false key would be in `recorded` but not in `granted`.
  EXPECT_EQ((*good)[0].recorded, permissionBit(Permission::TabsRead));
  EXPECT_TRUE((*good)[0].hasHotkey);
  // A string holding a signed number is accepted as a scope: "+1" reads as 1, the global scope.
  EXPECT_EQ((*good)[0].hotkey.scope, ShortcutScope::Global);
}

}  // namespace
}  // namespace vell
