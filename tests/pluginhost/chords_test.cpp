// Chords: parsing, reserved chords, conflicts, custom chords with
// plugin-shortcuts.json, and binding hot keys (make before break).
#include <gtest/gtest.h>

#include <string>

#include "pluginhost/chords.h"
#include "pluginhost/discovery.h"
#include "pluginhost/keyboard_dispatch.h"
#include "pluginhost/plugin_state.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::kHelloManifest;
using test::manifestWith;
using R = CommandSettingResult;

const std::string kProfile = "profile";

bool alwaysLive(const void*) { return true; }
bool neverLive(const void*) { return false; }
// Only the address is used, to give the Liveness a requester pointer that is not null. Neither
// callback reads the value.
const int kRequester = 1;
const Liveness kLive{&kRequester, alwaysLive};

// Rows with modifiers 0 must be refused, the others must parse to exactly these fields. The
// modifiers are the Windows flags added up: Alt 1, Ctrl 2 and Shift 4 make Ctrl+Shift 6 and
// Alt+Shift 5.
TEST(ChordTest, ParseChordTakesTwoPrefixesAndOneKey) {
  struct Case {
    const char* text;
    std::uint32_t modifiers;  // 0: not a chord
    char key;
  };
  // The refused rows cover one rule each: lower-case key, unsupported prefix pair, more than one
  // character after the prefix, no key, a single prefix, lower-case prefix, a key outside ASCII,
  // and punctuation.
  const Case cases[] = {
      {"Ctrl+Shift+K", 6, 'K'}, {"Alt+Shift+7", 5, '7'}, {"Alt+Shift+Q", 5, 'Q'}, {"Ctrl+Shift+0", 6, '0'},
      {"Ctrl+Shift+k", 0, 0},   {"Ctrl+Alt+A", 0, 0},    {"Ctrl+Shift+F5", 0, 0}, {"Ctrl+Shift+AB", 0, 0},
      {"Ctrl+Shift+", 0, 0},    {"Shift+A", 0, 0},       {"ctrl+shift+A", 0, 0},  {"Alt+Shift+é", 0, 0},
      {"Ctrl+Shift+-", 0, 0},   {"", 0, 0},              {"Alt+Shift+", 0, 0},
  };
  for (const Case& c : cases) {
    auto chord = parseChord(3, c.text, true);
    if (c.modifiers == 0) {
      EXPECT_FALSE(chord) << c.text;
      continue;
    }
    ASSERT_TRUE(chord) << c.text;
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord->key, static_cast<std::uint32_t>(c.key)) << c.text;
    // The command index and the global flag are passed through from the arguments. The toggle and
    // registered fields start at 0, since parsing alone registers nothing with the system.
    EXPECT_EQ(chord->command, 3u);
    EXPECT_EQ(chord->global, 1);
    EXPECT_STREQ(chord->text, c.text);
    EXPECT_EQ(chord->toggle, 0);
    EXPECT_EQ(chord->registered, 0);
  }
  // The explicit length 11 keeps the NUL as the key character. Built from the bare literal, the
  // view would end after 10 bytes and repeat the row without a key.
  EXPECT_FALSE(parseChord(0, std::string_view("Alt+Shift+\0", 11), false));
}

TEST(ChordTest, ReservedChordsAreTheBrowsersOwn) {
  // Reserved letters are collected in alphabetical order, so one comparison at the end catches
  // both a missing letter and one too many. The results of parseChord are dereferenced unchecked
  // because all these letters and digits are valid keys.
  std::string reserved;
  for (char key = 'A'; key <= 'Z'; ++key) {
    if (isReservedChord(*parseChord(0, std::string("Ctrl+Shift+") + key, false))) reserved += key;
    EXPECT_FALSE(isReservedChord(*parseChord(0, std::string("Alt+Shift+") + key, false))) << key;
  }
  EXPECT_EQ(reserved, "BJKLMNORTW");
  for (char key = '0'; key <= '9'; ++key) {
    EXPECT_FALSE(isReservedChord(*parseChord(0, std::string("Ctrl+Shift+") + key, false))) << key;
  }
}

// A plug-in chooses its own name and label, so control characters and the right-to-left override
// U+202E must not reach the dialog, where they could break lines or reorder the text.
TEST(ChordTest, ThePromptShowsNamesAndLabelsSafely) {
  char buffer[kGlobalShortcutPromptSize];
  auto text = formatGlobalShortcutPrompt("Bad\nName\xE2\x80\xAE", "Alt+Shift+7", "Go\x7F\tnow", buffer);
  ASSERT_TRUE(text.ok());
  // Each unwanted character becomes one space, not each byte: the three bytes of U+202E leave a
  // single space after Name, while DEL and tab leave two between Go and now.
  EXPECT_EQ(*text, "允许插件「Bad Name 」在浏览器位于后台时使用 Alt+Shift+7 启动「Go  now」？");
  // Two texts of 255 bytes still fit the buffer. With a name of 400 bytes the prompt is refused as
  // a whole rather than cut short.
  EXPECT_TRUE(formatGlobalShortcutPrompt(std::string(255, 'n'), "Alt+Shift+7", std::string(255, 'l'), buffer).ok());
  EXPECT_EQ(formatGlobalShortcutPrompt(std::string(400, 'n'), "Alt+Shift+7", std::string(255, 'l'), buffer).error(),
            Error::NoSpaceLeft);
}

// Three enabled plug-ins with all requested permissions granted. The tests address them by slot: 0
// is acme.hello, without ui.commands; 1 is acme.keys, with commands a, b and the link-menu command
// link; 2 is acme.other, with command x.
class ChordsTest : public ::testing::Test {
 protected:
  // The folder prefixes a-, b- and c- fix the discovery order, and with it the slot numbers used
  // throughout the tests.
  void SetUp() override {
    t.useProfile(kProfile);
    addManifest(t.files, kProfile, "a-hello", kHelloManifest);
    addManifest(t.files, kProfile, "b-keys",
                manifestWith("acme.keys", R"(["ui.commands"])",
                             R"([{"id":"a","label":"Alpha"},{"id":"b","label":"Beta"},)"
                             R"({"id":"link","label":"L","linkMenu":"copy"}])"));
    addManifest(t.files, kProfile, "c-other",
                manifestWith("acme.other", R"(["ui.commands"])", R"([{"id":"x","label":"X"}])"));
    discoverPlugins(t.host, kProfile, false);
    // A fatal check, because the loop below writes to three slots and would otherwise touch
    // entries that were never filled.
    ASSERT_EQ(table().count, 3u);
    // Plug-ins from the profile folder are discovered disabled and without grants, so both are set
    // by hand here. No state file is written for this.
    for (std::size_t s = 0; s < 3; ++s) {
      slot(s).enabled = 1;
      slot(s).grantedMask = slot(s).requestedMask;
    }
  }
  PluginTable& table() { return t.host.table; }
  PluginSlot& slot(std::size_t i) { return t.host.table.slots[i]; }
  std::string shortcutsPath() const { return kProfile + kPathSeparator + "plugin-shortcuts.json"; }
  // Sets the hot key through setCommandShortcut with a requester that stays live. An empty
  // optional clears the hot key, and the plug-in is acme.keys unless a test names another.
  R bind(std::string_view command, std::optional<std::string_view> chord, bool global,
         std::string_view plugin = "acme.keys") {
    return setCommandShortcut(t.host, plugin, command, chord, global, kLive);
  }

  test::TestHost t;
};

// Slot 0 lacks ui.commands and can still get a custom chord. Only hot keys need that permission,
// as the acme.hello case of the browser-scope test shows.
TEST_F(ChordsTest, CustomChordsOfTheExamplePlugin) {
  EXPECT_EQ(setCustomShortcut(t.host, 0, "greet", "Ctrl+Shift+K"), R::Reserved);
  EXPECT_EQ(setCustomShortcut(t.host, 0, "greet", "Ctrl+Shift+k"), R::InvalidShortcut);
  EXPECT_EQ(setCustomShortcut(t.host, 0, "greet", "Ctrl+Alt+A"), R::InvalidShortcut);
  // Refused chords must leave no trace: the file first appears with the first saved chord.
  EXPECT_FALSE(t.files.exists(shortcutsPath()));
  EXPECT_EQ(setCustomShortcut(t.host, 0, "greet", "Alt+Shift+7"), R::Saved);
  EXPECT_EQ(t.files.contents(shortcutsPath()),
            R"([{"plugin":"acme.hello","command":"greet","shortcut":"Alt+Shift+7"}])");

  // The saved chord is usable at once, without reading the file again, and starts command 0 of
  // slot 0 as an ordinary command run.
  EXPECT_TRUE(dispatchCommandChord(t.host, kChordAltShift, '7', false));
  ASSERT_EQ(t.runs.starts.size(), 1u);
  EXPECT_EQ(t.runs.starts[0].slot, 0u);
  EXPECT_EQ(t.runs.starts[0].command, 0u);
  EXPECT_EQ(t.runs.starts[0].kind, RunKind::Command);
  EXPECT_TRUE(t.runs.starts[0].started);

  // A disabled plug-in takes no change at all, so even clearing the chord is refused.
  slot(0).enabled = 0;
  EXPECT_EQ(setCustomShortcut(t.host, 0, "greet", "Alt+Shift+8"), R::Unavailable);
  EXPECT_EQ(setCustomShortcut(t.host, 0, "greet", std::nullopt), R::Unavailable);
}

TEST_F(ChordsTest, CustomChordResults) {
  // An unknown command is NotFound, while a link-menu command exists but cannot have a chord. Slot
  // 3 lies just past the three filled slots and must be refused before it is used.
  EXPECT_EQ(setCustomShortcut(t.host, 1, "zz", "Alt+Shift+1"), R::NotFound);
  EXPECT_EQ(setCustomShortcut(t.host, 1, "link", "Alt+Shift+1"), R::Unavailable);
  EXPECT_EQ(setCustomShortcut(t.host, 3, "a", "Alt+Shift+1"), R::Unavailable);
  EXPECT_EQ(setCustomShortcut(t.host, 1, "a", "Alt+Shift+1"), R::Saved);
  EXPECT_EQ(setCustomShortcut(t.host, 1, "a", "Alt+Shift+1"), R::Saved) << "its own chord again";
  // A chord is unique across commands, both within one plug-in and between plug-ins.
  EXPECT_EQ(setCustomShortcut(t.host, 1, "b", "Alt+Shift+1"), R::Conflict);
  EXPECT_EQ(setCustomShortcut(t.host, 2, "x", "Alt+Shift+1"), R::Conflict);
  // While the access dialog is open no chord may change. Alt+Shift+2 is free, so the flag is the
  // only reason for this refusal.
  t.host.accessConfirmationOpen = true;
  EXPECT_EQ(setCustomShortcut(t.host, 1, "b", "Alt+Shift+2"), R::Unavailable);
  t.host.accessConfirmationOpen = false;
  EXPECT_EQ(setCustomShortcut(t.host, 1, "a", std::nullopt), R::Saved);
  // Clearing the last chord writes an empty array instead of removing the file.
  EXPECT_EQ(t.files.contents(shortcutsPath()), "[]");
}

// Memory and file must agree. When the write fails, both a replaced chord and a cleared one are
// put back in the slot, so what the user sees still matches what the next start will read.
TEST_F(ChordsTest, AFailedWriteRestoresTheOldChord) {
  ASSERT_EQ(setCustomShortcut(t.host, 1, "a", "Alt+Shift+1"), R::Saved);
  t.files.failWrites = true;
  EXPECT_EQ(setCustomShortcut(t.host, 1, "a", "Alt+Shift+2"), R::Unavailable);
  EXPECT_STREQ(slot(1).commands[0].customChord.text, "Alt+Shift+1");
  EXPECT_EQ(setCustomShortcut(t.host, 1, "a", std::nullopt), R::Unavailable);
  EXPECT_EQ(slot(1).commands[0].hasCustomChord, 1);
}

// A hot key and a custom chord are separate settings which may hold the same keys only when both
// belong to one command and the hot key has browser scope.
TEST_F(ChordsTest, CustomChordsAndHotkeysOfTheSameCommand) {
  ASSERT_EQ(bind("a", "Alt+Shift+5", false), R::Saved);
  EXPECT_EQ(setCustomShortcut(t.host, 1, "a", "Alt+Shift+5"), R::Saved) << "may repeat its own browser-scope hot key";
  EXPECT_EQ(setCustomShortcut(t.host, 1, "b", "Alt+Shift+5"), R::Conflict) << "the hot key of another command";
  EXPECT_EQ(bind("a", "Alt+Shift+5", false), R::Saved) << "the same browser-scope chord again";
  EXPECT_EQ(bind("b", "Alt+Shift+5", false), R::Conflict) << "the custom chord of command a";
  // Windows would take a global chord before the browser's own dispatch sees it, so the exception
  // for the same command does not apply here.
  EXPECT_EQ(bind("a", "Alt+Shift+5", true), R::Conflict) << "a global chord equal to its own custom chord";
  // Browser scope asks no question, and the conflict of the global request is found before the
  // dialog would open.
  EXPECT_TRUE(t.shell.confirmations.empty());
}

TEST_F(ChordsTest, BrowserScopeHotkeysAreSavedInTheStateFile) {
  // SetUp may already have caused writes, so the counts below are compared with this starting
  // value.
  int writes = t.files.writeCount;
  EXPECT_EQ(bind("a", "Ctrl+Shift+K", false), R::Reserved);
  EXPECT_EQ(bind("a", "Ctrl+Shift+k", false), R::InvalidShortcut);
  EXPECT_EQ(bind("zz", "Alt+Shift+5", false), R::NotFound);
  EXPECT_EQ(bind("link", "Alt+Shift+5", false), R::Unavailable);
  EXPECT_EQ(bind("greet", "Alt+Shift+5", false, "acme.hello"), R::Unavailable) << "no ui.commands";
  EXPECT_EQ(t.files.writeCount, writes);
  ASSERT_EQ(bind("a", "Alt+Shift+5", false), R::Saved);
  EXPECT_EQ(t.files.writeCount, writes + 1);
  EXPECT_EQ(bind("a", "Alt+Shift+5", false), R::Saved);
  EXPECT_EQ(t.files.writeCount, writes + 1) << "saved without saving";
  EXPECT_EQ(bind("x", "Alt+Shift+5", false, "acme.other"), R::Conflict);
  // Clearing is tied to the command: b owns no hot key, so the request succeeds without touching
  // the one that a holds.
  EXPECT_EQ(bind("b", std::nullopt, false), R::Saved) << "the hot key belongs to another command";
  EXPECT_EQ(slot(1).hasHotkey, 1);
  EXPECT_EQ(bind("a", std::nullopt, false), R::Saved);
  EXPECT_EQ(slot(1).hasHotkey, 0);
  EXPECT_NE(t.files.contents(kProfile + kPathSeparator + "plugin-state.json").find(R"("id":"acme.keys")"),
            std::string::npos);
  // Browser-scope chords are handled inside the browser and never reach the system's hot key
  // registration.
  EXPECT_TRUE(t.hotkeys.calls.empty());
}

// The expected order is question, registration, saved slot. Once the dialog has closed, its open
// flag must be down again, or later changes would be refused.
TEST_F(ChordsTest, AGlobalHotkeyIsConfirmedThenRegistered) {
  ASSERT_EQ(bind("a", "Alt+Shift+G", true), R::Saved);
  ASSERT_EQ(t.shell.confirmations.size(), 1u);
  EXPECT_EQ(t.shell.confirmations[0],
            "注册全局快捷键？\n允许插件「Test」在浏览器位于后台时使用 Alt+Shift+G 启动「Alpha」？");
  // The fake logs the registration id, the modifiers and the key code: 5 is Alt+Shift and 71 is
  // the code of G. Slot 1 uses id 0x4102 while its toggle is 0 and 0x4103 while it is 1.
  EXPECT_EQ(t.hotkeys.calls, std::vector<std::string>{"register 0x4102 5 71"});
  EXPECT_EQ(slot(1).hotkey.registered, 1);
  EXPECT_EQ(slot(1).hotkey.toggle, 0);
  EXPECT_FALSE(t.host.shortcutConfirmationOpen);
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Saved);
  EXPECT_EQ(t.shell.confirmations.size(), 1u) << "no second question while registered";
}

// Two ids per slot let the new chord be registered while the old one is still held. If Windows
// refuses the new keys or saving fails, the working hot key has not been given up.
TEST_F(ChordsTest, MovingAGlobalHotkeyRegistersBeforeItUnregisters) {
  ASSERT_EQ(bind("a", "Alt+Shift+G", true), R::Saved);
  ASSERT_EQ(bind("b", "Alt+Shift+H", true), R::Saved);
  EXPECT_EQ(t.hotkeys.calls,
            (std::vector<std::string>{"register 0x4102 5 71", "register 0x4103 5 72", "unregister 0x4102"}));
  // The toggle now points at 0x4103, the id in use, which leaves 0x4102 free for the next move.
  EXPECT_EQ(slot(1).hotkey.toggle, 1);
  EXPECT_EQ(slot(1).hotkey.command, 1u);
  // The same keys for another command keep the registration.
  t.hotkeys.calls.clear();
  ASSERT_EQ(bind("a", "Alt+Shift+H", true), R::Saved);
  EXPECT_TRUE(t.hotkeys.calls.empty());
  EXPECT_EQ(slot(1).hotkey.command, 0u);
  // Browser scope ends the registration after saving.
  ASSERT_EQ(bind("a", "Alt+Shift+H", false), R::Saved);
  EXPECT_EQ(t.hotkeys.calls, std::vector<std::string>{"unregister 0x4103"});
  EXPECT_TRUE(t.hotkeys.registered.empty());
}

// The new chord is registered under the spare id before the save is tried. When the save fails
// only that id is released, so the log ends with 0x4103 while 0x4102 stays held, and the toggle
// stays 0.
TEST_F(ChordsTest, AFailedSaveDropsTheNewRegistrationAndKeepsTheOld) {
  ASSERT_EQ(bind("a", "Alt+Shift+G", true), R::Saved);
  t.files.failWrites = true;
  EXPECT_EQ(bind("a", "Alt+Shift+J", true), R::Unavailable);
  EXPECT_EQ(t.hotkeys.calls,
            (std::vector<std::string>{"register 0x4102 5 71", "register 0x4103 5 74", "unregister 0x4103"}));
  EXPECT_STREQ(slot(1).hotkey.text, "Alt+Shift+G");
  EXPECT_EQ(slot(1).hotkey.toggle, 0);
  EXPECT_TRUE(t.hotkeys.holds(0x4102));
  t.files.failWrites = false;
  // An empty state path means there is nowhere to save. Clearing is then refused instead of being
  // applied in memory only.
  t.host.statePath.clear();
  EXPECT_EQ(bind("a", std::nullopt, false), R::Unavailable) << "no profile, nothing saved";
  EXPECT_EQ(slot(1).hasHotkey, 1);
}

TEST_F(ChordsTest, TheConfirmationCanBeDeclinedOrOutlived) {
  t.shell.confirmAnswer = false;
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Cancelled);
  t.shell.confirmAnswer = true;
  // The answer would be yes, but the page or window that asked is no longer live, so its request
  // must not take effect.
  EXPECT_EQ(setCommandShortcut(t.host, "acme.keys", "a", "Alt+Shift+G", true, Liveness{&kRequester, neverLive}),
            R::Unavailable);
  // The dialog runs while other code can change the host. Permissions and conflicts have to be
  // checked after the answer too, since a check made before the question may be out of date.
  t.shell.whileConfirming = [&] { slot(1).grantedMask = 0; };
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Unavailable);
  slot(1).grantedMask = slot(1).requestedMask;
  // Another plug-in takes the chord while the dialog is open.
  t.shell.whileConfirming = [&] {
    slot(2).hotkey = *parseChord(0, "Alt+Shift+G", false);
    slot(2).hasHotkey = 1;
  };
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Conflict);
  // These calls run inside the open dialog of the outer bind. Both kinds of chord change are
  // locked out, while the outer one still completes.
  t.shell.whileConfirming = [&] {
    EXPECT_EQ(bind("b", "Alt+Shift+Z", false), R::Unavailable) << "a second change while the first is open";
    EXPECT_EQ(setCustomShortcut(t.host, 1, "b", "Alt+Shift+Z"), R::Unavailable);
  };
  slot(2).hasHotkey = 0;
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Saved);
  // One log entry after all these attempts: the declined and outdated ones ended before anything
  // was registered.
  EXPECT_EQ(t.hotkeys.calls, std::vector<std::string>{"register 0x4102 5 71"});
  // A Liveness without a callback counts as not live, even for a chord that is already bound and
  // registered.
  EXPECT_EQ(setCommandShortcut(t.host, "acme.keys", "a", "Alt+Shift+G", true, Liveness{}), R::Unavailable);
}

// Another program may hold the keys. The refusal is reported like a conflict inside the browser,
// and the slot is left without a hot key.
TEST_F(ChordsTest, WindowsRefusingTheChordIsAConflict) {
  t.hotkeys.refusedKeys.insert('G');
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Conflict);
  EXPECT_EQ(slot(1).hasHotkey, 0);
}

// Repeating a global chord skips the question only while it is registered. Here parseChord leaves
// registered at 0, so the same request has to ask and register again.
TEST_F(ChordsTest, AnUnregisteredGlobalHotkeyIsAskedForAgain) {
  slot(1).hotkey = *parseChord(0, "Alt+Shift+G", true);
  slot(1).hasHotkey = 1;  // restored at start-up, but Windows refused it then
  EXPECT_EQ(bind("a", "Alt+Shift+G", true), R::Saved);
  EXPECT_EQ(t.shell.confirmations.size(), 1u);
  EXPECT_EQ(slot(1).hotkey.registered, 1);
}

// The last argument of chordConflicts is the slot and the chord carries the command index;
// together they name the command whose own chord may be ignored.
TEST_F(ChordsTest, ConflictsLookAtCustomChordsAndOtherPluginsHotkeys) {
  CommandChord chord = *parseChord(0, "Alt+Shift+1", false);
  slot(1).commands[0].customChord = chord;
  slot(1).commands[0].hasCustomChord = 1;
  EXPECT_FALSE(chordConflicts(table(), chord, 1)) << "its own command is skipped";
  // Same keys and same command as before, but global: now the custom chord of the command itself
  // counts as a conflict.
  CommandChord global = *parseChord(0, "Alt+Shift+1", true);
  EXPECT_TRUE(chordConflicts(table(), global, 1));
  // Command 1 of the same slot is a different command, so the chord of command 0 blocks it.
  EXPECT_TRUE(chordConflicts(table(), *parseChord(1, "Alt+Shift+1", false), 1));
  EXPECT_TRUE(chordConflicts(table(), chord, 2));
  slot(1).enabled = 0;
  EXPECT_TRUE(chordConflicts(table(), chord, 2)) << "custom chords count while disabled";
  // From here the chord is held as a hot key instead of a custom chord. A hot key counts only
  // while its plug-in is enabled and has ui.commands.
  slot(1).commands[0].hasCustomChord = 0;
  slot(1).hotkey = chord;
  slot(1).hasHotkey = 1;
  EXPECT_FALSE(chordConflicts(table(), chord, 2)) << "the hot key of a disabled plug-in";
  slot(1).enabled = 1;
  EXPECT_TRUE(chordConflicts(table(), chord, 2));
  slot(1).grantedMask = 0;
  EXPECT_FALSE(chordConflicts(table(), chord, 2)) << "the hot key of a plug-in without ui.commands";
}

// Damage to the structure of the file discards all of it, including valid entries before the
// damage. A well-formed entry that cannot be applied is only skipped by itself.
TEST_F(ChordsTest, TheShortcutsFileIsReadStrictly) {
  const std::string path = shortcutsPath();
  // Reads one file text into a new host and lists the chords it set, such as a=Alt+Shift+1; for
  // command a. A new host for each call keeps chords of an earlier text from blocking later ones.
  auto read = [&](const std::string& file) {
    test::TestHost fresh;
    fresh.useProfile(kProfile);
    // Copies the manifests from SetUp, so discovery finds the same three plug-ins. They stay
    // disabled here, which shows that chords are applied to disabled plug-ins as well.
    fresh.files = t.files;
    discoverPlugins(fresh.host, kProfile, false);
    fresh.files.addFile(path, file);
    readPluginShortcuts(fresh.host);
    std::string applied;
    for (std::size_t s = 0; s < fresh.host.table.count; ++s) {
      const PluginSlot& slot = fresh.host.table.slots[s];
      for (std::size_t c = 0; c < slot.commandCount; ++c) {
        if (slot.commands[c].hasCustomChord) {
          applied += std::string(slot.commands[c].id) + "=" + slot.commands[c].customChord.text + ";";
        }
      }
    }
    return applied;
  };
  const std::string a1 = R"({"plugin":"acme.keys","command":"a","shortcut":"Alt+Shift+1"})";
  EXPECT_EQ(read("[" + a1 + "]"), "a=Alt+Shift+1;");
  EXPECT_EQ(read(R"([{"plugin":"acme.keys","command":"a","shortcut":"Alt+Shift+1","extra":1}])"), "");
  EXPECT_EQ(read("[" + a1 + R"(,{"plugin":"acme.keys","command":"b"}])"), "");
  EXPECT_EQ(read("[" + a1 + R"(,{"plugin":"acme.keys","command":"b","shortcut":1}])"), "");
  EXPECT_EQ(read("[" + a1 + "] x"), "");
  // The first entry for a command wins; a later one does not replace it.
  EXPECT_EQ(read("[" + a1 + R"(,{"plugin":"acme.keys","command":"a","shortcut":"Alt+Shift+2"}])"), "a=Alt+Shift+1;");
  EXPECT_EQ(read("[" + a1 + R"(,{"plugin":"acme.keys","command":"b","shortcut":"Alt+Shift+1"}])"), "a=Alt+Shift+1;")
      << "a chord taken by an earlier entry";
  // ACME.keys is skipped as unknown: ids are matched here with their exact case, although
  // discovery treats ids differing only in case as duplicates.
  EXPECT_EQ(read(R"([{"plugin":"acme.keys","command":"a","shortcut":"Ctrl+Shift+L"},)"
                 R"({"plugin":"acme.keys","command":"link","shortcut":"Alt+Shift+3"},)"
                 R"({"plugin":"nobody","command":"a","shortcut":"Alt+Shift+4"},)"
                 R"({"plugin":"ACME.keys","command":"b","shortcut":"Alt+Shift+5"},)"
                 R"({"plugin":"acme.hello","command":"greet","shortcut":"Alt+Shift+6"}])"),
            "greet=Alt+Shift+6;")
      << "reserved, link-menu and unknown entries are skipped; a disabled plug-in keeps its chord";
}

TEST_F(ChordsTest, AShortcutRepeatingThePluginsHotkeyIsSkippedUnlessItIsTheSameCommands) {
  slot(1).hotkey = *parseChord(0, "Alt+Shift+1", false);
  slot(1).hasHotkey = 1;
  Arena arena;
  // Command b comes first on purpose. If a came first, its new custom chord would already block b,
  // and the test would no longer show that the hot key does.
  auto entries = parsePluginShortcutsFile(
      R"([{"plugin":"acme.keys","command":"b","shortcut":"Alt+Shift+1"},)"
      R"({"plugin":"acme.keys","command":"a","shortcut":"Alt+Shift+1"}])",
      arena);
  ASSERT_TRUE(entries.ok());
  applyPluginShortcuts(table(), *entries);
  EXPECT_EQ(slot(1).commands[1].hasCustomChord, 0);
  EXPECT_EQ(slot(1).commands[0].hasCustomChord, 1);
}

// Without the copy, the first save after a failed read would destroy chords that could not be
// understood, for instance ones written with an additional member.
TEST_F(ChordsTest, AnUnreadableShortcutsFileIsKeptAsideBeforeTheFirstWrite) {
  const std::string path = shortcutsPath();
  t.files.addFile(path, R"([{"plugin":"acme.keys","command":"a","shortcut":"Alt+Shift+1","v":2}])");
  readPluginShortcuts(t.host);
  EXPECT_EQ(slot(1).commands[0].hasCustomChord, 0);
  ASSERT_EQ(setCustomShortcut(t.host, 1, "b", "Alt+Shift+2"), R::Saved);
  EXPECT_EQ(t.files.contents(path + ".unreadable"),
            R"([{"plugin":"acme.keys","command":"a","shortcut":"Alt+Shift+1","v":2}])");
  // Nothing is merged from the unreadable text: the new file holds just the chord set now.
  EXPECT_EQ(t.files.contents(path), R"([{"plugin":"acme.keys","command":"b","shortcut":"Alt+Shift+2"}])");
}

// A scope can be given by name, with exact case, or by index. The index syntax is peculiar: -00 is
// accepted as 0 but -0 is not, so an ordinary integer parser would not give the same results.
TEST(ShortcutScopeTest, NamesAndIndices) {
  EXPECT_EQ(*parseShortcutScope("browser"), ShortcutScope::Browser);
  EXPECT_EQ(*parseShortcutScope("global"), ShortcutScope::Global);
  EXPECT_EQ(*parseShortcutScope("1"), ShortcutScope::Global);
  EXPECT_EQ(*parseShortcutScope("-00"), ShortcutScope::Browser);
  for (const char* bad : {"-0", "2", "1.0", "1e0", "Global", "", "-", "-_"}) {
    EXPECT_EQ(parseShortcutScope(bad).error(), Error::InvalidEnumTag) << bad;
  }
}

}  // namespace
}  // namespace vell
